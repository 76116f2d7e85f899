#pragma once

#include "shop/plan.h"

#include <QCoro/QCoroTask>
#include <QList>

class PlanApi;

// The catalogue's plans from PlanApi's answer.
class PlanRepository {
public:
    explicit PlanRepository(PlanApi& api);
    virtual ~PlanRepository() = default;

    // In the answer's order; an element that is not an object, or a plan
    // that does not read, fails the fetch (WireTypeError).
    virtual QCoro::Task<QList<Plan>> fetchPlans();

private:
    PlanApi& m_api;
};
