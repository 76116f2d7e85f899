/*
 * Runs the VPN connection: connect, stop and reconnect flows as coroutines, and a state machine
 * that turns the native bridge's reports into observable state. A connect flow gathers consent,
 * node, base config and port into one ConnectRequest and gives it to the bridge; the outcome comes
 * back through onStatusChanged(), once onInit() has wired the signals. Flags shared by both sides
 * tell a wanted stop from a failed attempt or a drop, and counters tell a waiting flow that it is
 * out of date. Flows hold a QPointer to the controller, since it can be destroyed while they wait.
 */
#include "connection/vpn_connection_controller.h"

#include "account/user_controller.h"
#include "api/core_config_service.h"
#include "api/rule_set_service.h"
#include "connection/apple_vpn_bridge.h"
#include "connection/connect_request.h"
#include "connection/connection_ui_hooks.h"
#include "connection/core_config.h"
#include "connection/direct_domains.h"
#include "connection/helper_reset.h"
#include "connection/region_service.h"
#include "connection/system_proxy_tamper_check.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "nodes/network_stack_service.h"
#include "nodes/server_list_controller.h"
#include "platform/app_lifecycle.h"
#include "platform/method_channel.h"
#include "platform/native_call.h"
#include "platform/native_host.h"
#include "platform/telemetry.h"
#include "support/log_files.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {

// Disconnecting does not count as ended, so code that waits for a stop keeps waiting until the
// tunnel is down or has failed.
bool isEnded(VpnStatus status) {
    return status == VpnStatus::disconnected || status == VpnStatus::error;
}

// The same words are stored under kRoutingModeKey and read back by loadModes(), so changing one
// here would make stored choices fall back to the default.
QString routingText(RoutingMode mode) {
    return mode == RoutingMode::proxy ? QStringLiteral("proxy") : QStringLiteral("smart");
}

}  // namespace

VpnConnectionController::VpnConnectionController(ServerListController& serverList, CoreConfigService& coreConfig,
                                                 VpnSettingsController& settings, RuleSetService& ruleSets,
                                                 LocalStorage& storage, NetworkStackService& networkStack,
                                                 QObject* parent)
    : QObject(parent),
      m_serverList(serverList),
      m_coreConfig(coreConfig),
      m_settings(settings),
      m_ruleSets(ruleSets),
      m_storage(storage),
      m_networkStack(networkStack) {}

VpnConnectionController::~VpnConnectionController() {
    // Runs again here even if the lifecycle has closed the controller already, so each step of
    // onClose() has to bear being repeated.
    onClose();
}

AppleVpnBridge& VpnConnectionController::bridge() {
    // Created on first use and then kept. onClose() looks at m_bridge directly, so closing an
    // unused controller does not create a bridge just to dispose of it.
    if (!m_bridge) m_bridge = std::make_unique<AppleVpnBridge>();
    return *m_bridge;
}

qint64 VpnConnectionController::nowUs() const {
    // Wall-clock microseconds, the unit of the attempt and resume marks; a limit compared with
    // them has to be converted first.
    return Clock::instance().epochMicros();
}

std::optional<ServerNode> VpnConnectionController::selectedNode() const {
    return m_serverList.selectedNode();
}

bool VpnConnectionController::isForeground() const {
    auto* lifecycle = ServiceRegistry::instance().find<AppLifecycle>();
    // With no lifecycle registered the app counts as being in the background. Inactive counts as
    // foreground along with resumed.
    if (!lifecycle) return false;
    const AppLifecycleState state = lifecycle->state();
    return state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
}

QString VpnConnectionController::tunnelModeText() const {
    return enumValueName(m_tunnelMode);
}

// --- observables -----------------------------------------------------------

void VpnConnectionController::setStatus(VpnStatus status) {
    // A repeated value sends no signal, and the new value is stored before the signal so that a
    // slot reading the controller sees it. The setters below keep the same two rules.
    if (m_status == status) return;
    m_status = status;
    emit statusChanged(status);
}

void VpnConnectionController::setConnectedAt(OptionalDateTime at) {
    if (m_connectedAt == at) return;
    m_connectedAt = std::move(at);
    // Sends the member, because the parameter has been moved from by now.
    emit connectedAtChanged(m_connectedAt);
}

void VpnConnectionController::setElapsedSeconds(int seconds) {
    if (m_elapsedSeconds == seconds) return;
    m_elapsedSeconds = seconds;
    emit elapsedSecondsChanged(seconds);
}

void VpnConnectionController::setProxyTampered(bool tampered) {
    if (m_proxyTampered == tampered) return;
    m_proxyTampered = tampered;
    emit proxyTamperedChanged(tampered);
}

