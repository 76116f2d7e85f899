/*
 * Carries out the clients' requests by handing them to a proxy monitor, with one serial queue
 * ordering all that touches the monitor or the active connection. A request is moved into a task
 * with its arguments and its reply, and the task checks the target, drives the monitor and then
 * answers. Connection events and tamper reports take the same queue, so a request and the loss of
 * a connection cannot overlap. Ping and version touch no shared state and skip the queue.
 */
#include "helper_service.h"

#include "helper_config.h"
#include "helper_info.h"
#include "helper_peer.h"
#include "proxy_monitor_error.h"

// m_queue is declared before m_monitor, so it exists when the monitor takes its reference and is
// destroyed after the monitor.
HelperService::HelperService(QString networksetup, std::chrono::milliseconds pollInterval)
    : m_queue(kQueueLabel), m_monitor(m_queue, std::move(networksetup), pollInterval) {
    // The monitor runs this only from a task of the queue, which the
    // destructor drains and stops before the service goes away.
    m_monitor.setOnTampered([this] { m_queue.post([this] { notifyTampered(); }); });
}

HelperService::~HelperService() {
    // Queued tasks hold a bare `this`, so they must be finished while the monitor and the active
    // connection still exist.
    m_queue.shutdown();
}

QString HelperService::helperVersion() {
    // Read once, at the first call; the language makes this initialisation thread-safe, which
    // matters as callers come on their own threads.
    static const QString version =
        HelperInfo::stringValue(HelperInfo::embedded(), "CFBundleShortVersionString").value_or("unknown");
    return version;
}

bool HelperService::isValidProxyTarget(const QString& host, qint64 port) {
    if (port < 1 || port > 65535) return false;
    // A leading "-" could be taken for an option by a command-line tool. The colon is let through
    // below for IPv6 literals: "::1" passes, "a/b" fails at the slash.
    if (host.isEmpty() || host.size() > 253 || host.startsWith(u'-')) return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                             u == u'.' || u == u'-' || u == u':';
        if (!allowed) return false;
    }
    return true;
}

void HelperService::pingWithReply(const PingReply& reply) const {
    reply(helperVersion());
}

void HelperService::getVersionWithReply(const VersionReply& reply) const {
    reply(helperVersion(), HelperConfig::protocolVersion);
}

void HelperService::setProxyWithHost(QString host, qint64 port, StatusReply reply) {
    m_queue.post([this, host = std::move(host), port, reply = std::move(reply)] {
        // The host reaches the tool as an argument of its own; still, only a
        // host name or address and a real port are handed on.
        if (!isValidProxyTarget(host, port)) {
            reply(false, QString(kInvalidTarget));
            return;
        }
        try {
            // State and watch change only after every command succeeded. On a failure an earlier
            // watch keeps its host and port, and the monitor itself remembers what was half
            // applied.
            m_monitor.apply(host, port);
        } catch (const ProxyMonitorError& error) {
            reply(false, error.localizedDescription());
            return;
        }
        m_monitor.setState(InternalState::watching(host, port));
        m_monitor.startWatching();
        reply(true, std::nullopt);
    });
}

void HelperService::setProxyForService(QString service, QString host, qint64 port, StatusReply reply) {
    m_queue.post([this, service = std::move(service), host = std::move(host), port, reply = std::move(reply)] {
        if (!isValidProxyTarget(host, port)) {
            reply(false, QString(kInvalidTarget));
            return;
        }
        try {
            // No state is set here: the monitor decides whether its next clear already covers this
            // service or must be widened.
            m_monitor.applyToService(service, host, port);
        } catch (const ProxyMonitorError& error) {
            reply(false, error.localizedDescription());
            return;
        }
        reply(true, std::nullopt);
    });
}

void HelperService::clearProxyWithReply(StatusReply reply) {
    m_queue.post([this, reply = std::move(reply)] {
        m_monitor.stopAndClear();
        reply(true, std::nullopt);
    });
}

void HelperService::currentProxyWithReply(ProxyReply reply) {
    m_queue.post([this, reply = std::move(reply)] {
        // Asked from the tool anew for each call. The answer is that of the first active service,
        // without a host when its secure web proxy is off.
        const SecureWebProxyReading current = m_monitor.currentProxy();
        reply(current.host, current.port);
    });
}

void HelperService::prepareForRestartWithReply(DoneReply reply) {
    m_queue.post([this, reply = std::move(reply)] {
        m_monitor.stopAndClear();
        reply(true);
    });
}

void HelperService::clearLeftoverProxy(QString host, qint64 port, ClearedReply reply) {
    m_queue.post([this, host = std::move(host), port, reply = std::move(reply)] {
        // The helper's own proxies point at the loopback address only.
        if (!isValidProxyTarget(host, port) || host != QLatin1String(ProxyMonitor::kLoopbackHost)) {
            reply({});
            return;
        }
        QStringList services;
        for (const LeftoverProxy& cleared : m_monitor.clearLeftoverProxies(port)) services << cleared.service;
        reply(services);
    });
}

void HelperService::connectionAdmitted(std::shared_ptr<HelperPeer> connection) {
    // The newest connection replaces the one before it and alone receives later tamper reports.
    m_queue.post([this, connection = std::move(connection)] { m_activeConnection = connection; });
}

void HelperService::connectionInvalidated(std::shared_ptr<HelperPeer> connection) {
    m_queue.post([this, connection = std::move(connection)] { connectionLost(connection); });
}

void HelperService::terminate(std::function<void()> done) {
    m_queue.post([this, done = std::move(done)] {
        // Clear and `done` share one task, so no other request can set a proxy between them.
        m_monitor.reset();
        done();
    });
}

void HelperService::connectionLost(const std::shared_ptr<HelperPeer>& connection) {
    // If B was admitted after A and A closes, B stays active, though the reset below still clears
    // the proxy.
    if (m_activeConnection == connection) m_activeConnection.reset();
    // Whichever connection went, the proxy it may have set must not outlive it.
    m_monitor.reset();
}

void HelperService::notifyTampered() {
    // A report without an active connection is dropped, not kept for later.
    if (m_activeConnection) m_activeConnection->proxyTampered();
}
