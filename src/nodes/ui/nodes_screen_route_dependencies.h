#pragma once

#include "connection/ui/home_node_panel.h"

class RouteScope;

// The home node card of the nodes area, for the home screen's node panel.
class NodesSelectedNodeCardFactory final : public SelectedNodeCardFactory {
public:
    QWidget* createSelectedNodeCard(const std::optional<ServerNode>& node, std::optional<int> latency,
                                    std::function<void()> onTap, QWidget* parent) override;
};

// What the nodes screens register with "/shell": the home node card's maker.
void addNodesScreenRouteDependencies(RouteScope& scope);
