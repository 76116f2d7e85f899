/*
 * Finds out which IP families the network reaches by opening TCP connections to configured
 * targets, and publishes the outcome as one stack value. A connectivity notification restarts the
 * debounce timer, whose firing calls probe(); that starts runProbe() or joins the run already
 * stored. runProbe() awaits the rounds, each of which probes both families, and each family races
 * its targets. Members are written only after a check that the service still exists, because it
 * can be destroyed while a probe is waiting on the network.
 */
#include "nodes/network_stack_service.h"

#include "api/endpoint_overrides.h"
#include "core/app_format.h"
#include "core/app_log.h"
#include "core/clock.h"
#include "core/enum_text.h"
#include "nodes/socket_step.h"
#include "platform/connectivity.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>

#include <memory>
#include <stdexcept>

namespace {

// Wraps a known value as a task, so that a family reached in an earlier round is awaited like one
// that is still being probed.
template <typename T>
QCoro::Task<T> ready(T value) {
    co_return value;
}

// Turns a plain false into an exception, so that in the firstOf race of probeFamily() a target
// that did not answer counts as a failure and cannot win with its false.
QCoro::Task<bool> requireReached(QCoro::Task<bool> probe) {
    const bool reached = co_await probe;
    if (!reached) throw std::runtime_error("unreachable");
    co_return true;
}

}  // namespace

QString clientStackText(NetworkStack stack) {
    switch (stack) {
        case NetworkStack::v6Only:
            return QStringLiteral("v6");
        case NetworkStack::dual:
            return QStringLiteral("dual");
        case NetworkStack::v4Only:
        case NetworkStack::unknown:
            break;
    }
    return QStringLiteral("v4");
}

NetworkStackService::Settings NetworkStackService::Settings::fromDeployment() {
    const EndpointOverrides& deployment = EndpointOverrides::current();
    Settings settings;
    settings.v4Targets = deployment.stackProbeV4;
    settings.v6Targets = deployment.stackProbeV6;
    settings.port = deployment.stackProbePort;
    return settings;
}

