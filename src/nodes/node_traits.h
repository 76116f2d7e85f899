#pragma once

#include "connection/connection_enums.h"

struct ServerNode;

// Neither the local IPv4 with the node's IPv4 ingress nor the local IPv6
// with its IPv6 ingress: the node cannot be entered from this network. An
// unknown stack makes no node unreachable.
bool isNodeUnreachable(const ServerNode& node, NetworkStack stack);
// One of the node's tags, lower-cased, is exactly "premium".
bool isPremiumNode(const ServerNode& node);
