#pragma once

#include <QCoro/QCoroTask>

// What the connect action needs of the plan catalogue the shell's plan
// controller holds. The plan catalogue controller implements it and is
// registered under this type while "/shell" is shown.
class PlanCatalogInterface {
public:
    virtual ~PlanCatalogInterface() = default;

    // Whether the catalogue, as loaded now, lists the plan.
    virtual bool hasPlan(qint64 planId) const = 0;
    // Completes when done; a failure leaves the list as it was.
    virtual QCoro::Task<> reload() = 0;
};
