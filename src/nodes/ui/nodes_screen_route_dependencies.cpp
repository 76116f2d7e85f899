/*
 * Makes the home screen's node card on request and registers its factory in a route scope. The
 * factory itself is made lazily; each call to it returns a new card, owned by the parent given.
 */
#include "nodes/ui/nodes_screen_route_dependencies.h"

#include "core/route_scope.h"
#include "nodes/ui/selected_node_card.h"

QWidget* NodesSelectedNodeCardFactory::createSelectedNodeCard(const std::optional<ServerNode>& node,
                                                              std::optional<int> latency, std::function<void()> onTap,
                                                              QWidget* parent) {
    return new SelectedNodeCard(node, latency, std::move(onTap), parent);
}

void addNodesScreenRouteDependencies(RouteScope& scope) {
    scope.addLazy<SelectedNodeCardFactory>([] { return std::make_shared<NodesSelectedNodeCardFactory>(); }, true);
}
