#pragma once

#include "proxy_monitor.h"
#include "trusted_client_check.h"

#include <QList>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class HelperListener;
class HelperService;

// Decides on every new connection and configures the admitted ones. Owns the
// one service, made at the first admission and shared by every connection.
class HelperDelegate {
public:
    HelperDelegate(TrustedClientCheck check, QString networksetup, std::chrono::milliseconds pollInterval);
    ~HelperDelegate();

    // Any thread: the client check of a new connection; the peer when it is
    // admitted.
    std::optional<TrustedPeer> isTrustedClient(qintptr socketDescriptor) const;
    // Listener's thread, for a client the check admitted: makes its
    // connection, schedules taking it as the active one and starts reading.
    bool shouldAcceptNewConnection(HelperListener& listener, qintptr socketDescriptor, TrustedPeer peer);
    // Any thread: refuses every client from now on and cuts short the checks
    // still running.
    void stopAdmitting() const { m_check.stop(); }

    // Clears what is set as the loss of a connection would, then calls `done`
    // (on the service's queue); at once when no client was ever admitted.
    void terminate(std::function<void()> done);
    // Stops the service's queue; replies still queued are delivered first.
    void shutdown();
    // Before the first client: turns off the proxies an earlier run of the
    // helper set on a port that nothing serves any more (a client that died
    // while no helper ran to clear for it); answers what it turned off.
    QList<LeftoverProxy> clearLeftoversOfEarlierRuns() const;

private:
    TrustedClientCheck m_check;
    QString m_networksetup;
    std::chrono::milliseconds m_pollInterval;
    std::unique_ptr<HelperService> m_service;
};
