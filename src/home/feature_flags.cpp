/*
 * Reads feature flags from the registered configuration bundle and answers the questions about CDN
 * nodes that build on them. Each call looks its services up in the registry again and keeps
 * nothing, so a changed bundle or node list shows at the next call.
 */
#include "home/feature_flags.h"

#include "api/app_config_bundle_service.h"
#include "core/app_format.h"
#include "core/service_registry.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/nodes_controller.h"
#include "nodes/server_list_controller.h"

namespace {
bool flag(const char* key, bool whenMissing) {
    const auto* bundle = ServiceRegistry::instance().find<AppConfigBundleService>();
    if (!bundle) return whenMissing;
    const WireJson value = bundle->item(QString::fromLatin1(key));
    // A JSON null counts as missing. A stored false or 0 is a value, so it turns off even a flag
    // whose default is on.
    return value.is_null() ? whenMissing : parseFeatureFlag(value);
}

bool optimiserOn() {
    return ServiceRegistry::instance().isRegistered<CdnOptimizerService>() && isCdnOptimizeEnabled();
}

QList<ServerNode> nodeList() {
    const auto* list = ServiceRegistry::instance().find<ServerListController>();
    return list ? list->nodes() : QList<ServerNode>();
}

}  // namespace

bool parseFeatureFlag(const WireJson& value) {
    return jsonBool(value);
}

bool isAutoSelectEnabled() {
    return flag("app.feature.enable_auto_select", true);
}

bool isNodeExportEnabled() {
    return flag("app.feature.enable_node_export", true);
}

bool isCdnOptimizeEnabled() {
    return flag("app.feature.enable_cdn_optimize", false);
}

std::optional<QString> firstCdnCountry(const QStringList& countries) {
    return firstCdnCountry(countries, nodeList());
}

std::optional<QString> firstCdnCountry(const QStringList& countries, const QList<ServerNode>& nodes) {
    if (!optimiserOn()) return std::nullopt;
    // The order of the countries decides, not that of the nodes: for countries JP, US and CDN
    // nodes listed as US, JP the answer is JP.
    for (const QString& country : countries)
        for (const ServerNode& node : nodes)
            if (node.cdnProvider && nodeCountryCode(node) == country) return country;
    return std::nullopt;
}

bool hasCdnNode() {
    if (!optimiserOn()) return false;
    // nodeList() returns a new list each time; begin and end must come from this one copy.
    const QList<ServerNode> nodes = nodeList();
    return std::any_of(nodes.begin(), nodes.end(), [](const ServerNode& node) { return node.cdnProvider.has_value(); });
}

void revealCdnCountry() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* controller = registry.find<NodesController>();
    if (!controller) return;
    // The countries in the order the nodes page lists them.
    QStringList codes;
    for (const auto& group : controller->serverList().groupByCountry(controller->sortByLatency())) codes << group.first;
    // Without a match the expanded country stays as it was.
    if (const std::optional<QString> country = firstCdnCountry(codes)) controller->setExpandedCountry(*country);
}

QString cdnOptimizeDiagnostics() {
    const bool registered = ServiceRegistry::instance().isRegistered<CdnOptimizerService>();
    const QList<ServerNode> nodes = nodeList();
    // Counted whatever the flag says, so the line tells a switched-off optimiser from a list
    // without CDN nodes.
    const auto withCdn =
        std::count_if(nodes.begin(), nodes.end(), [](const ServerNode& node) { return node.cdnProvider.has_value(); });
    return QStringLiteral("serviceRegistered=") + formatFlag(registered) + QStringLiteral(" enableCdnOptimize=") +
           formatFlag(registered && isCdnOptimizeEnabled()) + QStringLiteral(" nodes=") +
           QString::number(nodes.size()) + QStringLiteral(" nodesWithCdn=") + QString::number(withCdn);
}
