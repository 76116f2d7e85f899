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

// The shell's side of the privileged helper: "compat.clearProxy",
// "compat.restoreProxy", "compat.resetHelper", "compat.setProxyForService",
// "compat.clearLeftoverProxy" and "helper.status" on the VPN channel,
// answered through the helper's socket, and the session proxy that the
// system-proxy start and stop (AppleVpnStandIn) set and clear. The helper's
// tamper callback becomes the status text "tampered". When the helper
// connection is lost while the session proxy is set, the next status call
// (the tamper check asks every few seconds) or the release sets it again
// with whichever helper answers then, so that helper watches it and clears
// it when the shell goes.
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

    // Points the system proxy at 127.0.0.1 and the port and keeps the port
    // for restores. Throws PlatformException ("helper_unavailable",
    // "compat_set_proxy_failed").
    static QCoro::Task<> applySessionProxy(QPointer<SystemProxyBridge> bridge, qint64 port);
    // Clears what the session set (nothing to clear without a helper
    // connection: the helper clears on a lost connection) and forgets it.
    static QCoro::Task<> releaseSessionProxy(QPointer<SystemProxyBridge> bridge);
    // The port of the running session; none while stopped.
    std::optional<qint64> sessionPort() const { return m_port; }
    // The helper that set the session proxy went away since.
    bool isReattachPending() const { return m_reattachPending; }

private:
    static QCoro::Task<QVariant> clearProxy(QPointer<SystemProxyBridge> bridge);
    static QCoro::Task<QVariant> restoreProxy(QPointer<SystemProxyBridge> bridge);
    static QCoro::Task<QVariant> resetHelper(QPointer<SystemProxyBridge> bridge);
    static QCoro::Task<QVariant> helperStatus(QPointer<SystemProxyBridge> bridge);
    static QCoro::Task<QVariant> setProxyForService(QPointer<SystemProxyBridge> bridge, QVariantMap args);
    static QCoro::Task<QVariant> clearLeftoverProxy(QPointer<SystemProxyBridge> bridge, QVariantMap args);
    // Sets the session proxy with the helper that answers now; false when
    // none does or it cannot set it.
    static QCoro::Task<bool> reattach(QPointer<SystemProxyBridge> bridge);
    // Points every active service at 127.0.0.1 and the port and restarts the helper's watch.
    static QCoro::Task<> setProxy(QPointer<SystemProxyBridge> bridge, qint64 port);

    HelperClient* m_client;
    EventChannel& m_status;
    // The port of the running system-proxy session; none while stopped.
    std::optional<qint64> m_port;
    bool m_reattachPending = false;
};
