#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

class EventChannel;
class HelperClient;
class MethodChannel;

// The shell's system-proxy mode: the "compat.*" and "helper.status" methods
// of the VPN channel, answered through the privileged helper's socket. There
// is no proxy core on Linux, so a start is the helper pointing the system
// proxy at 127.0.0.1 and the port; the helper's tamper callback becomes the
// status text "tampered".
class SystemProxyBridge : public QObject {
    Q_OBJECT

public:
    static constexpr char kProxyHost[] = "127.0.0.1";
    static constexpr char kDefaultSocketDirectory[] = "/run/veskvpn";
    static constexpr char kSocketDirectoryVariable[] = "VESK_HELPER_SOCKET_DIR";

    // The helper's socket: the service name inside $VESK_HELPER_SOCKET_DIR,
    // or inside /run/veskvpn when that is not set.
    static QString socketPathFromEnvironment();

    SystemProxyBridge(QString socketPath, EventChannel& status, QObject* parent = nullptr);
    ~SystemProxyBridge() override;

    void registerOn(MethodChannel& channel);
    HelperClient& client() { return *m_client; }

private:
    static QCoro::Task<QVariant> start(QPointer<SystemProxyBridge> bridge, QVariantMap args);
    static QCoro::Task<QVariant> stop(QPointer<SystemProxyBridge> bridge);
    static QCoro::Task<QVariant> clearProxy(QPointer<SystemProxyBridge> bridge);
    static QCoro::Task<QVariant> restoreProxy(QPointer<SystemProxyBridge> bridge);
    static QCoro::Task<QVariant> resetHelper(QPointer<SystemProxyBridge> bridge);
    static QCoro::Task<QVariant> helperStatus(QPointer<SystemProxyBridge> bridge);
    static QCoro::Task<QVariant> setProxyForService(QPointer<SystemProxyBridge> bridge, QVariantMap args);
    // Points every active service at 127.0.0.1 and the port (the helper has
    // no per-service call) and restarts its watch.
    static QCoro::Task<> setProxy(QPointer<SystemProxyBridge> bridge, qint64 port);

    HelperClient* m_client;
    EventChannel& m_status;
    // The port of the running system-proxy session; none while stopped.
    std::optional<qint64> m_port;
};
