// Start failures of VpnConnectionController: classification, the file-log
// retry, the system-extension gate, the failure dialogs, the fall-back to
// system-proxy mode, failed address-optimised nodes and the helper approval.
#include "connection/apple_vpn_bridge.h"
#include "connection/connection_ui_hooks.h"
#include "connection/system_extension_service.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/distribution_channel.h"
#include "core/error_reporting.h"
#include "core/local_storage.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/server_list_controller.h"
#include "platform/native_call.h"
#include "platform/native_host.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

// Guards the delayed steps below: connecting, connected and disconnecting all count as not ended,
// so a late retry or report gives way to an attempt that began in the meantime.
bool hasEnded(VpnStatus status) {
    return status == VpnStatus::disconnected || status == VpnStatus::error;
}

bool isDeveloperIdBuild() {
    return AppConfig::activeChannel().id == u"macos_developer_id";
}

void breadcrumb(const QString& text) {
    AppLog::info(text);
    reportErrorEvent(QStringLiteral("vpn"), text);
}

}  // namespace

std::optional<QString> friendlyStartDetail(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    static const QRegularExpression bind(QStringLiteral("listen tcp [^ ]*:(\\d+): bind:"));
    const QRegularExpressionMatch match = bind.match(*text);
    if (!match.hasMatch()) return std::nullopt;
    return appText(QStringLiteral("vpn.compat.port_in_use"), {{QStringLiteral("port"), match.captured(1)}});
}

// Records the failure before it starts any handling: handleFailedAttempt uses up m_failureHandled
// to skip its own handling, and compares m_lastFailureAt to hold back a second report. The tasks
// started here are not awaited, so the signal's emitter does not wait for a dialog.
void VpnConnectionController::onTunFailure(const TunFailure& failure) {
    m_failureHandled = true;
    m_lastFailureAt = nowUs();
    switch (failure.kind) {
        case TunFailureKind::startFailed:
            fireAndForget(genericStartFailure(failure));
            return;
        // All three kinds take the same path, because ensureReady works out the extension's state
        // itself and the kind matters only for the log.
        case TunFailureKind::sysexBlocked:
        case TunFailureKind::sysexApprovalRequired:
        case TunFailureKind::sysexRebootRequired:
            breadcrumb("sysex tun failure: " + enumValueName(failure.kind));
            fireAndForget(systemExtensionGate());
            return;
        case TunFailureKind::providerLaunchFailed:
            fireAndForget(showTunProblemDialog(QStringLiteral("vpn.tun.macos.provider_launch.body"), true,
                                               QStringLiteral("vpn.tun.macos.provider_launch.title")));
            return;
        case TunFailureKind::permissionDenied:
            breadcrumb(QStringLiteral("vpn profile permission denied"));
            fireAndForget(showTunProblemDialog(QStringLiteral("vpn.tun.macos.permission.body"), true,
                                               QStringLiteral("vpn.tun.macos.permission.title")));
            return;
        case TunFailureKind::profileInvalid:
            breadcrumb(QStringLiteral("vpn profile invalid/stale"));
            fireAndForget(showTunProblemDialog(QStringLiteral("vpn.tun.macos.profile_invalid.body"), true,
                                               QStringLiteral("vpn.tun.macos.profile_invalid.title")));
            return;
        case TunFailureKind::wfpFilterBlocked:
            // Another platform's kind; the bridge here never reports it.
            return;
    }
}

// Takes the failure by value: the coroutine goes on after onTunFailure has returned, when a
// reference to the signal's argument could dangle. It ends either in one silent retry without the
// core's file log or in a report plus a message to the user.
QCoro::Task<> VpnConnectionController::genericStartFailure(TunFailure failure) {
    const QString detail = failure.detail.value_or(QString());
    // The retry needs all three conditions. With the file log already disabled, or the retry
    // already used, the same error would only come back, so it is then reported like any other
    // start failure.
    if (detail.contains(u"start logger") && !m_coreLogRetryUsed &&
        !m_storage.getBool(QString::fromLatin1(kFileLogDisabledKey), false)) {
        m_coreLogRetryUsed = true;
        fireAndForget(m_storage.write(QString::fromLatin1(kFileLogDisabledKey), true));
        AppLog::warn("core log open failed — disabling core file log and retrying: " + detail);
        // Stays set through the retry delay; fileLogRetry clears it just before it decides whether
        // to connect.
        m_recoveryReconnectPending = true;
        QCoro::Task<> retrying = fileLogRetry();
        co_await retrying;
        co_return;
    }
    fireAndForget(reportStartFailure(failure));
    // A system-proxy failure gets a toast, with a second line only when the detail names a port; a
    // TUN failure gets the dialog that offers the other mode.
    if (failure.compat) {
        QString text = appText(QStringLiteral("vpn.compat.start_failed"));
        if (const std::optional<QString> friendly = friendlyStartDetail(failure.detail)) text += u'\n' + *friendly;
        AppToast::error(text);
        co_return;
    }
    QCoro::Task<> showing = showTunStartFailedDialog();
    co_await showing;
}

