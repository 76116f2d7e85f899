/*
 * Waits for the raw list from the API and converts it element by element with Plan::fromJson,
 * without sorting.
 */
#include "shop/plan_repository.h"

#include "shop/plan_api.h"
#include "shop/shop_json.h"

PlanRepository::PlanRepository(PlanApi& api) : m_api(api) {}

QCoro::Task<QList<Plan>> PlanRepository::fetchPlans() {
    QCoro::Task<WireJson> fetching = m_api.fetchPlans();
    const WireJson data = co_await fetching;
    co_return readObjectList<Plan>(data, "a plan", &Plan::fromJson);
}
