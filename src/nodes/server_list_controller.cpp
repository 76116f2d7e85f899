/*
 * Holds the node list, the selected node and the probe tables, and keeps them consistent across
 * refreshes, stack changes and session resets. A refresh goes from ensureFresh or refreshNodes
 * through fetchNodes, which gets a key id, fetches with retries, merges the optimised variants,
 * publishes the list and then restores the selection from storage. Each load remembers the
 * generation it started in; reset raises it, so an answer from an earlier session is dropped.
 * Forced switches that arrive during a hold are stored and applied later.
 */
#include "nodes/server_list_controller.h"

#include "api/endpoint_recovery_interface.h"
#include "api/seal_key_service_interface.h"
#include "api/session_service_interface.h"
#include "api/transport_error.h"
#include "api/vpn_connection_interface.h"
#include "core/app_log.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "core/region_service_interface.h"
#include "core/timer_service.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_repository.h"
#include "nodes/optimized_nodes.h"
#include "support/node_fetch_failure_reporter.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Waits after the first and second failed attempt; the third is followed by
// an endpoint recovery, the fourth fails the load.
constexpr std::array<std::chrono::milliseconds, 2> kRetryWaits{std::chrono::milliseconds(800),
                                                               std::chrono::milliseconds(2000)};
// Retries after the first attempt, so a load makes at most four. kRetryWaits needs kMaxRetries − 1
// entries, because the last retry follows a recovery instead of a wait.
constexpr int kMaxRetries = 3;
// The range of representable times, in epoch milliseconds.
constexpr qint64 kLatestRepresentableMs = 8'640'000'000'000'000;

std::optional<qint64> parseInteger(QStringView text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Takes the task by value, so the coroutine owns it until it ends. Used for refreshes started
// without a caller that could handle the error.
QCoro::Task<> ignoringFailure(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
        // Logged where it failed.
    }
}

}  // namespace

ServerListController::ServerListController(NodeRepository& repository, LocalStorage& storage,
                                           SealKeyServiceInterface* sealKeys, NetworkStackService& networkStack,
                                           RegionServiceInterface* region, QObject* parent)
    : QObject(parent),
      m_repository(repository),
      m_storage(storage),
      m_sealKeys(sealKeys),
      m_networkStack(networkStack),
      m_region(region) {}

ServerListController::~ServerListController() = default;

void ServerListController::onInit() {
    // Which variants are listed depends on the local stack, so each change of it rebuilds them
    // without a new fetch.
    m_stackListener = connect(&m_networkStack, &NetworkStackService::stackChanged, this,
                              [this](NetworkStack) { reinjectOptimizedNodes(); });
}

void ServerListController::onClose() {
    disconnect(m_stackListener);
}

SealKeyServiceInterface* ServerListController::sealKeys() const {
    // A service given to the constructor wins. Otherwise the registry is asked on each call, so a
    // service registered later is still found.
    return m_sealKeys ? m_sealKeys : ServiceRegistry::instance().find<SealKeyServiceInterface>();
}

RegionServiceInterface* ServerListController::region() const {
    return m_region ? m_region : ServiceRegistry::instance().find<RegionServiceInterface>();
}

// Empty both without a service and without a key; fetchNodes treats the two alike.
QString ServerListController::currentKeyId() const {
    const SealKeyServiceInterface* keys = sealKeys();
    return keys ? keys->keyId().value_or(QString()) : QString();
}

std::optional<QString> ServerListController::currentCountry() const {
    const RegionServiceInterface* service = region();
    return service ? service->currentCountry() : std::nullopt;
}

// ---- refreshes ----

QCoro::Task<> ServerListController::ensureFresh() {
    const auto now = Clock::instance().monotonic();
    // Joins a refresh only while it is unfinished and younger than kJoinWindow. An older one may
    // be stuck, so a new load is started beside it.
    if (m_refresh && !m_refresh->isDone() && m_refreshStartedAt && now - *m_refreshStartedAt < kJoinWindow)
        return m_refresh->wait();
    return refreshNodes();
}