void VpnConnectionController::setHelperLost(bool lost) {
    if (m_helperLost == lost) return;
    m_helperLost = lost;
    emit helperLostChanged(lost);
}

void VpnConnectionController::setMixedPortInUse(OptionalPort port) {
    if (m_mixedPortInUse == port) return;
    m_mixedPortInUse = port;
    emit mixedPortInUseChanged(port);
}

void VpnConnectionController::refreshElapsed() {
    if (!m_connectedAt) return;
    // Worked out from the start time on each tick instead of counted up, so late or missed ticks
    // add no error. 2999 ms gives 2 seconds, and a clock set back to before the start gives 0
    // rather than a negative count.
    const qint64 ms = Clock::instance().epochMs() - m_connectedAt->toMSecsSinceEpoch();
    setElapsedSeconds(static_cast<int>(std::max<qint64>(0, ms / 1000)));
}

// --- start and close ---------------------------------------------------------

void VpnConnectionController::onInit() {
    RegistryLifecycle::onInit();
    // Loaded before the signals are wired, so the handlers below find the stored modes in place.
    loadModes();
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (auto* lifecycle = registry.find<AppLifecycle>()) {
        // QObject::connect is written out in full because the class's own connect() coroutine
        // hides the inherited name. Each connection is kept in m_connections so that onClose() can
        // cut it.
        m_connections << QObject::connect(lifecycle, &AppLifecycle::stateChanged, this,
                                          [this](AppLifecycleState state) {
                                              if (state == AppLifecycleState::resumed) m_lastResumedAt = nowUs();
                                          });
    }
    AppleVpnBridge& vpn = bridge();
    m_connections << QObject::connect(&vpn, &AppleVpnBridge::statusChanges, this,
                                      [this](VpnStatus status) { onStatusChanged(status); });
    m_connections << QObject::connect(&vpn, &AppleVpnBridge::trafficSamples, this,
                                      [this](const TrafficSample& sample) { onTrafficSample(sample); });
    m_connections << QObject::connect(&vpn, &AppleVpnBridge::tamperChanges, this,
                                      [this](bool tampered) { onTamperChanged(tampered); });
    m_connections << QObject::connect(&vpn, &AppleVpnBridge::helperLostChanges, this,
                                      [this](bool lost) { setHelperLost(lost); });
    m_connections << QObject::connect(&vpn, &AppleVpnBridge::failures, this,
                                      [this](const TunFailure& failure) { onTunFailure(failure); });
    vpn.setTamperCheck(systemProxyTamperCheck());
    // Not before the first frame: it waits on the native side.
    fireAndForget(clearEarlierRunLeftovers());

    // A new stack setting and a new node lead to the same check, because the stack for a
    // connection is chosen from both.
    m_connections << QObject::connect(&m_settings, &VpnSettingsController::ipStackChanged, this,
                                      [this](VpnIpStack) { checkStackAndNode(); });
    m_connections << QObject::connect(&m_serverList, &ServerListController::selectedNodeChanged, this,
                                      [this] { checkStackAndNode(); });
    m_connections << QObject::connect(&m_networkStack, &NetworkStackService::stackChanged, this,
                                      [this](NetworkStack stack) { onNetworkStackChanged(stack); });
    // The user controller is optional; without one at this moment, subscription changes are not
    // followed.
    if (auto* user = registry.find<UserController>()) {
        m_connections << QObject::connect(
            user, &UserController::subscriptionChanged, this,
            [this](const std::optional<UserSubscription>& subscription) { onSubscriptionChanged(subscription); });
    }
}

void VpnConnectionController::onClose() {
    // Cut before the bridge is disposed of, so a status it reports while closing cannot start drop
    // handling or a new timer in a closing controller.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections)) QObject::disconnect(connection);
    m_connections.clear();
    m_elapsedTicker.cancel();
    m_stackDebounce.cancel();
    m_checkTimer.cancel();
    if (m_bridge) m_bridge->dispose();
}

void VpnConnectionController::loadModes() {
    // Any stored text other than the exact word "proxy" gives smart, and below any text other than
    // "system_proxy" gives tun, so a missing or unknown value falls back to a default.
    m_routingMode = m_storage.getString(QString::fromLatin1(kRoutingModeKey), QStringLiteral("smart")) == u"proxy"
                        ? RoutingMode::proxy
                        : RoutingMode::smart;
    m_tunnelMode = m_storage.getString(QString::fromLatin1(kTunnelModeKey)) == u"system_proxy" ? TunnelMode::systemProxy
                                                                                               : TunnelMode::tun;
    // Sent even when the loaded mode equals the earlier one, unlike in the setters.
    emit routingModeChanged(m_routingMode);
    emit tunnelModeChanged(m_tunnelMode);
}

