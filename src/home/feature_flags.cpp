#include "home/feature_flags.h"

#include "api/app_config_bundle_service.h"
#include "core/service_registry.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/nodes_controller.h"

namespace {
bool flag(const char* key, bool whenMissing) {
    const auto* bundle = ServiceRegistry::instance().find<AppConfigBundleService>();
    if (!bundle) return whenMissing;
    const WireJson value = bundle->item(QString::fromLatin1(key));
    return value.is_null() ? whenMissing : jsonBool(value);
}
}  // namespace

bool isAutoSelectEnabled() {
    return flag("app.feature.enable_auto_select", true);
}

bool isNodeExportEnabled() {
    return flag("app.feature.enable_node_export", true);
}

bool isCdnOptimizeEnabled() {
    return flag("app.feature.enable_cdn_optimize", false);
}

std::optional<QString> findFirstCdnOptimizedNode(const NodesController& nodes, const QStringList& countries) {
    if (!ServiceRegistry::instance().isRegistered<CdnOptimizerService>() || !isCdnOptimizeEnabled())
        return std::nullopt;
    for (const QString& country : countries)
        if (nodes.canOptimizeCountry(country)) return country;
    return std::nullopt;
}
