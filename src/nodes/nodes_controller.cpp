/*
 * Carries out what the user does on the nodes tab: loads the list, keeps the two display
 * preferences, starts probes and moves a live connection to another node. Latency pings and
 * optimisations first pass checkProbeBlocked, and the pings then pass a cooldown; the speed test
 * checks only the VPN and a running test before it asks. The work itself is done by services,
 * while this class publishes the state around it. The controller may be destroyed while a
 * coroutine is suspended, so those that touch members after a wait hold a QPointer to it and test
 * it first.
 */
#include "nodes/nodes_controller.h"

#include "account/subscription_gate.h"
#include "account/user_controller.h"
#include "connection/connection_ui_hooks.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/enum_text.h"
#include "core/local_storage.h"
#include "core/route_scope.h"
#include "core/timer_service.h"
#include "home/main_shell_interface.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_probe_service.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/server_list_controller.h"

#include <QPointer>

namespace {

// Filters by country code and keeps the list's order. A node with a source node id is an optimised
// variant: pingGroup includes these, while optimizeCountry leaves them out and works on their
// sources.
QList<ServerNode> nodesOf(const QList<ServerNode>& nodes, const QString& country, bool withVariants) {
    QList<ServerNode> found;
    for (const ServerNode& node : nodes)
        if (nodeCountryCode(node) == country && (withVariants || !node.sourceNodeId)) found.append(node);
    return found;
}

// One latency batch of the node; nothing without a sealed payload.
QCoro::Task<> probeNodeLatency(NodeProbeService& probe, ServerNode node) {
    // The check sits here, after the caller has accepted its cooldown, so a node without a payload
    // ends quietly and no batch is started.
    if (!hasSealedPayload(node)) co_return;
    QCoro::Task<QList<std::optional<int>>> pinging = probe.pingBatch({node});
    co_await pinging;
}

}  // namespace

// Only references are stored, so the five services must outlive the controller. Settings and the
// first load wait for onInit.
NodesController::NodesController(ServerListController& serverList, NodeProbeService& probe,
                                 VpnConnectionController& vpn, LocalStorage& storage, UserController& user,
                                 QObject* parent)
    : LoadableController(parent),
      m_serverList(serverList),
      m_probe(probe),
      m_vpn(vpn),
      m_storage(storage),
      m_user(user) {}

void NodesController::setExpandedCountry(OptionalCountryCode country) {
    if (m_expandedCountry == country) return;
    // The argument is moved from here, so the signal has to carry the member.
    m_expandedCountry = std::move(country);
    emit expandedCountryChanged(m_expandedCountry);
}

void NodesController::setAutoSwitchValue(bool value) {
    if (m_autoSwitch == value) return;
    m_autoSwitch = value;
    emit autoSwitchChanged(value);
}

void NodesController::setSortByLatencyValue(bool value) {
    if (m_sortByLatency == value) return;
    m_sortByLatency = value;
    emit sortByLatencyChanged(value);
}

void NodesController::setPingingGroup(OptionalCountryCode country) {
    if (m_pingingGroup == country) return;
    m_pingingGroup = std::move(country);
    emit pingingGroupChanged(m_pingingGroup);
}

void NodesController::setStoppingGroupPing(bool stopping) {
    if (m_stoppingGroupPing == stopping) return;
    m_stoppingGroupPing = stopping;
    emit stoppingGroupPingChanged(stopping);
}

void NodesController::onInit() {
    // Auto switch counts as on until the user has stored a choice. The member starts as false, so
    // a first run also emits autoSwitchChanged.
    setAutoSwitchValue(m_storage.getBool(QString::fromLatin1(kAutoSwitchKey), true));
    setSortByLatencyValue(m_storage.getBool(QString::fromLatin1(kSortByLatencyKey), false));
    fireAndForget(refresh());
}

QCoro::Task<> NodesController::refresh() {
    // The loader captures the list and not this controller, so running it does not depend on the
    // controller's lifetime.
    ServerListController* list = &m_serverList;
    QCoro::Task<> loading = runLoad([list] { return list->ensureFresh(); });
    co_await loading;
}

QCoro::Task<> NodesController::storeSetting(const char* key, bool value) {
    QCoro::Task<> writing = m_storage.write(QString::fromLatin1(key), value);
    co_await writing;
}

QCoro::Task<> NodesController::setSortByLatency(bool value) {
    setSortByLatencyValue(value);
    QCoro::Task<> storing = storeSetting(kSortByLatencyKey, value);
    co_await storing;
}

QCoro::Task<> NodesController::setAutoSwitch(bool value) {
    setAutoSwitchValue(value);
    QCoro::Task<> storing = storeSetting(kAutoSwitchKey, value);
    co_await storing;
}

void NodesController::toggleCountry(const QString& country) {
    // With "JP" open, toggling "JP" closes it and toggling "US" opens "US" in its place. With
    // nothing open the comparison is false, so the country opens.
    setExpandedCountry(m_expandedCountry == country ? std::nullopt : OptionalCountryCode(country));
}