// This is not a coroutine: the load is started and m_refresh is set before it returns, so an
// ensureFresh that follows can join even if nobody has awaited the result yet.
QCoro::Task<> ServerListController::refreshNodes() {
    // Nothing runs between this read and the start of fetchNodes, so the load and its watcher
    // share one generation.
    const qint64 generation = m_generation;
    m_refreshStartedAt = Clock::instance().monotonic();
    SharedTask<> load(fetchNodes());
    SharedTask<> refresh(runRefresh(generation, load));
    m_refresh.emplace(refresh);
    return refresh.wait();
}

// Watches the load and gives up after kHardLimit. The limit ends only the waiting: the load itself
// goes on and can still publish its list if it answers late in the same session.
QCoro::Task<> ServerListController::runRefresh(qint64 generation, SharedTask<> load) {
    QPointer<ServerListController> self(this);
    bool wedged = false;
    try {
        QCoro::Task<> limited = load.waitFor(kHardLimit);
        co_await limited;
    } catch (const TimeoutError&) {
        // The load's own time-out passes through; only the limit wedges.
        if (load.isDone()) throw;
        wedged = true;
    }
    if (!wedged) co_return;
    AppLog::error(QStringLiteral("node refresh wedged, hard timeout after 120s"));
    // A later session has its own loading state, which an old refresh must not touch.
    if (self && self->m_generation == generation) self->setLoading(false);
    throw TimeoutError(std::chrono::duration_cast<std::chrono::milliseconds>(kHardLimit), "node refresh wedged");
}

