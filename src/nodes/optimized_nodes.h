#pragma once

#include "connection/connection_enums.h"
#include "nodes/cdn_optimization_result.h"
#include "nodes/server_node.h"

#include <QList>
#include <QString>

// The id of a country's optimised variant of one family: negative, derived
// from the country code, so a country's two variants never collide with each
// other or with a node of the service. "JP" gives −4749 and −4750.
qint64 optimizedNodeId(const QString& countryCode, bool ipv6);

// The variants `result` yields over `nodes` for the local stack: IPv4 unless
// the stack is v6Only, IPv6 only for v6Only and dual, each only when its
// source node is listed with a sealed payload. IPv4 first.
QList<ServerNode> buildOptimizedNodes(const CdnOptimizationResult& result, const QList<ServerNode>& nodes,
                                      NetworkStack stack);

// Inserts `variants` right before the first node of `country` (at the start
// when the list has none).
void insertOptimizedNodes(QList<ServerNode>& nodes, const QList<ServerNode>& variants, const QString& country);

// "<prefix>"name" id=… source=#… provider=… stack=v4|v6 override=…": the
// debug line of one variant.
QString describeOptimizedNode(const QString& prefix, const ServerNode& variant);