void VpnConnectionController::setTunnelMode(TunnelMode mode) {
    // Choosing the current mode again must end here, or it would restart a running tunnel for
    // nothing.
    if (mode == m_tunnelMode) return;
    m_tunnelMode = mode;
    emit tunnelModeChanged(mode);
    fireAndForget(
        m_storage.write(QString::fromLatin1(kTunnelModeKey), mode == TunnelMode::systemProxy ? "system_proxy" : "tun"));
    // The member already holds the new mode, and performConnect() reads it from there, so the
    // reconnect does not depend on the write having finished.
    fireAndForget(reconnectIfActive());
}

void VpnConnectionController::setRoutingMode(RoutingMode mode) {
    if (mode == m_routingMode) return;
    m_routingMode = mode;
    emit routingModeChanged(mode);
    fireAndForget(m_storage.write(QString::fromLatin1(kRoutingModeKey), routingText(mode).toStdString()));
    // As with the tunnel mode, a running connection takes up the new routing only through a new
    // start, because the base config is prepared for one mode.
    fireAndForget(reconnectIfActive());
}

// --- the state machine ---------------------------------------------------------

void VpnConnectionController::onStatusChanged(VpnStatus next) {
    // This is the status on show, not the bridge's previous report: during a reconnect it stays
    // connecting while the bridge goes through disconnecting and disconnected.
    const VpnStatus old = m_status;
    // The stop of a reconnect is part of one operation that shows connecting
    // throughout; it is handled below all the same.
    const bool hidden = m_reconnectStopping && (next == VpnStatus::disconnecting || next == VpnStatus::disconnected);
    setStatus(hidden ? VpnStatus::connecting : next);
    // performConnect() shows connecting before the bridge reports it and stamps the attempt itself
    // just before the start. This line covers an attempt that begins without that flow.
    if (next == VpnStatus::connecting && old != VpnStatus::connecting) m_attemptStartedAt = nowUs();

    const bool ended = isEnded(next);
    const bool stopExpected = bridge().lastStopExpected();
    // An attempt that ends straight from connecting has failed, unless a reconnect, the user or an
    // expected stop ended it. Without the m_reconnecting test, the hidden stop of a reconnect
    // would look like a failure, as the status on show is connecting then.
    if (old == VpnStatus::connecting && ended && !m_reconnecting && !m_userStopRequested && !stopExpected)
        handleFailedAttempt();

    // An attempt without a start time counts as old enough, and so does one exactly
    // kDropMinimumAttempt old.
    const bool attemptOldEnough =
        !m_attemptStartedAt || nowUs() - *m_attemptStartedAt >= std::chrono::microseconds(kDropMinimumAttempt).count();
    // A drop is judged by m_wasConnected and not by the old status, because a tunnel may pass
    // through disconnecting on its way down: connected, disconnecting, disconnected still counts
    // as a drop at the last step.
    if (m_wasConnected && ended && attemptOldEnough && !m_reconnecting && !m_userStopRequested && !m_failureHandled &&
        !stopExpected)
        fireAndForget(handleDrop(m_attemptStartedAt));

    if (next == VpnStatus::connected) {
        m_wasConnected = true;
        m_serverList.setHold(true);
        m_failureHandled = false;
    }
    // Has to stay below the drop test, which reads this flag. Disconnecting leaves it set for the
    // report that follows.
    if (next == VpnStatus::connecting || ended) m_wasConnected = false;
    if (ended) {
        // The stop request is used up by the end it caused. Cleared any earlier, the two tests
        // above would take the user's own stop for a failure or a drop.
        m_userStopRequested = false;
        m_serverList.setHold(false);
    }

    // Connected and disconnected have work left below; the other states leave the connected time
    // and the ticker as they are.
    if (next == VpnStatus::connecting || next == VpnStatus::disconnecting || next == VpnStatus::error) return;

    if (next == VpnStatus::disconnected) {
        m_elapsedTicker.cancel();
        setConnectedAt(std::nullopt);
        setElapsedSeconds(0);
        // A repeated disconnected report does not remove the stored time again. A reconnect does
        // get here, since its old status on show is connecting.
        if (old != VpnStatus::disconnected) fireAndForget(m_storage.remove(QString::fromLatin1(kConnectedAtKey)));
        // The stack choice, the two warnings and the receive marks belong to one session and must
        // not carry over into the next.
        m_stackChoice.reset();
        setProxyTampered(false);
        setHelperLost(false);
        m_lastRxTotal = 0;
        m_lastRxActiveAt.reset();
        Telemetry::instance().setVpnStatus(QStringLiteral("disconnected"));
        return;
    }

    // Connected.
    if (old == VpnStatus::connected) return;
    // performConnect() removes the stored time before it starts a tunnel, so a time still found
    // here belongs to a tunnel that was running already, and the elapsed count goes on from it.
    const std::optional<QDateTime> restored = restoreConnectedAt();
    if (!restored) {
        const qint64 nowMs = Clock::instance().epochMs();
        setConnectedAt(QDateTime::fromMSecsSinceEpoch(nowMs));
        fireAndForget(m_storage.write(QString::fromLatin1(kConnectedAtKey), nowMs));
    } else {
        setConnectedAt(*restored);
        // No connect flow has left a choice for such a tunnel, so it is worked out again from the
        // present node, stack and setting.
        if (!m_stackChoice) {
            if (const std::optional<ServerNode> node = selectedNode()) m_stackChoice = chooseConnectStack(*node);
            // The real start of the attempt is unknown, so the minimum age for a drop is counted
            // from this moment.
            m_attemptStartedAt = nowUs();
        }
    }
    m_elapsedTicker.cancel();
    // Shows the time at once; the ticker's first call comes a second later, which would leave a
    // restored session at its old count until then.
    refreshElapsed();
    m_elapsedTicker.startPeriodic(1s, [this] { refreshElapsed(); });

    sendConnectionReport(QStringLiteral("connected"));
    fireAndForget(checkCoreCrash());
    if (m_tunnelMode == TunnelMode::systemProxy) fireAndForget(promptHelperApproval());

    if (const std::optional<ServerNode> node = selectedNode()) {
        // Without a selected node at a restored connection there may be no choice, which is
        // reported as unknown.
        const QString stack = m_stackChoice ? coreStackText(m_stackChoice->stack) : QStringLiteral("unknown");
        Telemetry::instance().logVpnConnect(node->id, routingText(m_routingMode), stack);
        Telemetry::instance().setVpnStatus(QStringLiteral("connected"), QString::number(node->id),
                                           QStringLiteral("sealed"), stack);
    }
}

