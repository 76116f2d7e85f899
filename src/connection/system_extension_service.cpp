/*
 * Keeps one current state for the macOS network extension and decides from it whether a TUN
 * connect may go ahead. State texts arrive as pushed events and as answers to the requests made
 * here; both end in applyWireState, which alone changes the state and the failure kind.
 * ensureReady refreshes the state first and puts the approval dialog before the connect when the
 * extension isn't ready, and checkAtStartup leads into the same gate. Since the service can be
 * destroyed during an await, the coroutines check a QPointer before they touch members again.
 */
#include "connection/system_extension_service.h"

#include "connection/connection_ui_hooks.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_config.h"
#include "core/app_navigator.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/timer_service.h"
#include "core/distribution_channel.h"
#include "core/error_reporting.h"
#include "platform/event_channel.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"

namespace {

// An invalid, null or non-text answer becomes an empty string, so callers need no separate error
// path for it.
QString wireText(const QVariant& value) {
    if (!value.isValid() || value.isNull() || !value.canConvert<QString>()) return QString();
    return value.toString();
}

bool isDirectDistribution() {
    return AppConfig::activeChannel().id == u"macos_developer_id";
}

// `method` is taken by value so that the coroutine frame owns the text while the call is pending.
// A missing host throws just as a failed call does, so callers handle both in one catch.
QCoro::Task<QVariant> invokeSysex(QString method) {
    NativeHost* host = NativeHost::instance();
    if (!host) throw StateError("no native host");
    QCoro::Task<QVariant> call = host->methodChannel(QString::fromLatin1(NativeHost::kAppleVpnChannel)).invoke(method);
    const QVariant answer = co_await call;
    co_return answer;
}

}  // namespace

SystemExtensionService::SystemExtensionService(QObject* parent) : QObject(parent) {}

SystemExtensionService::~SystemExtensionService() {
    onClose();
}

void SystemExtensionService::onInit() {
    if (NativeHost* host = NativeHost::instance()) {
        EventChannel& channel = host->eventChannel(QString::fromLatin1(NativeHost::kAppleVpnSysexChannel));
        m_events = &channel;
        connect(&channel, &EventChannel::received, this,
                [this](const QVariant& value) { applyWireState(wireText(value)); });
        connect(&channel, &EventChannel::error, this, [](const QString& code, const QString& message) {
            AppLog::warn("sysex state channel error: " + (message.isEmpty() ? code : code + ": " + message));
        });
        // Listening starts only after both handlers are connected, so an event sent at once still
        // finds them.
        channel.listen();
    }
    if (auto* lifecycle = ServiceRegistry::instance().find<AppLifecycle>())
        m_lifecycleConnection = connect(lifecycle, &AppLifecycle::stateChanged, this,
                                        [this](AppLifecycleState state) { onLifecycleChanged(state); });
}

// The destructor calls this too, so it may run a second time; m_events is null by then and the
// lifecycle connection is already cut.
void SystemExtensionService::onClose() {
    disconnect(m_lifecycleConnection);
    if (m_events) {
        disconnect(m_events, nullptr, this, nullptr);
        m_events->cancel();
        m_events = nullptr;
    }
}

// "failed:forbiddenByPolicy" is split at the colon and gives the failed state with kind
// forbiddenByPolicy; a bare "failed" or an unlisted kind gives SysexFailureKind::unknown. Any
// other text must match a state name exactly, and then `kind` stays empty, which clears the kind
// of an earlier failure.
SysexStatus SystemExtensionService::applyWireState(const QString& text) {
    SysexStatus next;
    std::optional<SysexFailureKind> kind;
    if (text.startsWith(QLatin1String("failed"))) {
        const QString named = text.section(u':', 1, 1);
        kind = enumFromNameOr<SysexFailureKind>(named, SysexFailureKind::unknown);
        next = SysexStatus::failed;
    } else {
        const std::optional<SysexStatus> named = enumFromName<SysexStatus>(text);
        if (!named) {
            AppLog::warn("sysex: unknown wire state \"" + text + "\"");
            return m_state;
        }
        next = *named;
    }
    const SysexStatus previous = m_state;
    // The kind is stored before stateChanged goes out, so a listener that reacts to the failed
    // state already reads the matching failureKind().
    if (kind != m_failureKind) {
        m_failureKind = kind;
        emit failureKindChanged();
    }
    m_state = next;
    if (next != previous) emit stateChanged(next);
    // Only the step from pending approval to installed is announced, and not while the dialog is
    // open.
    if (previous == SysexStatus::pendingApproval && next == SysexStatus::installed && !m_dialogOpen)
        AppToast::success(appText(QStringLiteral("vpn.tun.macos.sysex.approved.toast")));
    return next;
}

