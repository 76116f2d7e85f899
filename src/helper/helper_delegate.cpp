#include "helper_delegate.h"

#include "helper_connection.h"
#include "helper_listener.h"
#include "helper_service.h"
#include "serial_queue.h"

HelperDelegate::HelperDelegate(TrustedClientCheck check, QString networksetup, std::chrono::milliseconds pollInterval)
    : m_check(std::move(check)), m_networksetup(std::move(networksetup)), m_pollInterval(pollInterval) {}

HelperDelegate::~HelperDelegate() = default;

std::optional<TrustedPeer> HelperDelegate::isTrustedClient(qintptr socketDescriptor) const {
    return m_check.admit(int(socketDescriptor));
}

bool HelperDelegate::shouldAcceptNewConnection(HelperListener& listener, qintptr socketDescriptor, TrustedPeer peer) {
    if (!m_service) m_service = std::make_unique<HelperService>(m_networksetup, m_pollInterval);
    auto* connection =
        new HelperConnection(listener.nextConnectionId(), std::move(peer), *m_service, listener, &listener);
    listener.addConnection(connection);
    m_service->connectionAdmitted(connection->peer());
    // Reading starts without waiting for the activation task.
    if (!connection->open(socketDescriptor)) {
        // Counts as the loss of an admitted connection; the listener closes the socket.
        connection->invalidate();
        return false;
    }
    return true;
}

void HelperDelegate::terminate(std::function<void()> done) {
    if (!m_service) {
        done();
        return;
    }
    m_service->terminate(std::move(done));
}

QList<LeftoverProxy> HelperDelegate::clearLeftoversOfEarlierRuns() const {
    // A monitor of its own that never watches: the service is made only at
    // the first admission.
    SerialQueue queue(QStringLiteral("com.veskvpn.helper.startup"));
    ProxyMonitor monitor(queue, m_networksetup, m_pollInterval);
    return monitor.clearLeftoverProxies(std::nullopt);
}

void HelperDelegate::shutdown() {
    if (m_service) m_service->queue().shutdown();
}
