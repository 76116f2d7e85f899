#pragma once

#include "proxy_monitor.h"
#include "serial_queue.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class HelperPeer;

// The object every admitted connection talks to. Ping and version answer at
// once on the caller's thread; every other request, the connection events
// and the tamper report run one at a time on the serial queue, and their
// replies are called from there.
class HelperService {
public:
    using PingReply = std::function<void(QString version)>;
    using VersionReply = std::function<void(QString version, qint64 protocolVersion)>;
    using StatusReply = std::function<void(bool ok, std::optional<QString> error)>;
    using ProxyReply = std::function<void(std::optional<QString> host, qint64 port)>;
    using DoneReply = std::function<void(bool ok)>;
    using ClearedReply = std::function<void(QStringList services)>;

    static constexpr char kQueueLabel[] = "com.veskvpn.helper.service";
    static constexpr char kInvalidTarget[] = "invalid host or port";

    explicit HelperService(QString networksetup = ProxyMonitor::kDefaultNetworksetup,
                           std::chrono::milliseconds pollInterval = ProxyMonitor::kDefaultPollInterval);
    HelperService(const HelperService&) = delete;
    HelperService& operator=(const HelperService&) = delete;
    // Runs what is queued, then stops the queue and the poll.
    ~HelperService();

    // "CFBundleShortVersionString" of the helper's own information property
    // list, "unknown" when it has none.
    static QString helperVersion();
    // Port 1 to 65535; host an IP literal or a DNS name: 1 to 253 ASCII
    // letters, digits, ".", "-" and ":", not beginning with "-".
    static bool isValidProxyTarget(const QString& host, qint64 port);

    void pingWithReply(const PingReply& reply) const;
    void getVersionWithReply(const VersionReply& reply) const;
    void setProxyWithHost(QString host, qint64 port, StatusReply reply);
    // The same for one active service only (a service that appeared while
    // the proxy is on); the watch and the other services stay as they are.
    void setProxyForService(QString service, QString host, qint64 port, StatusReply reply);
    void clearProxyWithReply(StatusReply reply);
    void currentProxyWithReply(ProxyReply reply);
    void prepareForRestartWithReply(DoneReply reply);
    // Turns off what an earlier run left pointing at host and port while
    // nothing serves it (ProxyMonitor::clearLeftoverProxies); answers the
    // services it changed, none for an invalid host or port.
    void clearLeftoverProxy(QString host, qint64 port, ClearedReply reply);

    // Schedules taking a newly admitted connection as the active one.
    void connectionAdmitted(std::shared_ptr<HelperPeer> connection);
    // Schedules connectionLost for an admitted connection that was closed.
    void connectionInvalidated(std::shared_ptr<HelperPeer> connection);
    // Schedules the clear a lost connection runs, then `done`: the helper's
    // last task before it exits.
    void terminate(std::function<void()> done);

    SerialQueue& queue() { return m_queue; }
    // Only to be touched from a task of queue().
    ProxyMonitor& monitor() { return m_monitor; }
    const std::shared_ptr<HelperPeer>& activeConnection() const { return m_activeConnection; }

private:
    void connectionLost(const std::shared_ptr<HelperPeer>& connection);
    void notifyTampered();

    SerialQueue m_queue;
    ProxyMonitor m_monitor;
    std::shared_ptr<HelperPeer> m_activeConnection;
};
