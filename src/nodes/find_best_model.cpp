/*
 * Carries the find-best sheet through its steps and measures the chosen nodes. pickCountry,
 * continueToMode and run check the phase before moving it on; run then hands the nodes to a
 * latency or speed pass, which writes progress and winner back into the model. The passes are
 * static coroutines holding a QPointer, because the model may be destroyed while they wait.
 * Cancelling only sets a flag, which the passes check and run turns into a request to close.
 */
#include "nodes/find_best_model.h"

#include "api/vpn_connection_interface.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/refresh_cooldown.h"
#include "core/service_registry.h"
#include "home/main_shell_interface.h"
#include "nodes/node_probe_service.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/nodes_controller.h"
#include "nodes/speed_format.h"

namespace {
// The starts of the last accepted runs, one per mode, for the whole run of
// the application (never stored).
RefreshCooldown& latencyRuns() {
    static RefreshCooldown cooldown(FindBestModel::kLatencyCooldown);
    return cooldown;
}

RefreshCooldown& speedRuns() {
    static RefreshCooldown cooldown(FindBestModel::kSpeedCooldown);
    return cooldown;
}

bool vpnIdle() {
    const auto* vpn = ServiceRegistry::instance().find<VpnConnectionInterface>();
    // With no VPN interface registered, runs stay possible.
    if (!vpn) return true;
    const VpnStatus status = vpn->status();
    return status == VpnStatus::disconnected || status == VpnStatus::error;
}
}  // namespace

FindBestModel::FindBestModel(ServerListController& serverList, NodeProbeService& probe,
                             NodeSpeedTestService& speedTests, QObject* parent)
    : QObject(parent), m_serverList(serverList), m_probe(probe), m_speedTests(speedTests) {}

void FindBestModel::resetCooldownsForTesting() {
    latencyRuns().reset();
    speedRuns().reset();
}

void FindBestModel::setPhase(FindBestPhase phase) {
    m_phase = phase;
    emit changed();
}

NodeGroups FindBestModel::groups() const {
    return m_serverList.groupByCountry(true);
}

void FindBestModel::pickCountry(const QString& country) {
    if (m_phase != FindBestPhase::pickCountry) return;
    m_countryNodes.clear();
    m_selectedIds.clear();
    for (const auto& [code, nodes] : groups()) {
        if (code != country) continue;
        for (const ServerNode& node : nodes)
            if (hasSealedPayload(node)) {
                m_countryNodes.append(node);
                m_selectedIds.insert(node.id);
            }
    }
    // A country without sealed nodes also leads to the node step, but continueToMode then refuses
    // the empty selection.
    setPhase(FindBestPhase::pickNodes);
}

void FindBestModel::toggleNode(qint64 id) {
    if (!m_selectedIds.remove(id)) m_selectedIds.insert(id);
    emit changed();
}

void FindBestModel::toggleAll() {
    // Must be read before the clear, since allSelected compares the sizes of the two collections.
    const bool all = allSelected();
    m_selectedIds.clear();
    if (!all)
        for (const ServerNode& node : std::as_const(m_countryNodes)) m_selectedIds.insert(node.id);
    emit changed();
}

void FindBestModel::continueToMode() {
    if (m_phase != FindBestPhase::pickNodes || m_selectedIds.isEmpty()) return;
    setPhase(FindBestPhase::pickMode);
}

void FindBestModel::setMode(FindBestMode mode) {
    m_mode = mode;
    emit changed();
}

QList<ServerNode> FindBestModel::selectedNodes() const {
    QList<ServerNode> nodes;
    // Walking the list instead of the set gives a fixed order, which decides ties between equally
    // good nodes.
    for (const ServerNode& node : m_countryNodes)
        if (m_selectedIds.contains(node.id)) nodes.append(node);
    return nodes;
}

