#include "support/fund_log_controllers.h"

#include "core/route_scope.h"
#include "support/fund_log_repository.h"

void addFundLogRouteDependencies(RouteScope& scope) {
    scope.addLazy<BalanceLogController>([] {
        return std::make_shared<BalanceLogController>(ServiceRegistry::instance().get<BalanceLogRepository>());
    });
    scope.addLazy<CommissionLogController>([] {
        return std::make_shared<CommissionLogController>(ServiceRegistry::instance().get<CommissionLogRepository>());
    });
}

void addTrafficLogRouteDependencies(RouteScope& scope) {
    scope.addLazy<TrafficLogController>([] {
        return std::make_shared<TrafficLogController>(ServiceRegistry::instance().get<TrafficLogRepository>());
    });
}
