#pragma once

#include "account/per_user_service.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/wire_json.h"
#include "nodes/cdn_optimization_result.h"
#include "nodes/server_node.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

class CdnOptimizerService;
class LocalStorage;
class NetworkStackService;
class NodeRepository;
class RegionServiceInterface;
class SealKeyServiceInterface;

// Node id → last measured latency in milliseconds.
using NodeLatencies = QHash<qint64, int>;
using NodeIdSet = QSet<qint64>;
using OptionalServerNode = std::optional<ServerNode>;
// Country code → that country's nodes, in the order the countries first occur.
using NodeGroups = QList<std::pair<QString, QList<ServerNode>>>;

// The one owner of the node list and the selected node. Refreshes are
// single-flight within 30 s and cut off after 120 s; a load survives short
// network trouble with a fixed retry ladder that ends in an endpoint
// recovery; a session reset voids every load that started before it. The
// probes write the latency table and the failed set here.
class ServerListController : public QObject, public RegistryLifecycle, public PerUserService {
    Q_OBJECT
    Q_PROPERTY(QList<ServerNode> nodes READ nodes NOTIFY nodesChanged)
    Q_PROPERTY(OptionalServerNode selectedNode READ selectedNode NOTIFY selectedNodeChanged)
    Q_PROPERTY(NodeLatencies latencies READ latencies NOTIFY latenciesChanged)
    Q_PROPERTY(NodeIdSet failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool stackFallback READ stackFallback NOTIFY stackFallbackChanged)

public:
    static constexpr char kSelectedKey[] = "selected_server_id";
    static constexpr char kDeferredKey[] = "server.deferred_select_id";
    static constexpr std::chrono::seconds kJoinWindow{30};
    static constexpr std::chrono::seconds kHardLimit{120};
    static constexpr std::chrono::hours kDeferredLifetime{24};
    static constexpr int kReportAfterFailures = 3;

    // The seal-key and region services may be registered later: while one is
    // not given, it is looked up in the registry each time it is needed.
    ServerListController(NodeRepository& repository, LocalStorage& storage, SealKeyServiceInterface* sealKeys,
                         NetworkStackService& networkStack, RegionServiceInterface* region, QObject* parent = nullptr);
    ~ServerListController() override;

    const QList<ServerNode>& nodes() const { return m_nodes; }
    const OptionalServerNode& selectedNode() const { return m_selectedNode; }
    const NodeLatencies& latencies() const { return m_latencies; }
    const NodeIdSet& failed() const { return m_failed; }
    bool loading() const { return m_loading; }
    bool stackFallback() const { return m_stackFallback; }
    const std::optional<QString>& lastNodesVersion() const { return m_lastNodesVersion; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    bool holdForcedSwitches() const { return m_holdForcedSwitches; }
    // Raised only by the session reset: a change means another session.
    qint64 generation() const { return m_generation; }

    // Joins the refresh in flight when it started less than 30 s ago, else
    // starts one. Fails with the refresh's error.
    QCoro::Task<> ensureFresh();
    // A new refresh, never joined: one load under the 120 s limit.
    QCoro::Task<> refreshNodes();
    // One load: the seal-key id, the retry ladder, the publication.
    QCoro::Task<> fetchNodes();
    QCoro::Task<NodeListResponse> fetchWithRetry(qint64 generation, QString keyId);
    // Arranges, once per run, one reload for when the seal-key id arrives.
    void scheduleNoSealKeyRetry();
    // The reload that retry runs: nothing while signed out.
    QCoro::Task<> reloadNodesWhenSignedIn();

    void restoreSelection();
    void selectNode(const ServerNode& node, bool clearDeferred = true);
    // On when selected now, off when stored for later (switches on hold).
    bool forceSelect(const ServerNode& node);
    // While set, forced switches are stored; clearing it applies a stored one.
    void setHold(bool hold);
    NodeGroups groupByCountry(bool sort = true) const;
    QCoro::Task<bool> refreshIfNodesVersionChanged(std::optional<QString> version);
    QCoro::Task<> refreshAndRemember(std::optional<QString> version);
    // The VPN is connected or connecting.
    bool isVpnBusy() const;
    // The checkout sets it when an order completes (epoch milliseconds).
    void setLastPurchaseAt(std::optional<qint64> epochMs) { m_lastPurchaseAtMs = epochMs; }
    const std::optional<qint64>& lastPurchaseAt() const { return m_lastPurchaseAtMs; }
    // A purchase completed less than 120 s ago.
    bool recentlyPurchased() const;

    // The optimised variants (see optimized_nodes.h).
    void mergeOptimizedNodes(QList<ServerNode>& nodes, const CdnOptimizerService& optimiser) const;
    void reinjectOptimizedNodes();
    void injectOptimizedNode(const CdnOptimizationResult& result);

    // The probes' tables: one notification per change of either table.
    void recordLatency(qint64 nodeId, int latencyMs);
    void recordProbeFailure(qint64 nodeId);
    void removeLatency(qint64 nodeId);
    // One removal and one notification for the whole set.
    void clearFailed(const QList<qint64>& nodeIds);

    // The session reset: voids running loads and returns to the initial state.
    void reset() override;

    void onInit() override;
    void onClose() override;

signals:
    void nodesChanged();
    void selectedNodeChanged();
    void latenciesChanged();
    void failedChanged();
    void loadingChanged(bool loading);
    void stackFallbackChanged(bool stackFallback);

private:
    QCoro::Task<> runRefresh(qint64 generation, SharedTask<> load);
    SealKeyServiceInterface* sealKeys() const;
    RegionServiceInterface* region() const;
    QString currentKeyId() const;
    std::optional<QString> currentCountry() const;
    void publishNodes(QList<ServerNode> nodes);
    void setSelectedNode(OptionalServerNode node);
    void setLoading(bool loading);
    void setStackFallback(bool stackFallback);
    void storeSelectedId(qint64 id);
    void deferForcedSwitch(qint64 id);
    std::optional<qint64> readDeferredSwitch();
    void applyDeferredSwitch();
    void clearDeferredSwitch();
    int probeRank(const ServerNode& node) const;

    NodeRepository& m_repository;
    LocalStorage& m_storage;
    SealKeyServiceInterface* m_sealKeys;
    NetworkStackService& m_networkStack;
    RegionServiceInterface* m_region;
    QList<ServerNode> m_nodes;
    OptionalServerNode m_selectedNode;
    NodeLatencies m_latencies;
    NodeIdSet m_failed;
    bool m_loading = false;
    bool m_stackFallback = false;
    std::optional<QString> m_lastNodesVersion;
    std::optional<SharedTask<>> m_refresh;
    // Monotonic; none is the epoch.
    std::optional<std::chrono::milliseconds> m_refreshStartedAt;
    qint64 m_generation = 0;
    QMetaObject::Connection m_stackListener;
    int m_consecutiveFailures = 0;
    bool m_noSealKeyRetryScheduled = false;
    bool m_holdForcedSwitches = false;
    std::optional<qint64> m_lastPurchaseAtMs;
};

// The handler of the server event "nodes_updated": a new refresh, not awaited.
void handleNodesUpdatedEvent(const WireJson& event);
// Files the automatic report of a failed node load when the diagnostics
// service is registered; never fails.
void reportNodeFetchFailure(const std::exception_ptr& error);