// One complete load. Errors are collected and not thrown at once, so that the loading flag, the
// failure count and the report are settled before the error reaches the waiting callers.
QCoro::Task<> ServerListController::fetchNodes() {
    QPointer<ServerListController> self(this);
    const qint64 generation = m_generation;
    setLoading(true);
    std::exception_ptr failure;
    try {
        QString keyId = currentKeyId();
        // Without a key id the service is asked to get one, and the id is then read again. If it
        // is still empty, the load fails but leaves a retry that runs when the key is ready.
        if (keyId.isEmpty()) {
            if (SealKeyServiceInterface* keys = sealKeys()) {
                QCoro::Task<> ensuring = keys->ensureKeyId();
                co_await ensuring;
                if (!self) co_return;
            }
            keyId = currentKeyId();
        }
        if (keyId.isEmpty()) {
            scheduleNoSealKeyRetry();
            throw StateError("no_seal_key");
        }
        QCoro::Task<NodeListResponse> fetching = fetchWithRetry(generation, keyId);
        NodeListResponse response = co_await fetching;
        // The session changed during the fetch: the list is dropped and the callers finish without
        // an error. The loading flag is left alone, since reset has already cleared it and a newer
        // load may have set it again.
        if (!self || m_generation != generation) co_return;
        QList<ServerNode> fresh = std::move(response.nodes);
        // The variants are merged before publication, so listeners see one complete list.
        // Published first, the list would briefly lack a selected variant.
        if (auto* optimiser = ServiceRegistry::instance().find<CdnOptimizerService>()) {
            optimiser->validateResults(fresh);
            mergeOptimizedNodes(fresh, *optimiser);
        }
        publishNodes(std::move(fresh));
        setStackFallback(response.stackFallback);
        // Must follow publishNodes, because the stored id is looked up in m_nodes.
        restoreSelection();
        m_consecutiveFailures = 0;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    // A failure from an earlier session is still logged and rethrown, but it neither counts nor
    // gets reported.
    const bool current = m_generation == generation;
    if (current) setLoading(false);
    if (!failure) co_return;
    AppLog::warn("server fetch fail: " + exceptionText(failure), failure);
    if (current) {
        ++m_consecutiveFailures;
        // With no nodes to show, the first failure is reported. With an older list still in place,
        // a report waits for kReportAfterFailures failures in a row. The count then restarts, so a
        // lasting outage is not reported on each refresh.
        if (m_nodes.isEmpty() || m_consecutiveFailures >= kReportAfterFailures) {
            m_consecutiveFailures = 0;
            reportNodeFetchFailure(failure);
        }
    }
    std::rethrow_exception(failure);
}

// Repeats only transient transport errors; any other error leaves at once. The stack and the
// country are read again for each attempt, while the key id stays the one passed in.
QCoro::Task<NodeListResponse> ServerListController::fetchWithRetry(qint64 generation, QString keyId) {
    QPointer<ServerListController> self(this);
    for (int retries = 0;; ++retries) {
        // The error is kept outside the handler because C++ does not allow co_await inside a catch
        // block.
        std::exception_ptr error;
        try {
            QCoro::Task<NodeListResponse> fetching =
                m_repository.fetchNodes(clientStackText(m_networkStack.stack()), keyId, currentCountry());
            NodeListResponse response = co_await fetching;
            co_return response;
        } catch (const TransportError& transport) {
            if (!isTransientError(transport)) throw;
            error = std::current_exception();
        }
        if (!self || retries >= kMaxRetries) std::rethrow_exception(error);
        // Here retries is 2: three attempts have failed, after waits of 800 and 2000 ms. Recovery
        // takes the place of a third wait, and one last attempt follows.
        if (retries == kMaxRetries - 1) {
            if (auto* recovery = ServiceRegistry::instance().find<EndpointRecoveryInterface>()) {
                QCoro::Task<> recovering = recovery->recover();
                co_await recovering;
            }
        } else {
            QCoro::Task<> waiting = TimerService::instance().sleepFor(kRetryWaits[static_cast<std::size_t>(retries)]);
            co_await waiting;
        }
        // The session was cleared during the wait: no further attempt.
        if (!self || m_generation != generation) std::rethrow_exception(error);
    }
}

void ServerListController::scheduleNoSealKeyRetry() {
    // Several loads can fail for want of a key; only one callback is registered for them.
    if (m_noSealKeyRetryScheduled) return;
    m_noSealKeyRetryScheduled = true;
    SealKeyServiceInterface* keys = sealKeys();
    if (!keys) return;
    QPointer<ServerListController> self(this);
    // The callback can run after the controller is gone, so it holds a QPointer and not a bare
    // pointer.
    keys->whenKeyReady([self] {
        if (self) fireAndForget(ignoringFailure(self->reloadNodesWhenSignedIn()));
    });
}

QCoro::Task<> ServerListController::reloadNodesWhenSignedIn() {
    // The key may become ready after a sign-out. Without a session service the reload goes ahead.
    if (const auto* session = ServiceRegistry::instance().find<SessionServiceInterface>();
        session && !session->isSignedIn())
        co_return;
    QCoro::Task<> refreshing = ensureFresh();
    co_await refreshing;
}

QCoro::Task<bool> ServerListController::refreshIfNodesVersionChanged(std::optional<QString> version) {
    if (!version || version->isEmpty()) co_return false;
    // A known version still triggers a load when the list is empty, since there is nothing to show
    // for it.
    if (version == m_lastNodesVersion && !m_nodes.isEmpty()) co_return false;
    QPointer<ServerListController> self(this);
    QCoro::Task<> refreshing = ensureFresh();
    co_await refreshing;
    // Reached only when the refresh did not throw. After a failure the old version stays, so the
    // same version is tried again.
    if (self) m_lastNodesVersion = version;
    co_return true;
}

// Refreshes without comparing versions. As above, the version is remembered only once the refresh
// has succeeded.
QCoro::Task<> ServerListController::refreshAndRemember(std::optional<QString> version) {
    QPointer<ServerListController> self(this);
    QCoro::Task<> refreshing = ensureFresh();
    co_await refreshing;
    if (self) m_lastNodesVersion = std::move(version);
}

// ---- publication and selection ----

void ServerListController::publishNodes(QList<ServerNode> nodes) {
    m_nodes = std::move(nodes);
    emit nodesChanged();
}

void ServerListController::setSelectedNode(OptionalServerNode node) {
    // Only a repeated "none" is silent. Setting a node with the same id still signals, because its
    // name or address may differ.
    if (!node && !m_selectedNode) return;
    m_selectedNode = std::move(node);
    emit selectedNodeChanged();
}

void ServerListController::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged(m_loading);
}