std::optional<QDateTime> VpnConnectionController::restoreConnectedAt() {
    const QString key = QString::fromLatin1(kConnectedAtKey);
    const qint64 stored = m_storage.getInt(key, 0);
    // Zero is the default for a missing entry, so zero and below both mean that nothing usable is
    // stored.
    if (stored <= 0) return std::nullopt;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(stored);
    const qint64 ageMs = Clock::instance().epochMs() - stored;
    constexpr qint64 kDayMs = 24LL * 3600 * 1000;
    // Age is compared in whole days, rounded down: 47 hours count as 1 day. A time in the future,
    // as after the clock was set back, is refused.
    if (at.isValid() && ageMs >= 0 && ageMs / kDayMs < kConnectedAtMaxDays) return at;
    // A refused time is removed, so the next connected report starts a fresh count.
    fireAndForget(m_storage.remove(key));
    return std::nullopt;
}

// --- the connect flow ---------------------------------------------------------

ConnectStackChoice VpnConnectionController::chooseConnectStack(const ServerNode& node) const {
    // The leading :: is needed: the member function of the same name would be found first, and it
    // takes only the node.
    return ::chooseConnectStack(node, m_networkStack.stack(), m_settings.ipStack());
}

QCoro::Task<> VpnConnectionController::connect() {
    QPointer<VpnConnectionController> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> connecting = performConnect();
        co_await connecting;
    } catch (...) {
        // Kept for later because a catch block cannot co_await, and the handling below has to wait
        // in failAfterError().
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        try {
            AppLog::error(QStringLiteral("connect failed"), LogError(failure));
            Telemetry::instance().logVpnConnectFail(QStringLiteral("exception"));
            logConnectResult(QStringLiteral("exception"), std::nullopt, {}, exceptionText(failure));
            AppToast::error(appText(QStringLiteral("error.internal")));
            QCoro::Task<> failing = failAfterError();
            co_await failing;
        } catch (...) {
            // Even when the error handling itself throws, the hold taken by performConnect() must
            // not outlast an ended attempt.
            if (self && isEnded(self->m_status)) self->m_serverList.setHold(false);
            throw;
        }
        if (!self) co_return;
    }
    // A flow that gave up before the start gets no end report from the bridge, so the hold is
    // released here. While connecting or connected it stays, and onStatusChanged() releases it at
    // the end.
    if (isEnded(m_status)) m_serverList.setHold(false);
}

