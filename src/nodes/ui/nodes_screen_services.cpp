/*
 * Gathers what the nodes screens read. The list and the probe are plain pointers to objects the
 * controller hands out by reference; the other three are looked up in the registry and can be
 * null.
 */
#include "nodes/ui/nodes_screen_services.h"

#include "core/service_registry.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/nodes_controller.h"

NodesScreenServices NodesScreenServices::of(NodesController& controller) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    NodesScreenServices services;
    services.serverList = &controller.serverList();
    services.probe = &controller.probe();
    services.speedTests = registry.find<NodeSpeedTestService>();
    services.networkStack = registry.find<NetworkStackService>();
    services.optimiser = registry.find<CdnOptimizerService>();
    return services;
}
