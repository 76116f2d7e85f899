#pragma once

#include "core/loadable_controller.h"
#include "core/service_registry.h"
#include "support/server_status.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class RouteScope;
class ServerStatusRepository;

// The server status page's data: the reply with the local node counts, or,
// when the reply is not entitled, every country online with a generated
// daily series (the countries of the node list when the reply names none).
// Loads when registered; a failed load keeps the last good status.
class ServerStatusController : public LoadableController, public RegistryLifecycle {
    Q_OBJECT

public:
    explicit ServerStatusController(ServerStatusRepository& repository, QObject* parent = nullptr);

    void onInit() override;

    const ServerStatus& data() const { return m_data; }
    bool isLoading() const { return status() == PageState::loading; }

    // One load; ignored while one runs. Never fails.
    QCoro::Task<> refresh();

    // The generated window, ending with the day of `updatedAt` or else now.
    static ServerStatus buildWindow(const ServerStatus& status);

signals:
    void dataChanged();

private:
    static QCoro::Task<> load(QPointer<ServerStatusController> self);

    ServerStatusRepository& m_repository;
    ServerStatus m_data;
};

// "/server-status": the page's controller, made with the registered
// repository at its first lookup and released with the route.
void addServerStatusRouteDependencies(RouteScope& scope);
