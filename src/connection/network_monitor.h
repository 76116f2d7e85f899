#pragma once

#include "core/service_registry.h"
#include "core/timer_service.h"
#include "platform/app_lifecycle.h"
#include "platform/connectivity.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <memory>

// One app-wide flag: is the machine offline? A lost link is believed only
// when a second look 3 s later still finds none; while offline the monitor
// looks again every 5 s; a link that comes back clears the flag at once.
class NetworkMonitor : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
public:
    static constexpr std::chrono::seconds kConfirmDelay{3};
    static constexpr std::chrono::seconds kRecheckInterval{5};

    explicit NetworkMonitor(std::shared_ptr<Connectivity> connectivity, QObject* parent = nullptr);
    ~NetworkMonitor() override;

    // Follows the application lifecycle and the connectivity changes, then
    // asks for the current connectivity once.
    void onInit() override;
    void onClose() override;

    bool offline() const { return m_offline; }
    // Asks the platform once; an error of the query is ignored.
    void refreshConnectivity();
    void onConnectivityChanged(const ConnectivityReport& report);
    void setOffline(bool offline);

    bool isConfirming() const { return m_confirmTimer.isActive(); }
    bool isRechecking() const { return m_recheckTimer.isActive(); }

signals:
    void offlineChanged(bool offline);

private:
    void onLifecycleChange(AppLifecycleState state);
    void confirmLoss();

    std::shared_ptr<Connectivity> m_connectivity;
    bool m_offline = false;
    ScopedTimer m_confirmTimer;
    ScopedTimer m_recheckTimer;
    QMetaObject::Connection m_lifecycleConnection;
    QMetaObject::Connection m_connectivityConnection;
};
