#pragma once

#include <QtGlobal>

// The shop's sheets the connect action opens: the renew sheet of a plan of
// the catalogue and the traffic-depleted sheet. The sheets register their
// presenter under this type.
class PlanSheetsInterface {
public:
    virtual ~PlanSheetsInterface() = default;

    virtual void openRenewSheet(qint64 planId) = 0;
    // Opens the sheet for the current subscription; nothing without one.
    virtual void showTrafficDepletedSheet() = 0;
};
