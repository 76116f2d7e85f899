#pragma once

#include "core/wire_json.h"
#include "nodes/server_node.h"

#include <QList>

#include <QString>
#include <QStringList>

#include <optional>

// The feature flags of the configuration bundle, also read by the nodes page.
// A flag is on when its item is true, a number other than zero, or the text
// "1" or "true" in any letter case; anything else is off, and a missing item
// (or no bundle) gives the flag's default.
bool parseFeatureFlag(const WireJson& value);
bool isAutoSelectEnabled();   // "app.feature.enable_auto_select", on when missing
bool isNodeExportEnabled();   // "app.feature.enable_node_export", on when missing
bool isCdnOptimizeEnabled();  // "app.feature.enable_cdn_optimize", off when missing

// The first of `countries` (in their order) for which the node list holds a
// node behind a CDN provider; none unless the CDN optimiser is registered and
// its flag is on. The nodes page passes the list it shows; the other form
// reads the registered server list.
std::optional<QString> firstCdnCountry(const QStringList& countries, const QList<ServerNode>& nodes);
std::optional<QString> firstCdnCountry(const QStringList& countries);

// The tour's CDN step: whether any node of the list is behind a CDN provider
// (with the optimiser registered and its flag on); opening the nodes page's
// group of the first such country so that its optimise card is built; and
// what the step's skip line adds ("serviceRegistered=… enableCdnOptimize=…
// nodes=… nodesWithCdn=…").
bool hasCdnNode();
void revealCdnCountry();
QString cdnOptimizeDiagnostics();