QCoro::Task<> VpnConnectionController::failAfterError() {
    QPointer<VpnConnectionController> self(this);
    // Goes through setStatus() and not onStatusChanged(), so showing the error for kFailedSettle
    // and then disconnected sets off no failure or drop handling.
    setStatus(VpnStatus::error);
    co_await TimerService::instance().sleepFor(kFailedSettle);
    if (self) self->setStatus(VpnStatus::disconnected);
}

// Asked when performConnect() wakes from a wait on its way to the start; true means the flow must
// return at once. A mark taken at stop count 1 is out of date once disconnect() has raised the
// count to 2.
bool VpnConnectionController::abortIfCancelled(const ConnectFlowMark& mark) {
    // A newer connect owns the status now; this one just ends.
    if (m_connectFlows != mark.flow) return true;
    // A changed server list generation cancels the flow just as a stop does, since the node would
    // come from another session.
    if (m_stopCount == mark.stops && m_serverList.generation() == mark.session) return false;
    AppLog::info(QStringLiteral("connect aborted: stopped before the tunnel start"));
    setStatus(VpnStatus::disconnected);
    return true;
}

QCoro::Task<> VpnConnectionController::performConnect() {
    QPointer<VpnConnectionController> self(this);
    // Flags left by an earlier attempt are cleared before the first wait; a stop request made
    // during the waits is caught by the mark's stop count.
    m_userStopRequested = false;
    m_failureHandled = false;
    m_wasConnected = false;
    m_serverList.setHold(true);
    setStatus(VpnStatus::connecting);
    // Raising the flow count makes this flow the newest, so an older one still waiting ends
    // without touching the status.
    const ConnectFlowMark mark{++m_connectFlows, m_stopCount, m_serverList.generation()};

    QCoro::Task<bool> asking = ensureVpnConsent();
    const bool consent = co_await asking;
    // The pointer has to be tested first, because abortIfCancelled() is a member call on an object
    // that may be gone.
    if (!self || abortIfCancelled(mark)) co_return;
    if (!consent) {
        AppLog::info(QStringLiteral("connect aborted: vpn consent"));
        setStatus(VpnStatus::disconnected);
        co_return;
    }

    QCoro::Task<> syncing = m_ruleSets.syncToCoreDir();
    co_await syncing;
    if (!self || abortIfCancelled(mark)) co_return;
    QCoro::Task<> rotating = LogFiles::rotateCoreLog();
    co_await rotating;
    if (!self || abortIfCancelled(mark)) co_return;
    QCoro::Task<> pruning = LogFiles::pruneArchivedLogs();
    co_await pruning;
    if (!self || abortIfCancelled(mark)) co_return;

    std::optional<ServerNode> node = selectedNode();
    // With nothing selected, the first node of the list is used; only an empty list ends the
    // attempt here.
    if (!node && !m_serverList.nodes().isEmpty()) node = m_serverList.nodes().first();
    if (!node) {
        AppToast::warning(appText(QStringLiteral("vpn.connect.no_server")));
        Telemetry::instance().logVpnConnectFail(QStringLiteral("no_server"));
        logConnectResult(QStringLiteral("no_server"));
        setStatus(VpnStatus::disconnected);
        co_return;
    }
    if (!hasSealedPayload(*node)) {
        AppLog::warn("connect aborted: node " + QString::number(node->id) + " has no sealed payload");
        AppToast::warning(appText(QStringLiteral("vpn.connect.node_unavailable")));
        setStatus(VpnStatus::disconnected);
        co_return;
    }

    // A config fetched earlier is used as it is, so most of the waiting falls away on later
    // connects.
    if (!m_coreConfig.fetched()) {
        std::exception_ptr refreshFailure;
        try {
            QCoro::Task<> loading = m_coreConfig.loadBundle();
            co_await loading;
        } catch (...) {
            refreshFailure = std::current_exception();
        }
        if (!self || abortIfCancelled(mark)) co_return;
        if (refreshFailure) {
            // A failed refresh ends the attempt only if there is neither a fetched nor a built-in
            // config to go on with.
            if (!m_coreConfig.fetched() && !m_coreConfig.builtIn()) {
                AppLog::error(QStringLiteral("core-config refresh failed"), LogError(refreshFailure));
                Telemetry::instance().logVpnConnectFail(QStringLiteral("config_refresh_failed"));
                logConnectResult(QStringLiteral("config_refresh_failed"), std::nullopt, {},
                                 exceptionText(refreshFailure));
                AppToast::error(appText(QStringLiteral("vpn.connect.config_failed")));
                QCoro::Task<> failing = failAfterError();
                co_await failing;
                // Returns normally after its own report and toast; an exception would make
                // connect() report the same failure again.
                co_return;
            }
            AppLog::warn(QStringLiteral("core-config refresh failed, connecting with bundled config"),
                         LogError(refreshFailure));
        }
    }

    // Chosen after the config load, so a local stack or setting that changed during the wait still
    // counts.
    const ConnectStackChoice choice = chooseConnectStack(*node);
    const CoreRegion region = m_settings.currentRegion();
    std::optional<QString> base = selectBaseCoreConfig(m_coreConfig, region, choice.stack);
    // An empty config is treated like a missing one: the attempt ends before anything reaches the
    // bridge.
    if (!base || base->isEmpty()) {
        AppLog::info("connect aborted: no base config for " + enumText(region) + "/" + enumText(choice.stack));
        AppToast::warning(appText(QStringLiteral("vpn.connect.config_failed")));
        setStatus(VpnStatus::disconnected);
        co_return;
    }
    if (m_routingMode == RoutingMode::proxy) base = stripSmartOnlyRuleSets(*base);

    // Asks the bridge, because m_status was set to connecting by this flow itself. A reconnect
    // skips the test, since settleAfterStop() may give up waiting and let it connect while the old
    // tunnel still reports connected.
    if (!m_reconnecting && bridge().status() == VpnStatus::connected) {
        AppLog::warn(QStringLiteral("connect aborted: tunnel already running"));
        setStatus(VpnStatus::connected);
        co_return;
    }

    // In tun mode the port from the settings is used unchecked. In system proxy mode, with 2080
    // taken and 2081 free, this session uses 2081 while the setting stays 2080.
    int port = m_settings.mixedPort();
    if (m_tunnelMode == TunnelMode::systemProxy) {
        QCoro::Task<std::optional<int>> searching = findFreeLocalPort(port);
        const std::optional<int> free = co_await searching;
        if (!self || abortIfCancelled(mark)) co_return;
        if (!free) {
            AppLog::warn("local ports " + QString::number(port) + "-" + QString::number(port + 9) +
                         " all appear in use — proceeding, core bind decides");
        } else if (*free != port) {
            AppLog::info("mixed port " + QString::number(port) + " in use, using " + QString::number(*free) +
                         " for this session");
            AppToast::warning(appText(
                QStringLiteral("vpn.compat.port_switched"),
                {{QStringLiteral("from"), QString::number(port)}, {QStringLiteral("to"), QString::number(*free)}}));
            port = *free;
        }
    }
    setMixedPortInUse(port);

    const ServiceBypassTargets bypass = serviceBypassTargets();
    ConnectRequest request;
    request.nodeId = node->id;
    request.sealedNodeId = node->sourceNodeId;
    request.nodeName = node->name;
    request.sealedPayload = node->sealed ? *node->sealed : WireJson::object();
    request.baseConfig = *base;
    request.tunnelMode = m_tunnelMode;
    request.stack = coreStackText(choice.stack);
    request.ipv6 = choice.ipv6;
    request.perAppMode = m_settings.perAppMode();
    // The app list is filled in only for a mode that uses one; for all apps it stays as
    // ConnectRequest creates it.
    if (request.perAppMode != PerAppMode::all) request.perAppPackages = activePerAppList(m_settings);
    request.mixedPort = port;
    request.tunSettings = m_settings.tunSettings();
    request.coreFileLog = LogFiles::isCoreFileLogOn(m_storage);
    request.directIps = bypass.directIps;
    request.directDomains = bypass.directDomains;
    request.userDirectDomains = userDirectDomainsForConnect(m_settings, m_routingMode);
    request.addressOverride = node->addressOverride;

    // Set before the start because the connected report reads it, and may arrive while start() is
    // still being awaited.
    m_stackChoice = choice;
    // Stamped again here so that the consent question and the downloads do not count towards the
    // attempt's age.
    m_attemptStartedAt = nowUs();
    // With the old time gone, the connected report begins a new count instead of going on with the
    // last session's.
    fireAndForget(m_storage.remove(QString::fromLatin1(kConnectedAtKey)));

    // The return of start() sets no status here; connected or an end arrives as a bridge report.
    QCoro::Task<> starting = bridge().start(std::move(request));
    co_await starting;
}

