/*
 * Registers the log controllers with a route's scope, but only when the repositories they need are
 * registered. The check runs at once, while each factory looks its repository up again when it
 * runs, so the repositories must still be registered then.
 */
#include "support/fund_log_controllers.h"

#include "core/route_scope.h"
#include "support/fund_log_repository.h"

// Without their repositories (a router on its own) the routes register
// nothing and show their plain pages.
void addFundLogRouteDependencies(RouteScope& scope) {
    const ServiceRegistry& registry = ServiceRegistry::instance();
    // Both or neither: one missing repository leaves the route without either controller.
    if (!registry.isRegistered<BalanceLogRepository>() || !registry.isRegistered<CommissionLogRepository>()) return;
    scope.addLazy<BalanceLogController>([] {
        return std::make_shared<BalanceLogController>(ServiceRegistry::instance().get<BalanceLogRepository>());
    });
    scope.addLazy<CommissionLogController>([] {
        return std::make_shared<CommissionLogController>(ServiceRegistry::instance().get<CommissionLogRepository>());
    });
}

void addTrafficLogRouteDependencies(RouteScope& scope) {
    if (!ServiceRegistry::instance().isRegistered<TrafficLogRepository>()) return;
    scope.addLazy<TrafficLogController>([] {
        return std::make_shared<TrafficLogController>(ServiceRegistry::instance().get<TrafficLogRepository>());
    });
}