bool NodesController::canOptimizeCountry(const QString& country) const {
    for (const ServerNode& node : m_serverList.nodes())
        if (nodeCountryCode(node) == country && node.cdnProvider) return true;
    return false;
}

// A failed connection counts as idle, so probes stay available after an error. Every other status,
// connecting included, blocks them.
bool NodesController::isVpnIdle() const {
    const VpnStatus status = m_vpn.status();
    return status == VpnStatus::disconnected || status == VpnStatus::error;
}

// The VPN is checked first, so the subscription check and its dialog are not reached while a
// connection is up.
QCoro::Task<bool> NodesController::checkProbeBlocked() {
    if (!isVpnIdle()) {
        AppToast::info(appText(QStringLiteral("nodes.ping.blocked.connected")));
        co_return true;
    }
    QCoro::Task<bool> checking = checkSubscriptionBlocked(m_user);
    const bool blocked = co_await checking;
    co_return blocked;
}

bool NodesController::isCoolingDown(const RefreshCooldown& cooldown) const {
    return toastWhileCoolingDown(cooldown);
}

bool toastWhileCoolingDown(const RefreshCooldown& cooldown) {
    const std::chrono::milliseconds remaining = cooldown.remaining();
    // The callers may go on only when no time is left. A remainder of 12,700 ms is shown as 12
    // seconds.
    if (remaining.count() <= 0) return false;
    AppToast::info(appText(QStringLiteral("nodes.cooldown"),
                           {{QStringLiteral("seconds"), QString::number(remaining.count() / 1000)}}));
    return true;
}

void NodesController::renewCurrentPlan() {
    ::renewCurrentPlan(m_user);
}

// The cooldown is kept per node id, so pinging one node does not hold back another. A blocked or
// cooling ping returns before tryAccept and therefore does not extend the wait.
QCoro::Task<> NodesController::pingOneNode(ServerNode node) {
    QPointer<NodesController> self(this);
    QCoro::Task<bool> gate = checkProbeBlocked();
    // The gate may suspend for a dialog, during which the controller can go away. Its members may
    // be touched only after this test.
    if (co_await gate || !self) co_return;
    // The iterator into the hash stays valid because nothing suspends between the lookup and
    // tryAccept. Adding a wait in between would let another ping insert and rehash.
    auto cooldown = m_lastNodePing.find(node.id);
    if (cooldown == m_lastNodePing.end()) cooldown = m_lastNodePing.insert(node.id, RefreshCooldown(kNodePingCooldown));
    if (isCoolingDown(*cooldown)) co_return;
    // Accepted before the probe starts, so a second tap during the probe already meets the
    // cooldown.
    cooldown->tryAccept();
    QCoro::Task<> probing = probeNodeLatency(m_probe, std::move(node));
    co_await probing;
}

// Runs one batch over a snapshot of the country's nodes and publishes the country as pingingGroup
// for as long as it runs. stopGroupPing reaches the batch only through a flag that the batch asks
// for.
QCoro::Task<> NodesController::pingGroup(QString country) {
    QPointer<NodesController> self(this);
    QCoro::Task<bool> gate = checkProbeBlocked();
    if (co_await gate || !self) co_return;
    if (isCoolingDown(m_lastGroupPing)) co_return;
    m_lastGroupPing.tryAccept();
    const QList<ServerNode> nodes = nodesOf(m_serverList.nodes(), country, true);
    // A stop asked for in an earlier batch would otherwise end this one at once.
    m_stopGroupPingRequested = false;
    setStoppingGroupPing(false);
    setPingingGroup(country);
    // The failure is held until the group state has been cleared; thrown straight on, it would
    // leave the tab showing a ping that no longer runs.
    std::exception_ptr failure;
    try {
        // The callback tells the batch to stop. It also answers true once the controller is gone,
        // so a batch does not go on for a closed tab.
        QCoro::Task<> pinging = m_probe.pingNodes(nodes, NodeProbeService::kDefaultConcurrency,
                                                  [self] { return !self || self->m_stopGroupPingRequested; });
        co_await pinging;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        setPingingGroup(std::nullopt);
        setStoppingGroupPing(false);
    }
    if (failure) std::rethrow_exception(failure);
}

void NodesController::stopGroupPing() {
    // Without a running group there is nothing that would clear the stopping state again.
    if (!m_pingingGroup) return;
    // This only requests the stop. pingGroup clears the published state when the batch returns, so
    // the tab shows "stopping" until then.
    m_stopGroupPingRequested = true;
    setStoppingGroupPing(true);
}