QCoro::Task<> VpnConnectionController::fileLogRetry() {
    QPointer<VpnConnectionController> self(this);
    co_await TimerService::instance().sleepFor(kFileLogRetryDelay);
    // The controller can be destroyed during the sleep, so no member may be touched before this
    // check. The same holds after each co_await in the coroutines below that keep a QPointer to
    // it.
    if (!self) co_return;
    // Cleared before the status check, so the flag does not stay set when the retry is dropped.
    m_recoveryReconnectPending = false;
    if (!hasEnded(m_status)) co_return;
    QCoro::Task<> connecting = connect();
    co_await connecting;
}

QCoro::Task<> VpnConnectionController::reportStartFailure(TunFailure failure) {
    QPointer<VpnConnectionController> self(this);
    std::optional<QString> detail = failure.detail;
    // An empty detail counts as missing; the bridge's last native error then stands in, which can
    // take up to 2 s while a fetch is running.
    if (!detail || detail->isEmpty()) {
        QCoro::Task<std::optional<QString>> reading = bridge().lastCoreError();
        detail = co_await reading;
        if (!self) co_return;
    }
    std::optional<QString> sysex;
    // The extension state is added only for the Developer ID channel and only when the service is
    // registered; otherwise the report has no "sysex" entry.
    if (isDeveloperIdBuild()) {
        if (auto* service = ServiceRegistry::instance().find<SystemExtensionService>()) {
            QCoro::Task<SysexStatus> refreshing = service->refreshState();
            sysex = enumValueName(co_await refreshing);
            if (!self) co_return;
        }
    }
    ReportExtras extras;
    if (failure.diagnostics) {
        for (auto it = failure.diagnostics->cbegin(); it != failure.diagnostics->cend(); ++it)
            extras.append({it.key(), it.value()});
    }
    if (sysex) extras.append({QStringLiteral("sysex"), *sysex});
    logConnectResult(QStringLiteral("tun_failure"), std::nullopt, extras, detail, QStringLiteral("startFailed"));
}

QCoro::Task<> VpnConnectionController::systemExtensionGate() {
    QPointer<VpnConnectionController> self(this);
    auto* service = ServiceRegistry::instance().find<SystemExtensionService>();
    if (!service) co_return;
    QCoro::Task<SysexGateOutcome> gate = service->ensureReady();
    const SysexGateOutcome outcome = co_await gate;
    // Only proceed leads to a new connect. After any other outcome this coroutine changes neither
    // the tunnel mode nor the status.
    if (!self || outcome != SysexGateOutcome::proceed) co_return;
    QCoro::Task<> again = reconnectLater(kFallbackDelay);
    co_await again;
}

QCoro::Task<> VpnConnectionController::reconnectLater(std::chrono::milliseconds delay) {
    QPointer<VpnConnectionController> self(this);
    co_await TimerService::instance().sleepFor(delay);
    // Checked after the delay rather than before it: a connect started during the wait makes this
    // one obsolete, and it is dropped, not queued.
    if (!self || !hasEnded(self->m_status)) co_return;
    QCoro::Task<> connecting = self->connect();
    co_await connecting;
}

QCoro::Task<> VpnConnectionController::showTunProblemDialog(QString body, bool switchOffered, QString title,
                                                            std::optional<QString> detail) {
    QPointer<VpnConnectionController> self(this);
    // From here on the detail is either the translated port text or none, so raw native text
    // reaches neither the toast nor the dialog.
    detail = friendlyStartDetail(detail);
    // The flag is shared with showTunStartFailedDialog, so only one of the two dialogs is open at
    // a time. A failure that arrives meanwhile shows nothing and is not kept for later.
    if (m_failureDialogOpen) co_return;
    // Without a screen there is nothing to choose from: the toast carries the title, and no retry
    // or mode switch follows. The open flag is still false here, so the next failure is not
    // blocked.
    if (!ConnectionUi::hasScreen()) {
        QString text = appText(title);
        if (detail) text += u'\n' + *detail;
        AppToast::warning(text);
        co_return;
    }
    m_failureDialogOpen = true;
    ConnectionChoice choice;
    choice.title = appText(title);
    choice.body = appText(body);
    choice.detail = detail;
    choice.buttons.append({appText(QStringLiteral("vpn.tun.macos.permission.retry")), QStringLiteral("retry"),
                           ConnectionChoice::Style::primary});
    if (switchOffered)
        choice.buttons.append({appText(QStringLiteral("vpn.tun.macos.switch_compat")), QStringLiteral("compat"),
                               ConnectionChoice::Style::secondary});
    // Close carries no value, so its answer is an empty optional, which equals neither "retry" nor
    // "compat" in the check below.
    choice.buttons.append({appText(QStringLiteral("common.close")), std::nullopt, ConnectionChoice::Style::text});
    QCoro::Task<std::optional<QString>> showing = ConnectionUi::showChoice(std::move(choice));
    const std::optional<QString> answer = co_await showing;
    if (!self) co_return;
    m_failureDialogOpen = false;
    if (answer != u"retry" && answer != u"compat") co_return;
    // The mode is switched before the reconnect is scheduled, so the new attempt starts from the
    // new mode; "retry" keeps the current one.
    if (answer == u"compat") setTunnelMode(TunnelMode::systemProxy);
    QCoro::Task<> again = reconnectLater(kFallbackDelay);
    co_await again;
}