void ServerListController::setStackFallback(bool stackFallback) {
    if (m_stackFallback == stackFallback) return;
    m_stackFallback = stackFallback;
    emit stackFallbackChanged(m_stackFallback);
}

void ServerListController::storeSelectedId(qint64 id) {
    fireAndForget(m_storage.write(QString::fromLatin1(kSelectedKey), id));
}

bool ServerListController::recentlyPurchased() const {
    if (!m_lastPurchaseAtMs) return false;
    const qint64 age = Clock::instance().epochMs() - *m_lastPurchaseAtMs;
    // True for the 120 seconds after the purchase. A negative age, as after the clock was set
    // back, does not count as recent.
    return age >= 0 && age < 120'000;
}

bool ServerListController::isVpnBusy() const {
    const auto* vpn = ServiceRegistry::instance().find<VpnConnectionInterface>();
    if (!vpn) return false;
    const VpnStatus status = vpn->status();
    return status == VpnStatus::connected || status == VpnStatus::connecting;
}

// Matches the selection to a newly published list. When idle it takes the stored node, or the
// first one if that is not listed, and then a waiting forced switch. While a connection is up or
// coming up, the selected node is kept.
void ServerListController::restoreSelection() {
    const bool busy = isVpnBusy() && m_selectedNode.has_value();
    if (m_nodes.isEmpty()) {
        if (!busy) setSelectedNode(std::nullopt);
        return;
    }
    // The default stands for "nothing stored". A stored −1 skips the lookup and is handled like a
    // node that is not listed.
    const qint64 id = m_storage.getInt(QString::fromLatin1(kSelectedKey), -2);
    const ServerNode* stored = id == -1 ? nullptr : findNodeById(m_nodes, id);
    if (!stored) {
        // The running session keeps its node, even when it left the list.
        if (busy) return;
        // The stored id stays, so the stored node is chosen again once it is back.
        setSelectedNode(m_nodes.first());
    } else {
        if (busy) {
            // The running node is replaced by its newly listed copy, so changed details arrive
            // without a change of node.
            if (m_selectedNode->id == stored->id) setSelectedNode(*stored);
            return;
        }
        setSelectedNode(*stored);
    }
    // Comes last, so that a waiting forced switch overrides the restored choice.
    if (!m_holdForcedSwitches) applyDeferredSwitch();
}

void ServerListController::selectNode(const ServerNode& node, bool clearDeferred) {
    // An explicit choice cancels a forced switch still in store; otherwise that switch would later
    // replace what was just chosen.
    if (clearDeferred) clearDeferredSwitch();
    setSelectedNode(node);
    storeSelectedId(node.id);
}

// Returns true when the node was selected now and false when the switch was only stored. The
// caller can tell from this whether the selection has already changed.
bool ServerListController::forceSelect(const ServerNode& node) {
    if (!m_holdForcedSwitches) {
        selectNode(node);
        return true;
    }
    deferForcedSwitch(node.id);
    return false;
}

// Releasing the hold is what applies a switch stored meanwhile. Setting the same value again does
// nothing.
void ServerListController::setHold(bool hold) {
    if (m_holdForcedSwitches == hold) return;
    m_holdForcedSwitches = hold;
    if (!hold) applyDeferredSwitch();
}

void ServerListController::deferForcedSwitch(qint64 id) {
    const qint64 nowMs = Clock::instance().epochMicros() / 1000;
    // Stored as "id:milliseconds", for example "42:1700000000000". There is one slot, so a newer
    // forced switch replaces an older one.
    fireAndForget(
        m_storage.write(QString::fromLatin1(kDeferredKey), QString::number(id) + ":" + QString::number(nowMs)));
}

