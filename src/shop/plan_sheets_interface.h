#pragma once

#include <QtGlobal>

// The shop's sheets that flows outside the shop's screens open: the renew
// and reset-pack sheets of a plan of the catalogue and the traffic-depleted
// sheet. The shell route registers the sheets' presenter under this type.
class PlanSheetsInterface {
public:
    virtual ~PlanSheetsInterface() = default;

    virtual void openRenewSheet(qint64 planId) = 0;
    // `daysLeft`: whole days until the subscription ends (0 when past or none).
    virtual void openResetPackSheet(qint64 planId, qint64 daysLeft) = 0;
    // Opens the sheet for the current subscription; nothing without one.
    virtual void showTrafficDepletedSheet() = 0;
};