QCoro::Task<bool> VpnConnectionController::ensureVpnConsent() {
    QPointer<VpnConnectionController> self(this);
    // The checks run from cheap to costly, and the first that makes the question needless ends the
    // search: no tun mode, accepted before, profile installed, or no screen to ask on.
    if (m_tunnelMode != TunnelMode::tun) co_return true;
    if (m_storage.getBool(QString::fromLatin1(kConsentShownKey), false)) co_return true;
    QCoro::Task<bool> probing = isVpnProfileInstalled();
    const bool installed = co_await probing;
    if (installed) co_return true;
    if (!ConnectionUi::hasScreen()) co_return true;
    ConnectionChoice choice;
    choice.title = appText(QStringLiteral("vpn.consent.title"));
    choice.body = appText(QStringLiteral("vpn.consent.message"));
    choice.buttons = {
        {appText(QStringLiteral("vpn.consent.accept")), QStringLiteral("accept"), ConnectionChoice::Style::primary},
        {appText(QStringLiteral("vpn.consent.decline")), QStringLiteral("decline"), ConnectionChoice::Style::text}};
    choice.dismissible = false;
    QCoro::Task<std::optional<QString>> showing = ConnectionUi::showChoice(std::move(choice));
    const std::optional<QString> answer = co_await showing;
    // A missing answer counts as declined. Only acceptance is stored, so a user who declined is
    // asked again at the next connect.
    if (!self || answer != u"accept") co_return false;
    fireAndForget(m_storage.write(QString::fromLatin1(kConsentShownKey), true));
    co_return true;
}