NetworkStackService::NetworkStackService(Settings settings, Connectivity* connectivity, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_connectivitySource(connectivity) {}

NetworkStackService::~NetworkStackService() = default;

void NetworkStackService::onInit() {
    if (!m_connectivitySource) return;
    // Every notification, whatever it says: a move between two networks that
    // are both online changes the medium or the addresses, not the link.
    m_connectivity = connect(m_connectivitySource, &Connectivity::changed, this, [this] { onConnectivityChanged(); });
}

void NetworkStackService::onClose() {
    disconnect(m_connectivity);
    m_debounce.cancel();
}

void NetworkStackService::onConnectivityChanged() {
    // The timer callback holds a guarded pointer, so a service destroyed before the timer fires is
    // skipped.
    QPointer<NetworkStackService> self(this);
    m_debounce.startSingleShot(m_settings.debounce, [self] {
        if (self) fireAndForget(self->probe());
    });
}

void NetworkStackService::setProbing(bool probing) {
    if (m_probing == probing) return;
    m_probing = probing;
    emit probingChanged(m_probing);
}

QCoro::Task<NetworkStack> NetworkStackService::probe() {
    // Callers that arrive during a probe share its result; no second set of connections is opened.
    if (m_probeInFlight) return m_probeInFlight->wait();
    setProbing(true);
    AppLog::debug("[stack] probing (current=" + enumValueName(m_stack) + ")");
    SharedTask<NetworkStack> running(runProbe());
    // A probe that ended before it could be stored is not kept for joining.
    if (!running.isDone()) m_probeInFlight.emplace(running);
    return running.wait();
}

QCoro::Task<NetworkStack> NetworkStackService::runProbe() {
    QPointer<NetworkStackService> self(this);
    NetworkStack answer = m_stack;
    try {
        QCoro::Task<NetworkStack> rounds = runProbeRounds();
        const NetworkStack found = co_await rounds;
        // The service died during the wait: answer what was found, but touch no member and emit
        // nothing.
        if (!self) co_return found;
        answer = found;
        if (m_stack != found) {
            m_stack = found;
            emit stackChanged(m_stack);
        }
        // Set after every successful run, even when the stack is the same as before, so the time
        // moves on without a stackChanged.
        m_lastProbeAt = Clock::instance().now();
        emit lastProbeAtChanged(m_lastProbeAt);
        AppLog::info("network stack probe → " + enumValueName(found));
    } catch (const std::exception& error) {
        if (!self) throw;
        AppLog::warn("network stack probe failed: " + QString::fromUtf8(error.what()), error);
        // The published stack is left as it is, and the caller gets that value in place of the
        // error.
        answer = m_stack;
    }
    setProbing(false);
    m_probeInFlight.reset();
    co_return answer;
}

QCoro::Task<NetworkStack> NetworkStackService::runProbeRounds() {
    QPointer<NetworkStackService> self(this);
    bool v4ok = false;
    bool v6ok = false;
    // A setting of zero or less still gives one round.
    const int rounds = std::max(1, m_settings.rounds);
    for (int round = 1; round <= rounds; ++round) {
        // Both tasks are created before either is awaited, so the two families overlap and a round
        // lasts about as long as the slower one, not the sum of both.
        QCoro::Task<bool> v4 = v4ok ? ready(true) : probeFamily(QStringLiteral("v4"), m_settings.v4Targets);
        QCoro::Task<bool> v6 = v6ok ? ready(true) : probeFamily(QStringLiteral("v6"), m_settings.v6Targets);
        const bool v4Reached = co_await v4;
        const bool v6Reached = co_await v6;
        if (!self) throw StateError("network stack service is gone");
        v4ok = v4ok || v4Reached;
        v6ok = v6ok || v6Reached;
        AppLog::debug("[stack] round " + QString::number(round) + "/" + QString::number(rounds) +
                      ": v4=" + formatFlag(v4ok) + " v6=" + formatFlag(v6ok));
        if (v4ok && v6ok) break;
    }
    // Kept apart from the stack because v4Only is also the answer when neither family was reached;
    // only this flag tells the two cases apart.
    m_reachable = v4ok || v6ok;
    if (v4ok && v6ok) co_return NetworkStack::dual;
    if (v6ok) co_return NetworkStack::v6Only;
    co_return NetworkStack::v4Only;
}

QCoro::Task<bool> NetworkStackService::probeFamily(QString label, QStringList targets) {
    // A family without targets counts as not reached, and no race is started over an empty list.
    if (targets.isEmpty()) co_return false;
    std::vector<QCoro::Task<bool>> probes;
    probes.reserve(static_cast<std::size_t>(targets.size()));
    for (const QString& target : std::as_const(targets)) probes.push_back(requireReached(probeTarget(label, target)));
    try {
        QCoro::Task<bool> first = firstOf(std::move(probes));
        co_return co_await first;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> NetworkStackService::probeTarget(QString label, QString address) {
    const quint16 port = m_settings.port;
    const QString where = "[stack] " + label + " " + address + ":" + QString::number(port);
    const auto started = Clock::instance().monotonic();
    auto socket = std::make_unique<QTcpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    QTcpSocket* raw = socket.get();
    QCoro::Task<SocketStepResult> connecting =
        awaitSocketStep(raw, SocketStep::connected, m_settings.connectTimeout, [raw, address, port] {
            // An address literal is connected to directly; text that does not parse as one is
            // passed on as a host name to be looked up.
            const QHostAddress host(address);
            if (host.isNull())
                raw->connectToHost(address, port);
            else
                raw->connectToHost(host, port);
        });
    const SocketStepResult result = co_await connecting;
    const QString elapsed = QString::number((Clock::instance().monotonic() - started).count()) + "ms";
    // Abort drops the connection at once whatever the outcome. Deletion is left to the event loop,
    // since this coroutine may have been resumed from within one of the socket's own signals.
    socket->abort();
    socket.release()->deleteLater();
    switch (result.outcome) {
        case SocketStepResult::Outcome::reached:
            AppLog::debug(where + " OK " + elapsed);
            co_return true;
        case SocketStepResult::Outcome::timedOut:
            AppLog::debug(where + " TIMEOUT " + elapsed);
            co_return false;
        case SocketStepResult::Outcome::failed:
            break;
    }
    AppLog::debug(where + " FAIL " + elapsed + ": " + result.error);
    co_return false;
}

#include "moc_network_stack_service.cpp"