// Gives the stored id, or nothing when the entry is malformed or too old. Both parts must be whole
// numbers, and negative ids of variants pass as well.
std::optional<qint64> ServerListController::readDeferredSwitch() {
    const WireJson stored = m_storage.read(QString::fromLatin1(kDeferredKey), LocalStorage::ValueType::text);
    if (!stored.is_string()) return std::nullopt;
    const QString text = stored.get<QString>();
    const qsizetype colon = text.indexOf(u':');
    // Rejects a text without a colon as well as one with nothing before it.
    if (colon <= 0) return std::nullopt;
    const std::optional<qint64> id = parseInteger(QStringView(text).left(colon));
    const std::optional<qint64> atMs = parseInteger(QStringView(text).mid(colon + 1));
    // The bound keeps the multiplication below within 64 bits: 8.64e15 ms become 8.64e18 µs, under
    // the limit of about 9.22e18.
    if (!id || !atMs || std::llabs(*atMs) > kLatestRepresentableMs) return std::nullopt;
    const qint64 ageMicros = Clock::instance().epochMicros() - *atMs * 1000;
    const qint64 lifetimeMicros = std::chrono::duration_cast<std::chrono::microseconds>(kDeferredLifetime).count();
    // The absolute value also drops a stamp too far in the future, which a changed clock can leave
    // behind.
    if (std::llabs(ageMicros) > lifetimeMicros) return std::nullopt;
    return id;
}

void ServerListController::applyDeferredSwitch() {
    const QString key = QString::fromLatin1(kDeferredKey);
    if (!m_storage.contains(key)) return;
    const std::optional<qint64> id = readDeferredSwitch();
    // Removed before the outcome is known: an entry gets one chance, and one that is expired or
    // names a missing node does not come back at the next refresh.
    fireAndForget(m_storage.remove(key));
    if (!id) {
        AppLog::info(QStringLiteral("deferred force switch → expired, dropping"));
        return;
    }
    const ServerNode* node = findNodeById(m_nodes, *id);
    if (!node) {
        AppLog::info("deferred force switch → node " + QString::number(*id) + " gone, dropping");
        return;
    }
    AppLog::info("deferred force switch → applying node " + QString::number(*id));
    setSelectedNode(*node);
    storeSelectedId(node->id);
}

void ServerListController::clearDeferredSwitch() {
    const QString key = QString::fromLatin1(kDeferredKey);
    if (m_storage.contains(key)) fireAndForget(m_storage.remove(key));
}

// ---- groups ----

int ServerListController::probeRank(const ServerNode& node) const {
    if (m_latencies.contains(node.id)) return 0;
    return m_failed.contains(node.id) ? 2 : 1;
}

NodeGroups ServerListController::groupByCountry(bool sort) const {
    NodeGroups groups;
    // Maps each code to an index into groups. An index stays right when append moves the groups in
    // memory, which a pointer would not.
    QHash<QString, qsizetype> positions;
    for (const ServerNode& node : m_nodes) {
        const QString code = nodeCountryCode(node);
        auto found = positions.constFind(code);
        if (found == positions.constEnd()) {
            found = positions.insert(code, groups.size());
            groups.append({code, {}});
        }
        groups[*found].second.append(node);
    }
    if (!sort) return groups;
    // Sorts within each country only; the countries keep the order of their first node. With A at
    // 80 ms, B failed, C untested and D at 40 ms, the order becomes D, A, C, B.
    for (auto& group : groups) {
        std::stable_sort(group.second.begin(), group.second.end(), [this](const ServerNode& a, const ServerNode& b) {
            const int rankA = probeRank(a);
            const int rankB = probeRank(b);
            if (rankA != rankB) return rankA < rankB;
            if (rankA == 0) return m_latencies.value(a.id) < m_latencies.value(b.id);
            // Nodes of equal rank without a latency compare as equal, and the stable sort leaves
            // them in list order.
            return false;
        });
    }
    return groups;
}

// ---- optimised variants ----