QCoro::Task<bool> VpnConnectionController::isVpnProfileInstalled() {
    NativeHost* host = NativeHost::instance();
    if (!host) co_return false;
    try {
        QCoro::Task<QVariant> call =
            host->methodChannel(NativeHost::kAppleVpnChannel).invoke(QStringLiteral("tun.isInstalled"), {});
        // The time limit keeps a silent native side from holding up the connect flow; running out
        // of time ends in the catch below.
        QCoro::Task<QVariant> limited = withTimeout(std::move(call), kProfileCheckLimit);
        const QVariant answer = co_await limited;
        // An answer that is not a bool counts as not installed, which leads to the question rather
        // than past it.
        co_return answer.metaType().id() == QMetaType::Bool&& answer.toBool();
    } catch (...) {
        AppLog::warn("_isVpnProfileInstalled check failed — showing disclosure: " +
                     exceptionText(std::current_exception()));
    }
    co_return false;
}

// --- disconnect and reconnect ---------------------------------------------------

QCoro::Task<> VpnConnectionController::disconnect() {
    QPointer<VpnConnectionController> self(this);
    // Set before the stop, so reports that arrive during it are taken as the user's wish.
    m_userStopRequested = true;
    // The flag above is cleared when the tunnel ends, while this count only rises, so a flow that
    // was waiting can still tell that a stop came in between.
    ++m_stopCount;
    QCoro::Task<> stopping = bridge().stop();
    co_await stopping;
    if (!self) co_return;
    // Outside the tunnel the region and the local IP stack are measured again.
    redetectRegion();
    if (auto* stack = ServiceRegistry::instance().find<NetworkStackService>()) fireAndForget(stack->probe());
}

QCoro::Task<> VpnConnectionController::disconnectTunnel() {
    QCoro::Task<> stopping = disconnect();
    co_await stopping;
}