// No member is used after the question, so no guard on the controller is needed; the node is a
// parameter by value and lives in the coroutine.
QCoro::Task<> NodesController::confirmSpeedTest(ServerNode node) {
    if (!isVpnIdle()) {
        AppToast::info(appText(QStringLiteral("nodes.speedtest.blocked.connected")));
        co_return;
    }
    auto* speedTests = ServiceRegistry::instance().find<NodeSpeedTestService>();
    if (!speedTests) {
        AppLog::debug(QStringLiteral("[nodes] speed test skipped: no speed-test service"));
        co_return;
    }
    // Tested before the question so that the user is not asked about a test that cannot start. One
    // that starts while the question is open is caught by testNode, which then answers with
    // nothing.
    if (speedTests->inFlight()) {
        AppToast::info(appText(QStringLiteral("nodes.speedtest.busy")));
        co_return;
    }
    QCoro::Task<bool> asking =
        ConnectionUi::askQuestion(appText(QStringLiteral("nodes.speedtest")),
                                  appText(QStringLiteral("nodes.speedtest.confirm"),
                                          {{QStringLiteral("mb"), QString::fromLatin1(kSpeedTestMegabytes)}}),
                                  std::nullopt);
    if (!co_await asking) co_return;
    // The service may have been removed while the question was open, so the earlier pointer must
    // not be used again.
    speedTests = ServiceRegistry::instance().find<NodeSpeedTestService>();
    if (!speedTests) co_return;
    QCoro::Task<std::optional<SpeedTestResult>> testing = speedTests->testNode(std::move(node));
    co_await testing;
}

// Gate, network stack, optimiser run and injection follow in this order. The stack decides which
// address families are considered, so it is settled before the run. Without a stack service the
// run goes ahead with an unknown stack.
QCoro::Task<> NodesController::optimizeCountry(QString country) {
    QPointer<NodesController> self(this);
    QCoro::Task<bool> gate = checkProbeBlocked();
    if (co_await gate || !self) co_return;
    ServiceRegistry& registry = ServiceRegistry::instance();
    NetworkStack stack = NetworkStack::unknown;
    if (auto* stacks = registry.find<NetworkStackService>()) {
        stack = stacks->stack();
        // Only an unknown stack costs a probe; a known one is used as it is.
        if (stack == NetworkStack::unknown) {
            QCoro::Task<NetworkStack> probing = stacks->probe();
            stack = co_await probing;
            if (!self) co_return;
        }
    }
    AppLog::debug("[nodes] optimize start: country=" + country + " localStack=" + enumValueName(stack));
    auto* optimiser = registry.find<CdnOptimizerService>();
    if (!optimiser) {
        AppLog::debug(QStringLiteral("[nodes] optimize skipped: no CDN optimiser"));
        co_return;
    }
    QPointer<CdnOptimizerService> guarded(optimiser);
    QCoro::Task<> optimizing = optimiser->optimize(country, nodesOf(m_serverList.nodes(), country, false), stack);
    co_await optimizing;
    // The optimiser can disappear during its own run just as the controller can, so both are
    // tested before its progress is read.
    if (!self || !guarded) co_return;
    const CdnTestPhase phase = guarded->progress().phase;
    AppLog::debug("[nodes] optimize finished: phase=" + enumText(phase) + " country=" + country);
    // A run that ended in another phase leaves the node list as it was.
    if (phase != CdnTestPhase::done) co_return;
    const std::optional<CdnOptimizationResult> result = guarded->resultFor(country);
    if (!result) co_return;
    m_serverList.injectOptimizedNode(*result);
    AppLog::debug("[nodes] injected, all.length=" + QString::number(m_serverList.nodes().size()));
}

// The selection is changed before the reconnect, because the connect reads it. The order of the
// waits also sets what the user sees: the toast, a short pause, the home tab, then the outcome.
QCoro::Task<> NodesController::switchToNode(ServerNode node) {
    QPointer<NodesController> self(this);
    const OptionalServerNode& selected = m_serverList.selectedNode();
    // The reference into the list controller is used only before the first wait, since the
    // selection may change later.
    if (selected && selected->id == node.id) co_return;
    m_serverList.selectNode(node);
    const VpnStatus status = m_vpn.status();
    // Without a live connection the stored selection is enough; the next connect picks it up.
    if (status != VpnStatus::connected && status != VpnStatus::connecting) co_return;
    // Built before the waits and kept in the coroutine, so both toasts name the same node.
    const TranslationParams name{{QStringLiteral("name"), node.name}};
    AppToast::info(appText(QStringLiteral("nodes.switching"), name));
    co_await TimerService::instance().sleepFor(kSwitchPause);
    if (!self) co_return;
    switchMainTab(MainShellInterface::kHomeTab);
    QCoro::Task<> reconnecting = m_vpn.reconnectIfActive();
    co_await reconnecting;
    if (!self) co_return;
    // The toast tells of the new connection: it waits for it to come up.
    QCoro::Task<VpnStatus> watching = m_vpn.waitForConnectOutcome(VpnConnectionController::kFallbackWatch);
    const VpnStatus outcome = co_await watching;
    if (!self || outcome != VpnStatus::connected) co_return;
    AppToast::success(appText(QStringLiteral("nodes.switched"), name));
}

void addNodesRouteDependencies(RouteScope& scope) {
    scope.addLazy<NodesController>(
        [] {
            // The services are looked up when the controller is made, not when the route is
            // registered, so they need to be registered only by its first lookup.
            ServiceRegistry& registry = ServiceRegistry::instance();
            return std::make_shared<NodesController>(
                registry.get<ServerListController>(), registry.get<NodeProbeService>(),
                registry.get<VpnConnectionController>(), registry.get<LocalStorage>(), registry.get<UserController>());
        },
        true);
}

#include "moc_nodes_controller.cpp"