QCoro::Task<SysexStatus> SystemExtensionService::refreshState() {
    QPointer<SystemExtensionService> self(this);
    QString text;
    try {
        QCoro::Task<QVariant> asking = invokeSysex(QStringLiteral("sysex.status"));
        const QVariant answer = co_await asking;
        text = wireText(answer);
    } catch (...) {
        AppLog::warn("sysex.status failed: " + exceptionText(std::current_exception()));
        co_return self ? self->m_state : SysexStatus::needsActivation;
    }
    // The answer is dropped when the service is gone; needsActivation is just a neutral result for
    // the caller.
    if (!self) co_return SysexStatus::needsActivation;
    co_return applyWireState(text);
}

QCoro::Task<SysexStatus> SystemExtensionService::activate() {
    QPointer<SystemExtensionService> self(this);
    QString text;
    std::exception_ptr failure;
    try {
        QCoro::Task<QVariant> asking = invokeSysex(QStringLiteral("sysex.activate"));
        const QVariant answer = co_await asking;
        text = wireText(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    // The log line, the error report and the toast need no member, so they happen even if the
    // service was destroyed meanwhile. The state stays as it was before the request.
    if (failure) {
        const QString line = "sysex.activate failed: " + exceptionText(failure);
        AppLog::warn(line);
        reportErrorEvent(QStringLiteral("vpn"), line);
        AppToast::error(appText(QStringLiteral("vpn.tun.macos.sysex.request_failed")));
        co_return self ? self->m_state : SysexStatus::needsActivation;
    }
    if (!self) co_return SysexStatus::needsActivation;
    co_return applyWireState(text);
}

QCoro::Task<SysexGateOutcome> SystemExtensionService::ensureReady() {
    if (!isDirectDistribution()) co_return SysexGateOutcome::proceed;
    QPointer<SystemExtensionService> self(this);
    QCoro::Task<SysexStatus> refreshing = refreshState();
    const SysexStatus state = co_await refreshing;
    if (!self) co_return SysexGateOutcome::abort;
    if (state == SysexStatus::notBundled || state == SysexStatus::installed) co_return SysexGateOutcome::proceed;
    // This test and setDialogOpen(true) below have no await between them, so of two overlapping
    // calls only one shows the dialog and the other aborts.
    if (m_dialogOpen || !ConnectionUi::hasScreen()) co_return SysexGateOutcome::abort;
    // A pending approval sends the activation request again; it runs beside the dialog, and its
    // answer arrives through applyWireState.
    if (state == SysexStatus::pendingApproval) fireAndForget(activate());
    setDialogOpen(true);
    std::optional<SysexGateOutcome> outcome;
    try {
        QCoro::Task<std::optional<SysexGateOutcome>> showing = ConnectionUi::showSysexDialog(*this);
        outcome = co_await showing;
    } catch (...) {
        AppLog::warn(QStringLiteral("sysex: approval dialog failed"), LogError(std::current_exception()));
    }
    if (self) self->setDialogOpen(false);
    // A dialog that threw or closed without a choice leaves `outcome` empty, which counts as
    // abort.
    co_return outcome.value_or(SysexGateOutcome::abort);
}

void SystemExtensionService::onLifecycleChanged(AppLifecycleState state) {
    // Approval is given outside the application, so coming back to the foreground is the moment to
    // ask again.
    if (state == AppLifecycleState::resumed && m_state == SysexStatus::pendingApproval) fireAndForget(refreshState());
}

void SystemExtensionService::setDialogOpen(bool open) {
    if (open == m_dialogOpen) return;
    m_dialogOpen = open;
    emit dialogOpenChanged(open);
}

QCoro::Task<> SystemExtensionService::checkAtStartup() {
    if (AppConfig::activeChannel().id != u"macos_developer_id") co_return;
    QPointer<SystemExtensionService> self(this);
    QCoro::Task<SysexStatus> refreshing = refreshState();
    const SysexStatus state = co_await refreshing;
    if (!self) co_return;
    auto* vpn = ServiceRegistry::instance().find<VpnConnectionController>();
    // needsActivation and failed don't open the dialog at startup; they wait for a connect to
    // reach ensureReady.
    if ((state != SysexStatus::pendingApproval && state != SysexStatus::needsReboot) || !vpn ||
        vpn->tunnelMode() != TunnelMode::tun)
        co_return;
    // Waits for the route to leave "/splash", at most 60 × 500 ms = 30 s, and then goes on
    // regardless.
    for (int check = 0; check < 60; ++check) {
        AppNavigator* navigator = AppNavigator::instance();
        if (navigator && navigator->currentRouteName() != u"/splash") break;
        co_await TimerService::instance().sleepFor(std::chrono::milliseconds(500));
        if (!self) co_return;
    }
    if (!ConnectionUi::hasScreen()) co_return;
    // ensureReady reads the state afresh, so an approval given during the wait shows no dialog.
    // Its outcome is ignored because no connect depends on it here.
    QCoro::Task<SysexGateOutcome> gate = ensureReady();
    co_await gate;
}

#include "moc_system_extension_service.cpp"
