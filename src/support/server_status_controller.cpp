/*
 * Loads the server status and turns it into the value the page reads. onInit starts refresh, which
 * hands load to runLoad; load waits for the repository, adds the local node groups, stores the
 * result and emits dataChanged. An entitled reply keeps its own days, any other gets a generated
 * window.
 */
#include "support/server_status_controller.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/route_scope.h"
#include "nodes/server_list_controller.h"
#include "support/server_status_api.h"

ServerStatusController::ServerStatusController(ServerStatusRepository& repository, QObject* parent)
    : LoadableController(parent), m_repository(repository) {}

void ServerStatusController::onInit() {
    fireAndForget(refresh());
}

QCoro::Task<> ServerStatusController::refresh() {
    if (isLoading()) co_return;
    // The controller may be destroyed while the request runs, so load is static and checks this
    // pointer again after its wait.
    QPointer<ServerStatusController> self(this);
    std::function<QCoro::Task<>()> run = [self]() { return load(self); };
    QCoro::Task<> loading = runLoad(std::move(run));
    co_await loading;
}

QCoro::Task<> ServerStatusController::load(QPointer<ServerStatusController> self) {
    if (!self) co_return;
    QCoro::Task<ServerStatus> fetching = self->m_repository.load();
    ServerStatus status = co_await fetching;
    if (!self) co_return;
    // Read once, after the reply arrived.
    ServerStatusNodeGroups groups;
    // Without a registered list controller the groups stay empty and every node count becomes 0.
    if (auto* serverList = ServiceRegistry::instance().find<ServerListController>())
        groups = serverList->groupByCountry(false);
    ServerStatus result;
    if (status.entitled) {
        result = mergeNodeCounts(status, groups);
    } else {
        // Must come before buildWindow, which returns a status without countries unchanged and so
        // would generate nothing.
        if (status.countries.isEmpty()) status = statusFromNodeGroups(groups, status);
        result = buildWindow(mergeNodeCounts(status, groups));
    }
    self->m_data = std::move(result);
    emit self->dataChanged();
}

ServerStatus ServerStatusController::buildWindow(const ServerStatus& status) {
    return buildStatusWindow(status, Clock::instance().epochSeconds());
}

void addServerStatusRouteDependencies(RouteScope& scope) {
    // Without the repository (a router on its own) the route shows its plain page.
    if (!ServiceRegistry::instance().isRegistered<ServerStatusRepository>()) return;
    scope.addLazy<ServerStatusController>([] {
        return std::make_shared<ServerStatusController>(ServiceRegistry::instance().get<ServerStatusRepository>());
    });
}
