#pragma once

#include <QPointer>

class CdnOptimizerService;
class NetworkStackService;
class NodeProbeService;
class NodeSpeedTestService;
class NodesController;
class ServerListController;

// What the nodes screens read besides the nodes controller. The node list
// and the latency probe always exist; the speed tests, the stack probe and
// the CDN optimiser may be missing (their parts are then left out).
struct NodesScreenServices {
    ServerListController* serverList = nullptr;
    NodeProbeService* probe = nullptr;
    QPointer<NodeSpeedTestService> speedTests;
    QPointer<NetworkStackService> networkStack;
    QPointer<CdnOptimizerService> optimiser;

    // The controller's list and probe, the others from the registry.
    static NodesScreenServices of(NodesController& controller);
};
