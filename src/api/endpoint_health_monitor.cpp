/*
 * Counts failed requests and, once enough have piled up, looks for a working endpoint and moves
 * the clients over to it. An error enters through countFailure(), which filters it, marks its
 * request and starts recover() without waiting for it. recover() checks its conditions, then tries
 * a fresh resolve and after that the rescue. The failure count, the running flag and the time of
 * the last attempt are plain members without a lock, so the calls must stay on one thread.
 */
#include "api/endpoint_health_monitor.h"

#include "api/api_client.h"
#include "api/device_api.h"
#include "api/endpoint_selector.h"
#include "api/endpoint_service.h"
#include "api/envelope_session_service.h"
#include "api/handshake_api.h"
#include "connection/network_monitor.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/enum_text.h"
#include "core/service_registry.h"

namespace {
const char kNotInitialized[] = "AppConfig not initialized. Call AppConfig.init() in bootstrap.";

bool isCounted(const TransportError& error) {
    switch (error.kind()) {
        case TransportErrorKind::connectionTimeout:
        case TransportErrorKind::sendTimeout:
        case TransportErrorKind::receiveTimeout:
        case TransportErrorKind::connectionError:
            return true;
        case TransportErrorKind::badResponse: {
            const std::optional<int> status = error.statusCode();
            // A missing status does not count, nor does one such as 404 or 500.
            return status && (*status == 502 || *status == 503 || *status == 504);
        }
        default:
            return false;
    }
}

// With no network monitor registered the answer is "not offline", so recovery is not held back.
bool isOffline() {
    const NetworkMonitor* monitor = ServiceRegistry::instance().find<NetworkMonitor>();
    return monitor && monitor->offline();
}

// Steps 7–9 of a recovery; their failures are the recovery's.
QCoro::Task<> reResolve(bool* recovered) {
    EndpointService& endpoints = ServiceRegistry::instance().get<EndpointService>();
    QCoro::Task<QString> resolving = endpoints.resolve();
    const QString url = co_await resolving;
    // The URL alone is no proof that the endpoint works; it is applied only when the service
    // reports it as verified.
    if (endpoints.isResolvedEndpointVerified()) {
        // The flag is set after this call returns, so if switching throws, the recovery counts as
        // failed and the failure count stands.
        applyResolvedBaseUrl(url);
        *recovered = true;
        AppLog::info("endpoint health: recovered via re-resolve → " + url);
        co_return;
    }
    AppLog::info("endpoint health: re-resolve failed, trying rescue");
    QCoro::Task<std::optional<QString>> rescuing = endpoints.rescue();
    const std::optional<QString> rescued = co_await rescuing;
    if (rescued && endpoints.isResolvedEndpointVerified()) {
        applyResolvedBaseUrl(*rescued);
        *recovered = true;
        AppLog::info("endpoint health: recovered via rescue → " + *rescued);
        co_return;
    }
    AppLog::warn("endpoint health: all recovery attempts failed");
}
}  // namespace

EndpointHealthMonitor& EndpointHealthMonitor::instance() {
    // The monitor is not deleted, so the pointer given to the interceptor's side stays valid until
    // the process ends. Until the first call here, this monitor hears of no failures.
    static EndpointHealthMonitor* monitor = [] {
        auto* created = new EndpointHealthMonitor;
        EndpointHealthCounter::setInstance(created);
        return created;
    }();
    return *monitor;
}

void EndpointHealthMonitor::reset() {
    m_failureCount = 0;
}

void EndpointHealthMonitor::countFailure(TransportError& error) {
    // The mark stops a retried request from adding a second failure. An error that is not counted
    // leaves its request unmarked, so a later time-out of that request can still count.
    if (error.request().extraFlag("ehm_counted")) return;
    if (!isCounted(error)) return;
    error.request().extras["ehm_counted"] = true;
    ++m_failureCount;
    AppLog::warn("endpoint health: failure #" + QString::number(m_failureCount) + " (" + enumValueName(error.kind()) +
                 " " + error.request().uri().toString() + ")");
    // The test is "at least", so after a failed recovery further failures try again. If the third
    // failure starts an attempt at 0 s and it fails, a fourth at 10 s is turned away by the gap
    // and a fifth at 31 s starts a new one.
    if (m_failureCount >= kThreshold) fireAndForget(recover());
}

QCoro::Task<> EndpointHealthMonitor::recover() {
    if (m_recovering) co_return;
    if (!AppConfig::isInitialized()) throw StateError(kNotInitialized);
    if (AppConfig::flavour() != AppFlavor::prod) co_return;
    const std::chrono::milliseconds now = Clock::instance().monotonic();
    if (m_lastRecoveryAt && now - *m_lastRecoveryAt < kRecoveryGap) co_return;
    if (isOffline()) co_return;

    // Nothing is awaited between the checks above and this line, so two calls on one thread cannot
    // both get through. Only an attempt that gets this far starts the 30 s gap; a call refused for
    // being offline does not use it up.
    m_recovering = true;
    m_lastRecoveryAt = now;
    AppLog::info("endpoint health: threshold reached, attempting re-resolve");
    bool recovered = false;
    // Exceptions end here so that m_recovering is cleared below; left set, it would turn away
    // later recoveries.
    try {
        QCoro::Task<> attempt = reResolve(&recovered);
        co_await attempt;
    } catch (const std::exception& error) {
        AppLog::error("endpoint health: recovery error", error);
    } catch (...) {
        AppLog::error("endpoint health: recovery error", LogError("unknown error"));
    }
    if (recovered) m_failureCount = 0;
    m_recovering = false;
}

void EndpointHealthMonitor::resetForTesting() {
    m_failureCount = 0;
    m_recovering = false;
    m_lastRecoveryAt.reset();
}

void applyResolvedBaseUrl(const QString& url) {
    if (!AppConfig::isInitialized()) throw StateError(kNotInitialized);
    AppConfig::setBaseUrl(url);
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The clients take their address from the selector, not from the URL passed in. Without a
    // service or a selector they keep the address they have, while AppConfig still changes and the
    // session is still dropped.
    if (const auto* endpoints = registry.find<EndpointService>(); endpoints && endpoints->selector()) {
        const EndpointSelector& selector = *endpoints->selector();
        if (auto* api = registry.find<ApiClient>()) selector.applyWinner(*api);
        if (auto* handshake = registry.find<HandshakeApi>()) selector.applyWinner(*handshake);
        if (auto* device = registry.find<DeviceApi>()) selector.applyWinner(*device);
    }
    if (auto* sessions = registry.find<EnvelopeSessionService>()) sessions->invalidate();
}