QCoro::Task<> VpnConnectionController::showTunStartFailedDialog() {
    QPointer<VpnConnectionController> self(this);
    if (m_failureDialogOpen) co_return;
    // canonicalFilePath resolves symbolic links, so an app started through a link is judged by its
    // real place. It is empty when the file no longer exists, which then counts as outside the
    // folder. A set m_executablePath wins and is compared as it stands.
    const QString executable =
        m_executablePath.value_or(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // Only the system-wide folder counts: a path such as "/Users/name/Applications/" fails the
    // prefix test.
    const bool notInApplications = !executable.startsWith(u"/Applications/");
    if (!ConnectionUi::hasScreen()) {
        AppToast::error(appText(QStringLiteral("vpn.tun.start_failed")));
        co_return;
    }
    m_failureDialogOpen = true;
    ConnectionChoice choice;
    const QString compat = appText(QStringLiteral("vpn.tun.macos.switch_compat"));
    // Outside the Applications folder the main button opens that folder and the mode switch comes
    // second. Inside it, the switch is the only remedy offered.
    if (notInApplications) {
        choice.title = appText(QStringLiteral("vpn.tun.macos.not_in_apps.title"));
        choice.body = appText(QStringLiteral("vpn.tun.macos.not_in_apps.body"));
        choice.buttons.append({appText(QStringLiteral("vpn.tun.macos.open_apps_folder")), QStringLiteral("finder"),
                               ConnectionChoice::Style::primary});
        choice.buttons.append({compat, QStringLiteral("compat"), ConnectionChoice::Style::secondary});
    } else {
        choice.title = appText(QStringLiteral("vpn.tun.macos.failed.title"));
        choice.body = appText(QStringLiteral("vpn.tun.macos.failed.body"));
        choice.buttons.append({compat, QStringLiteral("compat"), ConnectionChoice::Style::primary});
    }
    choice.buttons.append({appText(QStringLiteral("common.close")), std::nullopt, ConnectionChoice::Style::text});
    QCoro::Task<std::optional<QString>> showing = ConnectionUi::showChoice(std::move(choice));
    const std::optional<QString> answer = co_await showing;
    if (!self) co_return;
    m_failureDialogOpen = false;
    // Opening the folder ends here without a reconnect; only the mode switch starts a new attempt.
    if (answer == u"finder") {
        ConnectionUi::openExternal(QString::fromLatin1(SystemExtensionService::kApplicationsFolder));
    } else if (answer == u"compat") {
        setTunnelMode(TunnelMode::systemProxy);
        QCoro::Task<> again = reconnectLater(kFallbackDelay);
        co_await again;
    }
}

// Runs the fallback for an attempt that ended without a TunFailure. When onTunFailure has already
// dealt with it, the flag is reset and nothing else happens, so each flag covers a single call.
void VpnConnectionController::handleFailedAttempt() {
    if (m_failureHandled) {
        m_failureHandled = false;
        return;
    }
    handleOptimizedNodeFailure();
    // Both sides are in microseconds. This catches a further call soon after a failure whose flag
    // is already used up: the node fallback still runs, but no second report is sent. With no
    // failure recorded yet, the drop is reported.
    const bool recentFailure =
        m_lastFailureAt && nowUs() - *m_lastFailureAt < std::chrono::microseconds(kRecentFailure).count();
    if (!recentFailure) fireAndForget(reportStatusDrop());
}

QCoro::Task<> VpnConnectionController::reportStatusDrop() {
    QPointer<VpnConnectionController> self(this);
    co_await TimerService::instance().sleepFor(kStatusDropDelay);
    // If another attempt is under way after the delay, for instance the reconnect from
    // handleOptimizedNodeFailure, the drop is not reported.
    if (!self || !hasEnded(self->m_status)) co_return;
    QCoro::Task<std::optional<QString>> reading = self->bridge().lastCoreError();
    const std::optional<QString> detail = co_await reading;
    if (!self) co_return;
    self->logConnectResult(QStringLiteral("status_drop"), std::nullopt, {}, detail);
}

// Applies only to address-optimised variants, recognised by their sourceNodeId. It prefers another
// variant in the same country and reconnects to it; failing that, it selects a plain node of that
// country and leaves connecting to the user.
void VpnConnectionController::handleOptimizedNodeFailure() {
    const std::optional<ServerNode> node = selectedNode();
    if (!node || !node->sourceNodeId) return;
    const QString country = nodeCountryCode(*node);
    // The failure is marked before the variants are injected again, and the list is read after
    // both, so the loops below work on the updated nodes.
    if (auto* optimiser = ServiceRegistry::instance().find<CdnOptimizerService>())
        optimiser->markConnectFailed(country, node->addressOverride, node->ingressV6, node->cdnProvider);
    m_serverList.reinjectOptimizedNodes();
    // A copy of its own, so selecting a node cannot disturb the list while it is being walked.
    const QList<ServerNode> nodes = m_serverList.nodes();
    for (const ServerNode& candidate : nodes) {
        if (candidate.sourceNodeId && hasSealedPayload(candidate) && nodeCountryCode(candidate) == country) {
            m_serverList.selectNode(candidate, false);
            fireAndForget(reconnect());
            // Returns before the warning, so a switch to another variant shows no toast here.
            return;
        }
    }
    for (const ServerNode& candidate : nodes) {
        if (!candidate.sourceNodeId && hasSealedPayload(candidate) && nodeCountryCode(candidate) == country) {
            m_serverList.selectNode(candidate, false);
            break;
        }
    }
    // Shown whether or not the second loop found a plain node.
    AppToast::warning(appText(QStringLiteral("vpn.optimized_node_failed")));
}

QCoro::Task<QString> VpnConnectionController::helperStatus() {
    QCoro::Task<QString> asking =
        callNative<QString>(QStringLiteral("helper.status"), QString::fromLatin1(NativeHost::kAppleVpnChannel),
                            QStringLiteral("helper.status"), {}, QStringLiteral("unavailable"), std::nullopt,
                            [](const QVariant& value) -> std::optional<QString> {
                                // The type is tested first because toString would also convert a
                                // number, turning 1 into "1", and pass it off as a status.
                                if (value.metaType().id() != QMetaType::QString) return std::nullopt;
                                return value.toString();
                            });
    const QString status = co_await asking;
    co_return status;
}

QCoro::Task<> VpnConnectionController::promptHelperApproval() {
    QPointer<VpnConnectionController> self(this);
    if (m_helperApprovalAsked) co_return;
    QCoro::Task<QString> asking = helperStatus();
    const QString status = co_await asking;
    // The flag is tested again because two calls can both pass the first test while they wait for
    // the helper's status; without this, both would ask.
    if (!self || status != u"requiresApproval" || m_helperApprovalAsked) co_return;
    // Set only once approval is known to be required, so an earlier call with another status does
    // not use up the question. It is set before the storage and screen checks, so a call that
    // stops at either of them counts as asked.
    m_helperApprovalAsked = true;
    if (m_storage.getBool(QString::fromLatin1(kHelperApprovalDismissedKey), false)) co_return;
    if (!ConnectionUi::hasScreen()) co_return;
    ConnectionChoice choice;
    choice.title = appText(QStringLiteral("compat.helper.requires_approval.title"));
    choice.body = appText(QStringLiteral("compat.helper.requires_approval.body"));
    choice.buttons = {{appText(QStringLiteral("compat.helper.requires_approval.open")), QStringLiteral("open"),
                       ConnectionChoice::Style::primary},
                      {appText(QStringLiteral("compat.helper.requires_approval.dismiss")), QStringLiteral("dismiss"),
                       ConnectionChoice::Style::text}};
    QCoro::Task<std::optional<QString>> showing = ConnectionUi::showChoice(std::move(choice));
    const std::optional<QString> answer = co_await showing;
    if (!self) co_return;
    if (answer == u"open") {
        ConnectionUi::openExternal(QString::fromLatin1(kLoginItemsPane));
    } else if (answer == u"dismiss") {
        // Only an explicit dismissal is stored. After "open" or no answer, the in-memory flag
        // alone holds the question back.
        fireAndForget(m_storage.write(QString::fromLatin1(kHelperApprovalDismissedKey), true));
    }
}