void ServerListController::mergeOptimizedNodes(QList<ServerNode>& nodes, const CdnOptimizerService& optimiser) const {
    const CdnResults& results = optimiser.results();
    AppLog::debug("[server] mergeOptimized: " + QString::number(results.size()) + " optimized node(s) to merge");
    for (const auto& [key, result] : results) {
        const QList<ServerNode> variants = buildOptimizedNodes(result, nodes, m_networkStack.stack());
        if (variants.isEmpty()) {
            AppLog::debug("[server] skip optimized " + result.country + ": no family passes stack/source gates");
            continue;
        }
        insertOptimizedNodes(nodes, variants, result.country);
        for (const ServerNode& variant : variants)
            AppLog::debug(describeOptimizedNode(QStringLiteral("[server] merged optimized: "), variant));
    }
}

// Rebuilds the variants inside the current list after a stack change, then repairs the selection
// if its node has vanished.
void ServerListController::reinjectOptimizedNodes() {
    const auto* optimiser = ServiceRegistry::instance().find<CdnOptimizerService>();
    // With no list there are no sources to build from; the next load merges the variants itself.
    if (!optimiser || m_nodes.isEmpty()) return;
    const qsizetype before = m_nodes.size();
    // Negative ids belong to variants alone, so this removes them and keeps the nodes of the
    // service.
    m_nodes.removeIf([](const ServerNode& node) { return node.id < 0; });
    if (m_nodes.size() != before) emit nodesChanged();
    for (const auto& [key, result] : optimiser->results()) {
        const QList<ServerNode> variants = buildOptimizedNodes(result, m_nodes, m_networkStack.stack());
        if (variants.isEmpty()) continue;
        insertOptimizedNodes(m_nodes, variants, result.country);
        emit nodesChanged();
        for (const ServerNode& variant : variants)
            AppLog::debug(describeOptimizedNode(QStringLiteral("[server] reinjected optimized: "), variant));
    }

    if (!m_selectedNode) return;
    // A variant built again keeps its id but may carry another name or
    // address: the selection follows the listed one (the stored id is the same).
    if (const ServerNode* listed = findNodeById(m_nodes, m_selectedNode->id)) {
        // A node of the service was not rebuilt, so its selection needs no update.
        if (listed->id < 0) setSelectedNode(*listed);
        return;
    }
    // A running session keeps its node even though the new stack no longer lists it.
    if (isVpnBusy()) return;
    const ServerNode lost = *m_selectedNode;
    const QString country = nodeCountryCode(lost);
    const auto firstWhere = [this](auto&& matches) -> const ServerNode* {
        for (const ServerNode& node : m_nodes)
            if (matches(node)) return &node;
        return nullptr;
    };
    // The replacement stays as close to the lost node as possible: another variant of its country,
    // then its source node, then a node of the country with a sealed payload, and last the first
    // of the list.
    const ServerNode* replacement =
        firstWhere([&](const ServerNode& n) { return n.id < 0 && nodeCountryCode(n) == country; });
    if (!replacement && lost.sourceNodeId)
        replacement =
            firstWhere([&](const ServerNode& n) { return n.id == *lost.sourceNodeId && hasSealedPayload(n); });
    if (!replacement)
        replacement =
            firstWhere([&](const ServerNode& n) { return nodeCountryCode(n) == country && hasSealedPayload(n); });
    if (!replacement && !m_nodes.isEmpty()) replacement = &m_nodes.first();
    // The stored id is not rewritten, so a later restoreSelection can choose the lost variant
    // again once it is listed.
    setSelectedNode(replacement ? OptionalServerNode(*replacement) : std::nullopt);
}

