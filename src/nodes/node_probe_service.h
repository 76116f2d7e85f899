#pragma once

#include "nodes/node_probe_interface.h"
#include "nodes/server_node.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>
#include <memory>
#include <optional>

class CoreConfigService;
class ServerListController;

using PingingNodeIds = QSet<qint64>;

// Latency probes through the native core ("ping.run" on "vesk/vpn"): each
// node becomes a temporary outbound carrying its sealed payload unopened;
// the results land in the latency table and the failed set of the server
// list. Runs of many nodes go through a few parallel workers, one node per
// native call, so latencies appear one by one.
class NodeProbeService : public QObject, public NodeProbeInterface {
    Q_OBJECT
    // Ids of the nodes inside a running batch.
    Q_PROPERTY(PingingNodeIds pinging READ pinging NOTIFY pingingChanged)

public:
    static constexpr int kDefaultConcurrency = 3;
    static constexpr int kRounds = 2;

    NodeProbeService(ServerListController& serverList, CoreConfigService& coreConfig, QObject* parent = nullptr);

    const PingingNodeIds& pinging() const { return m_pinging; }

    // Pings every node that has a sealed payload; completes when every worker has ended.
    QCoro::Task<> pingNodes(QList<ServerNode> nodes, int concurrency, std::function<bool()> shouldStop,
                            std::function<void(int done, int total)> onProgress = {});
    QCoro::Task<> pingNodes(QList<ServerNode> nodes, int concurrency) override {
        return pingNodes(std::move(nodes), concurrency, {}, {});
    }
    QCoro::Task<> pingNodes(QList<ServerNode> nodes) { return pingNodes(std::move(nodes), kDefaultConcurrency); }
    // One native call for the given nodes: a latency or none per node, in order.
    QCoro::Task<QList<std::optional<int>>> pingBatch(QList<ServerNode> nodes) override;
    static WireJson pingOutbound(const ServerNode& node);
    // The minimal core configuration the probes run under, as JSON text; ""
    // when the base configuration gives none.
    QString pingBaseConfig() const;

signals:
    void pingingChanged();

private:
    struct PingRun;
    QCoro::Task<> pingWorker(std::shared_ptr<PingRun> run);

    ServerListController& m_serverList;
    CoreConfigService& m_coreConfig;
    PingingNodeIds m_pinging;
};
