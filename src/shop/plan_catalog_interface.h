#pragma once

#include <QCoro/QCoroTask>

// What the connect action needs of the plans: the catalogue the shell's
// plan controller holds, its renew sheet and the traffic-depleted sheet. The
// plan catalogue controller implements it and is registered under this type.
class PlanCatalogInterface {
public:
    virtual ~PlanCatalogInterface() = default;

    // Whether the catalogue, as loaded now, lists the plan.
    virtual bool hasPlan(qint64 planId) const = 0;
    // Completes when done; a failure leaves the list as it was.
    virtual QCoro::Task<> reload() = 0;
    virtual void openRenewSheet(qint64 planId) = 0;
    // Opens the sheet for the current subscription; nothing without one.
    virtual void showTrafficDepletedSheet() = 0;
};
