/*
 * Sends periodic signs of life through DeviceIdentityService and starts some upkeep after each
 * successful one. Timer ticks go through beatIfDue, which skips a beat after recent signed
 * traffic, while a return to the foreground calls beat directly. Both meet in beat, where
 * m_beating keeps two sends from overlapping. onInit starts the timer, and onClose or leaving the
 * foreground stops it.
 */
#include "api/heartbeat_service.h"

#include "api/device_identity_service.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/region_service_interface.h"
#include "referral/event_poller_interface.h"
#include "support/diagnostics_controller_interface.h"
#include "support/log_files.h"

#include <QPointer>

namespace {

// The follow-ups of a beat run on their own; their failures are the beat's.
QCoro::Task<> logFailure(QCoro::Task<> step) {
    try {
        co_await step;
    } catch (const std::exception& error) {
        AppLog::warn("heartbeat failed: " + QString::fromUtf8(error.what()));
    }
}

}  // namespace

std::optional<QString> currentDeviceCountry() {
    if (const auto* region = ServiceRegistry::instance().find<RegionServiceInterface>())
        return region->currentCountry();
    return std::nullopt;
}

HeartbeatService::HeartbeatService(DeviceIdentityService& identityService, QObject* parent)
    : QObject(parent), m_identityService(identityService) {}

HeartbeatService::~HeartbeatService() = default;

void HeartbeatService::onInit() {
    if (auto* lifecycle = ServiceRegistry::instance().find<AppLifecycle>())
        m_lifecycleConnection = connect(lifecycle, &AppLifecycle::stateChanged, this,
                                        [this](AppLifecycleState state) { onLifecycleChange(state); });
    startTimer();
}

void HeartbeatService::onClose() {
    // If onInit found no AppLifecycle, the connection is empty and this does nothing.
    disconnect(m_lifecycleConnection);
    m_timer.cancel();
}

void HeartbeatService::startTimer() {
    m_timer.startPeriodic(kPeriod, [this] { fireAndForget(beatIfDue()); });
}

void HeartbeatService::onLifecycleChange(AppLifecycleState state) {
    switch (state) {
        case AppLifecycleState::resumed:
            fireAndForget(beat());
            startTimer();
            break;
        case AppLifecycleState::inactive:
            // An inactive application keeps its timer as it is; only the three states below stop
            // it.
            break;
        case AppLifecycleState::hidden:
        case AppLifecycleState::paused:
        case AppLifecycleState::detached:
            m_timer.cancel();
            break;
    }
}

QCoro::Task<> HeartbeatService::beatIfDue() {
    const std::optional<std::chrono::milliseconds> lastSigned = m_identityService.lastSignedRequestAt();
    // With the last signed request at minute 50, a tick at minute 60 sees 10 minutes and skips. At
    // exactly 30 minutes the beat goes out.
    if (lastSigned && Clock::instance().monotonic() - *lastSigned < kRecentSignedRequest) co_return;
    QCoro::Task<> beating = beat();
    co_await beating;
}

QCoro::Task<> HeartbeatService::beat() {
    if (m_beating || !m_identityService.identity()) co_return;
    // The service may be destroyed while the send is awaited, so m_beating is reset through this
    // pointer only if it still exists.
    QPointer<HeartbeatService> self(this);
    m_beating = true;
    try {
        QCoro::Task<> sending = m_identityService.sendHeartbeat(currentDeviceCountry());
        co_await sending;
        // Reached only when the send succeeded. The follow-ups are not awaited, so they may still
        // be running when m_beating is cleared and the next beat starts.
        ServiceRegistry& registry = ServiceRegistry::instance();
        if (auto* poller = registry.find<EventPollerInterface>()) fireAndForget(logFailure(poller->pollOnce()));
        fireAndForget(LogFiles::truncateOversizedCoreLog());
        if (auto* diagnostics = registry.find<DiagnosticsControllerInterface>())
            fireAndForget(logFailure(diagnostics->expireCoreLogCaptureWindow()));
    } catch (const std::exception& error) {
        AppLog::warn("heartbeat failed: " + QString::fromUtf8(error.what()));
    }
    if (self) self->m_beating = false;
}

#include "moc_heartbeat_service.cpp"