// Replaces a country's variants with those of a new result. It edits a copy and publishes it once,
// so listeners do not see the list between removal and insertion.
void ServerListController::injectOptimizedNode(const CdnOptimizationResult& result) {
    const qint64 v4Id = optimizedNodeId(result.country, false);
    const qint64 v6Id = optimizedNodeId(result.country, true);
    QList<ServerNode> nodes = m_nodes;
    // Both families go, even when the new result covers only one; an older address of the other
    // family would otherwise remain.
    nodes.removeIf([&](const ServerNode& node) { return node.id == v4Id || node.id == v6Id; });
    const QList<ServerNode> variants = buildOptimizedNodes(result, nodes, m_networkStack.stack());
    if (variants.isEmpty()) {
        AppLog::debug("[server] injectOptimized " + result.country + ": no family passes stack/source gates");
        // No new variant came of it, but old ones may have been removed, and only then is there
        // something to publish.
        if (nodes.size() != m_nodes.size()) publishNodes(std::move(nodes));
        return;
    }
    insertOptimizedNodes(nodes, variants, result.country);
    publishNodes(std::move(nodes));
    for (const ServerNode& variant : variants)
        AppLog::debug(describeOptimizedNode(QStringLiteral("[server] injected optimized: "), variant));
    // The connect reads the selection: a selected variant takes its new address.
    if (!m_selectedNode || (m_selectedNode->id != v4Id && m_selectedNode->id != v6Id)) return;
    if (const ServerNode* listed = findNodeById(m_nodes, m_selectedNode->id)) setSelectedNode(*listed);
}

// ---- probe tables ----

void ServerListController::recordLatency(qint64 nodeId, int latencyMs) {
    m_latencies.insert(nodeId, latencyMs);
    emit latenciesChanged();
    if (m_failed.remove(nodeId)) emit failedChanged();
}

void ServerListController::recordProbeFailure(qint64 nodeId) {
    if (m_latencies.remove(nodeId)) emit latenciesChanged();
    if (!m_failed.contains(nodeId)) {
        m_failed.insert(nodeId);
        emit failedChanged();
    }
}

void ServerListController::removeLatency(qint64 nodeId) {
    if (m_latencies.remove(nodeId)) emit latenciesChanged();
}

void ServerListController::clearFailed(const QList<qint64>& nodeIds) {
    bool changed = false;
    // remove stands on the left so that it runs for each id. With changed first, the short circuit
    // would skip the removals after the first hit.
    for (const qint64 id : nodeIds) changed = m_failed.remove(id) || changed;
    if (changed) emit failedChanged();
}

// ---- session reset ----

void ServerListController::reset() {
    // Raised first, so that a load still under way finds itself outdated when its answer comes.
    ++m_generation;
    // Otherwise ensureFresh in the next session could join the previous session's load, whose
    // answer is dropped.
    m_refresh.reset();
    m_refreshStartedAt.reset();
    m_consecutiveFailures = 0;
    if (!m_nodes.isEmpty()) publishNodes({});
    if (!m_latencies.isEmpty()) {
        m_latencies.clear();
        emit latenciesChanged();
    }
    if (!m_failed.isEmpty()) {
        m_failed.clear();
        emit failedChanged();
    }
    setSelectedNode(std::nullopt);
    m_lastNodesVersion.reset();
    // An outdated load leaves the flag alone when it ends, so it has to be cleared here.
    setLoading(false);
    setStackFallback(false);
    fireAndForget(m_storage.remove(QString::fromLatin1(kSelectedKey)));
    fireAndForget(m_storage.remove(QString::fromLatin1(kDeferredKey)));
}

// Calls refreshNodes and not ensureFresh: a load already under way may have been answered before
// the update, and joining it could miss the change.
void handleNodesUpdatedEvent(const WireJson&) {
    if (auto* controller = ServiceRegistry::instance().find<ServerListController>())
        fireAndForget(ignoringFailure(controller->refreshNodes()));
}

void reportNodeFetchFailure(const std::exception_ptr& error) {
    try {
        if (auto* reporter = ServiceRegistry::instance().find<NodeFetchFailureReporter>())
            reporter->reportNodeFetchFailure(error);
    } catch (const std::exception& failure) {
        AppLog::warn(QStringLiteral("node fetch failure report failed"), failure);
    }
}

#include "moc_server_list_controller.cpp"
