#pragma once

#include "api/network_stack_interface.h"
#include "connection/connection_enums.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/timer_service.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class Connectivity;

// "v6" for v6Only, "dual" for dual, "v4" for v4Only and unknown: the form in
// which the service receives the local stack.
QString clientStackText(NetworkStack stack);

// Tells which IP families the local network reaches, by opening TCP
// connections to a few public resolvers of each family, and probes again
// 800 ms after the last connectivity notification, whatever it says. Probes
// are single-flight; the families run side by side and a family stops at its
// first connection.
class NetworkStackService : public QObject, public RegistryLifecycle, public NetworkStackInterface {
    Q_OBJECT
    Q_PROPERTY(NetworkStack stack READ stack NOTIFY stackChanged)
    Q_PROPERTY(bool probing READ probing NOTIFY probingChanged)
    // Invalid until the first successful probe.
    Q_PROPERTY(QDateTime lastProbeAt READ lastProbeAt NOTIFY lastProbeAtChanged)

public:
    struct Settings {
        // Two mainland-China resolvers first, then two international ones, per family.
        QStringList v4Targets;
        QStringList v6Targets;
        quint16 port = 443;
        std::chrono::milliseconds connectTimeout{1500};
        int rounds = 2;
        std::chrono::milliseconds debounce{800};

        // The targets and port of the deployment settings (or of the override).
        static Settings fromDeployment();
    };

    // Follows `connectivity` from the start hook on; without one it probes only when asked.
    explicit NetworkStackService(Settings settings = Settings::fromDeployment(), Connectivity* connectivity = nullptr,
                                 QObject* parent = nullptr);
    ~NetworkStackService() override;

    NetworkStack stack() const { return m_stack; }
    bool probing() const { return m_probing; }
    QDateTime lastProbeAt() const { return m_lastProbeAt; }
    // The last successful probe reached at least one family.
    bool reachable() const { return m_reachable; }
    NetworkStack currentStack() const override { return m_stack; }

    // Runs one probe or joins the one in flight; never fails: on an error
    // it answers the stack published before.
    QCoro::Task<NetworkStack> probe();
    // Up to two rounds; a second round only retries the families that failed.
    QCoro::Task<NetworkStack> runProbeRounds();
    // On at the first target that connects; off once all have failed.
    QCoro::Task<bool> probeFamily(QString label, QStringList targets);
    QCoro::Task<bool> probeTarget(QString label, QString address);

    void onInit() override;
    void onClose() override;
    // Restarts the debounce timer; the probe runs when it fires.
    void onConnectivityChanged();

signals:
    void stackChanged(NetworkStack stack);
    void probingChanged(bool probing);
    void lastProbeAtChanged(const QDateTime& at);

private:
    QCoro::Task<NetworkStack> runProbe();
    void setProbing(bool probing);

    Settings m_settings;
    NetworkStack m_stack = NetworkStack::unknown;
    bool m_probing = false;
    QDateTime m_lastProbeAt;
    bool m_reachable = false;
    std::optional<SharedTask<NetworkStack>> m_probeInFlight;
    ScopedTimer m_debounce;
    QPointer<Connectivity> m_connectivitySource;
    QMetaObject::Connection m_connectivity;
};
