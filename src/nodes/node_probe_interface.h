#pragma once

#include "nodes/server_node.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

// What the connect action needs of the node probes. The node probe service
// implements it and is registered under this type as well.
class NodeProbeInterface {
public:
    virtual ~NodeProbeInterface() = default;

    // Pings every node that has a sealed payload through `concurrency`
    // workers; the results land in the server list's latency table.
    virtual QCoro::Task<> pingNodes(QList<ServerNode> nodes, int concurrency) = 0;
    // One latency batch: a latency in milliseconds or none per node, in order.
    virtual QCoro::Task<QList<std::optional<int>>> pingBatch(QList<ServerNode> nodes) = 0;
};
