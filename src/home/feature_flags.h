#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class NodesController;

// The feature flags of the configuration bundle. A flag is on when its item
// is true, a number other than zero, or the text "1" or "true" in any letter
// case; a missing item (or no bundle) gives the flag's default.
bool isAutoSelectEnabled();   // "app.feature.enable_auto_select", on when missing
bool isNodeExportEnabled();   // "app.feature.enable_node_export", on when missing
bool isCdnOptimizeEnabled();  // "app.feature.enable_cdn_optimize", off when missing

// The first of `countries` (in their order) whose nodes include one with a
// CDN provider; none unless the CDN optimiser is registered and its flag is on.
std::optional<QString> findFirstCdnOptimizedNode(const NodesController& nodes, const QStringList& countries);