QCoro::Task<> FindBestModel::run() {
    if (m_phase != FindBestPhase::pickMode || m_selectedIds.isEmpty()) co_return;
    QPointer<FindBestModel> self(this);
    // Comes before the cooldown is touched, so a refusal here does not use up a run.
    if (!vpnIdle()) {
        AppToast::info(appText(QStringLiteral("nodes.ping.blocked.connected")));
        co_return;
    }
    RefreshCooldown& runs = m_mode == FindBestMode::speed ? speedRuns() : latencyRuns();
    if (toastWhileCoolingDown(runs)) co_return;
    // A cancelled run counts as well.
    runs.tryAccept();
    // This copy fixes the nodes of the run, so m_total still fits if the selection changes
    // meanwhile.
    const QList<ServerNode> nodes = selectedNodes();
    m_done = 0;
    m_total = static_cast<int>(nodes.size());
    m_cancelRequested = false;
    m_stopping = false;
    m_winner.reset();
    m_winnerLatency.reset();
    m_winnerMbps.reset();
    setPhase(FindBestPhase::running);
    QCoro::Task<> measuring = m_mode == FindBestMode::speed ? runSpeedPass(self, nodes) : runLatencyPass(self, nodes);
    co_await measuring;
    // The model may have gone during the wait, so no member may be read before this check.
    if (!self) co_return;
    // A cancelled run never enters the result step; its phase stays at running while the sheet is
    // asked to close.
    if (!m_cancelRequested)
        setPhase(FindBestPhase::result);
    else
        emit closeRequested();
}

QCoro::Task<> FindBestModel::runLatencyPass(QPointer<FindBestModel> self, QList<ServerNode> nodes) {
    QCoro::Task<> pinging = self->m_probe.pingNodes(
        nodes, kLatencyConcurrency, [self] { return !self || self->m_cancelRequested; },
        [self](int done, int) {
            if (!self) return;
            self->m_done = done;
            emit self->changed();
        });
    co_await pinging;
    if (!self || self->m_cancelRequested) co_return;
    // The measured values are taken from the server list, not from the awaited task; a node
    // without an entry is passed over.
    const NodeLatencies& latencies = self->m_serverList.latencies();
    for (const ServerNode& node : nodes) {
        const auto found = latencies.constFind(node.id);
        if (found == latencies.constEnd()) continue;
        // Only a strictly smaller latency replaces the best: the earlier node wins a tie.
        if (!self->m_winnerLatency || *found < *self->m_winnerLatency) {
            self->m_winner = node;
            self->m_winnerLatency = *found;
        }
    }
}

QCoro::Task<> FindBestModel::runSpeedPass(QPointer<FindBestModel> self, QList<ServerNode> nodes) {
    std::optional<ServerNode> best;
    double bestMbps = 0;
    for (const ServerNode& node : nodes) {
        // Cancelling takes effect between nodes: the test under way is awaited first, and
        // returning here discards the best so far.
        if (self->m_cancelRequested) co_return;
        QCoro::Task<std::optional<SpeedTestResult>> testing = self->m_speedTests.testNode(node);
        const std::optional<SpeedTestResult> result = co_await testing;
        if (!self) co_return;
        // Counted before the result is judged, so skipped nodes advance the progress too.
        ++self->m_done;
        emit self->changed();
        // A refused test (another one runs) and a failed one count as skipped.
        if (!result || result->speedBps <= 0) continue;
        const double mbps = speedTestMbps(result->speedBps);
        // With 40, 55 and 55 Mbps the second node wins, as an equal speed does not replace the
        // best.
        if (!best || mbps > bestMbps) {
            best = node;
            bestMbps = mbps;
        }
    }
    // When no test succeeded the winner stays empty, and run still shows the result step.
    if (!best) co_return;
    self->m_winner = best;
    self->m_winnerMbps = bestMbps;
}

void FindBestModel::cancel() {
    if (m_phase != FindBestPhase::running) return;
    m_cancelRequested = true;
    m_stopping = true;
    emit changed();
}

void FindBestModel::switchToWinner() {
    if (!m_winner) return;
    m_serverList.selectNode(*m_winner);
    emit closeRequested();
    // The close request may end the sheet and this model with it, so nothing from here on uses a
    // member.
    if (auto* shell = ServiceRegistry::instance().find<MainShellInterface>())
        shell->switchTab(MainShellInterface::kHomeTab);
}
