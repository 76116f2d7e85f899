#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class RepeatingTimer;
class SerialQueue;

// What the monitor believes about the system proxy: watching the host and
// port it applied, or idle.
class InternalState {
public:
    static InternalState idle() { return InternalState(); }
    static InternalState watching(QString host, qint64 port) { return InternalState(std::move(host), port); }

    bool isWatching() const { return m_watching; }
    const QString& host() const { return m_host; }
    qint64 port() const { return m_port; }

    bool operator==(const InternalState&) const = default;

private:
    InternalState() = default;
    InternalState(QString host, qint64 port) : m_watching(true), m_host(std::move(host)), m_port(port) {}

    bool m_watching = false;
    QString m_host;
    qint64 m_port = 0;
};

// One proxy as the tool reports it: (host, port) when it is on and complete,
// (none, 0) when it is off, incomplete or unreadable.
struct SecureWebProxyReading {
    std::optional<QString> host;
    qint64 port = 0;

    bool operator==(const SecureWebProxyReading&) const = default;
};

// A service whose proxies were turned off because they pointed at a port
// that nothing served any more.
struct LeftoverProxy {
    QString service;
    QString host;
    qint64 port = 0;

    bool operator==(const LeftoverProxy&) const = default;
};

// Sets, clears and watches the web, secure-web and SOCKS proxies of every
// active network service through the network configuration tool, one child
// process per command. Every operation but the poll runs on the helper's
// serial queue; the poll reads the proxy on its own thread and hands what it
// found to the serial queue, where it is acted on only if the watch it
// belongs to is still the current one.
class ProxyMonitor {
public:
    static constexpr char kDefaultNetworksetup[] = "/usr/sbin/networksetup";
    static constexpr std::chrono::milliseconds kDefaultPollInterval{1000};
    // The only host the helper's own proxies point at.
    static constexpr char kLoopbackHost[] = "127.0.0.1";

    // Whether something accepts connections at host and port.
    using PortProbe = std::function<bool(const QString& host, qint64 port)>;
    // A TCP connect with a short limit; only a refused connect counts as
    // nothing there.
    static bool isPortServed(const QString& host, qint64 port);

    // The destinations that never go through the proxy, set on every service.
    static const QStringList& bypassDomains();

    explicit ProxyMonitor(SerialQueue& queue, QString networksetup = kDefaultNetworksetup,
                          std::chrono::milliseconds pollInterval = kDefaultPollInterval);
    ProxyMonitor(const ProxyMonitor&) = delete;
    ProxyMonitor& operator=(const ProxyMonitor&) = delete;
    ~ProxyMonitor();

    const QString& networksetup() const { return m_networksetup; }
    std::chrono::milliseconds pollInterval() const { return m_pollInterval; }

    // Runs one command (tool path first) and answers its output; throws
    // ProxyMonitorError for a non-zero exit status or a tool that cannot start.
    QString runNetworksetup(const QStringList& command) const;
    QStringList activeServices() const;
    // The active services in the output of "-listallnetworkservices".
    static QStringList parseServiceList(const QString& output);
    // Turns the three proxies of every active service on with host and port;
    // throws the first error. Does not change the state.
    void apply(const QString& host, qint64 port);
    // The same for one active service; throws ProxyMonitorError code 1 for a
    // name that is not an active service. What it sets that the current
    // watch does not cover is turned off by the next clear.
    void applyToService(const QString& service, const QString& host, qint64 port);
    // Turns the three proxies of every active service off; never fails.
    void clearProxies();
    // What an earlier run left behind: every web, secure-web and SOCKS proxy
    // of an active service that points at 127.0.0.1 and a port that nothing
    // serves, and that this helper set: at `port` when one is given (the
    // client's own port), else on a service whose bypass list is the
    // helper's own. Those are turned off; a service left with no proxy on
    // then also loses a bypass list that is the helper's own. The proxies of
    // the current watch are never touched. Answers the services whose
    // proxies were turned off, in service order; never fails.
    QList<LeftoverProxy> clearLeftoverProxies(std::optional<qint64> port);
    // The bypass list as the tool reports it; empty when none or unreadable.
    QStringList readBypassDomains(const QString& service) const;
    static QStringList parseBypassDomains(const QString& output);
    void setPortProbe(PortProbe probe) { m_portProbe = std::move(probe); }
    QList<SecureWebProxyReading> readSecureWebProxies() const;
    static SecureWebProxyReading parseSecureWebProxy(const QString& output);
    SecureWebProxyReading currentProxy() const;
    // (Re)starts the poll for the current watch.
    void startWatching();
    void stopAndClear();
    void reset();

    const InternalState& state() const { return m_state; }
    void setState(InternalState state);
    void setOnTampered(std::function<void()> action) { m_onTampered = std::move(action); }
    bool isPolling() const { return m_timer != nullptr; }

private:
    struct PollLink;

    // One poll, on the timer's thread: reads the secure-web proxies and hands
    // them to the serial queue.
    void check(quint64 watch);
    // The poll's verdict, on the serial queue.
    void actOnPoll(quint64 watch, const QList<SecureWebProxyReading>& readings);
    void cancelTimer();
    // Clearing when the monitor does not believe a proxy is in place.
    void clearLeftovers();
    // Clears what the watch (or a failed set) left and returns to idle.
    void clearAndGoIdle();
    QStringList command(std::initializer_list<QString> arguments) const;
    // The seven commands that point one service's proxies at host and port.
    QList<QStringList> applyCommands(const QString& service, const QString& host, qint64 port) const;

    SerialQueue& m_queue;
    const QString m_networksetup;
    const std::chrono::milliseconds m_pollInterval;
    InternalState m_state = InternalState::idle();
    std::unique_ptr<RepeatingTimer> m_timer;
    std::function<void()> m_onTampered;
    // The watch the running poll belongs to; 0 while none. The poll thread
    // reads it to skip work for a watch that is over.
    std::atomic<quint64> m_currentWatch{0};
    quint64 m_lastWatch = 0;
    // A failed apply that had already changed settings: a later clear must
    // still turn the proxies off.
    bool m_partiallyApplied = false;
    // Host and port of a watch that ended in tampering: a later clear turns
    // off only the proxies that still point there.
    std::optional<InternalState> m_tamperedWatch;
    std::shared_ptr<PollLink> m_pollLink;
    PortProbe m_portProbe = isPortServed;
};
