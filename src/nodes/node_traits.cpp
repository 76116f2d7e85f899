/*
 * Judges a node by its own fields: reachability from its ingress flags, premium by a
 * case-insensitive tag match.
 */
#include "nodes/node_traits.h"

#include "nodes/server_node.h"

bool isNodeUnreachable(const ServerNode& node, NetworkStack stack) {
    if (stack == NetworkStack::unknown) return false;
    const bool v4 = stack == NetworkStack::v4Only || stack == NetworkStack::dual;
    const bool v6 = stack == NetworkStack::v6Only || stack == NetworkStack::dual;
    // One shared family suffices: a dual stack still reaches a node with IPv6 ingress only.
    return !((v4 && node.ingressV4) || (v6 && node.ingressV6));
}

bool isPremiumNode(const ServerNode& node) {
    for (const QString& tag : node.tags)
        if (tag.toLower() == u"premium") return true;
    return false;
}