QCoro::Task<> VpnConnectionController::reconnect() {
    QPointer<VpnConnectionController> self(this);
    // Stays set through both the stop and the new start, so the end of the old tunnel is handled
    // neither as a failure nor as a drop.
    m_reconnecting = true;
    const quint64 stops = m_stopCount;
    std::exception_ptr failure;
    try {
        bool stoppedByUser = false;
        // A tunnel that has ended already needs no stop, and the flow goes straight to connect().
        if (!isEnded(bridge().status())) {
            m_reconnectStopping = true;
            setStatus(VpnStatus::connecting);
            try {
                QCoro::Task<> stopping = bridge().stop();
                co_await stopping;
            } catch (...) {
                // A failed stop is not the end of the reconnect: settleAfterStop() watches the
                // bridge and tries once more.
                AppLog::warn(QStringLiteral("reconnect: disconnect failed"), LogError(std::current_exception()));
            }
            if (!self) co_return;
            QCoro::Task<> settling = settleAfterStop();
            co_await settling;
            if (!self) co_return;
            // Cleared before connect(), or a disconnected report from the new attempt would be
            // shown as connecting.
            m_reconnectStopping = false;
            stoppedByUser = m_stopCount != stops;
        }
        if (stoppedByUser) {
            AppLog::info(QStringLiteral("reconnect ended: stopped while the old tunnel ended"));
            // The end of the old tunnel was hidden behind connecting, so the bridge's own status
            // has to be put on show now.
            setStatus(bridge().status());
        } else {
            QCoro::Task<> connecting = connect();
            co_await connecting;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached with or without a failure, and before the rethrow: flags left set would switch off
    // failure and drop handling for later connections.
    if (self) {
        self->m_reconnecting = false;
        self->m_reconnectStopping = false;
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> VpnConnectionController::settleAfterStop() {
    QPointer<VpnConnectionController> self(this);
    QCoro::Task<bool> waiting = waitUntilStopped();
    // Waits up to two rounds of kSettleLimit with a second stop between them, then lets the
    // reconnect go on even if the old tunnel has not ended.
    if (co_await waiting) co_return;
    // The wait also returns false when the controller is gone, so false alone does not mean that
    // the time ran out.
    if (!self) co_return;
    AppLog::warn(QStringLiteral("disconnect settle timed out — forcing another stop"));
    try {
        QCoro::Task<> stopping = bridge().stop();
        co_await stopping;
    } catch (...) {
        AppLog::warn(QStringLiteral("settle: forced stop failed"), LogError(std::current_exception()));
    }
    if (!self) co_return;
    QCoro::Task<bool> again = waitUntilStopped();
    const bool stopped = co_await again;
    if (!stopped) AppLog::warn(QStringLiteral("disconnect settle still pending — connecting anyway"));
}

QCoro::Task<bool> VpnConnectionController::waitUntilStopped() {
    QPointer<VpnConnectionController> self(this);
    // Monotonic time, so a change of the system clock neither cuts the wait short nor stretches
    // it.
    const std::chrono::milliseconds started = Clock::instance().monotonic();
    while (Clock::instance().monotonic() - started < kSettleLimit) {
        if (!self) co_return false;
        // Reads the bridge and not m_status, which shows connecting throughout the stop of a
        // reconnect.
        if (isEnded(bridge().status())) co_return true;
        co_await TimerService::instance().sleepFor(kSettlePoll);
    }
    co_return false;
}

QCoro::Task<> VpnConnectionController::reconnectIfActive() {
    if (m_status != VpnStatus::connected && m_status != VpnStatus::connecting) co_return;
    // A reconnect still stopping the old tunnel reads modes and settings later, in
    // performConnect(), so it picks up the change without a second reconnect.
    if (m_reconnectStopping) co_return;
    QCoro::Task<> reconnecting = reconnect();
    co_await reconnecting;
}

QCoro::Task<VpnStatus> VpnConnectionController::waitForConnectOutcome(std::chrono::milliseconds limit) {
    QPointer<VpnConnectionController> self(this);
    const std::chrono::milliseconds started = Clock::instance().monotonic();
    while (self) {
        const VpnStatus status = self->m_status;
        if (status == VpnStatus::connected || isEnded(status)) co_return status;
        // At the limit the present status is returned, so a caller may get connecting and must not
        // take the result as final.
        if (Clock::instance().monotonic() - started >= limit) co_return status;
        co_await TimerService::instance().sleepFor(kOutcomePoll);
    }
    co_return VpnStatus::disconnected;
}

// --- the connect button and the restore ------------------------------------------

QCoro::Task<> VpnConnectionController::toggle() {
    switch (m_status) {
        case VpnStatus::connecting:
            // While the bridge does not allow a cancel, a press during connecting does nothing.
            // Otherwise it falls through to the same stop as when connected.
            if (!bridge().canCancel()) co_return;
            AppLog::info(QStringLiteral("connect cancelled by user"));
            [[fallthrough]];
        case VpnStatus::connected: {
            QCoro::Task<> stopping = disconnect();
            co_await stopping;
            co_return;
        }
        // A press during the stop is dropped, not kept for afterwards.
        case VpnStatus::disconnecting:
            co_return;
        case VpnStatus::disconnected:
        case VpnStatus::error: {
            QCoro::Task<> connecting = connect();
            co_await connecting;
            co_return;
        }
    }
}

QCoro::Task<> VpnConnectionController::restoreSystemProxy() {
    QCoro::Task<> restoring = bridge().restoreProxy();
    co_await restoring;
}

QCoro::Task<> VpnConnectionController::resetHelper() {
    try {
        QCoro::Task<> resetting = resetPrivilegedHelper();
        co_await resetting;
    } catch (...) {
        // Logged by the reset; the banner stays until the helper answers.
        AppToast::error(appText(QStringLiteral("vpn_settings.helper.reset.failed")));
        // The failure ends here with a toast and the task completes normally, so a caller cannot
        // tell the two outcomes apart by an exception.
        co_return;
    }
    AppToast::success(appText(QStringLiteral("vpn_settings.helper.reset.success")));
}

#include "moc_vpn_connection_controller.cpp"
