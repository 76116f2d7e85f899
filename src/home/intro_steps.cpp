/*
 * Builds the tour's step list anew on each call, starting from a plain step and adding a gate, a
 * preparation or a margin only where one is needed. The region is read while the list is built,
 * whereas the gates are stored as functions and answer when a step's enabled() is called.
 */
#include "home/intro_steps.h"

#include "connection/vpn_settings_controller.h"
#include "core/service_registry.h"
#include "home/feature_flags.h"
#include "home/main_shell_interface.h"

namespace {
// The text goes into both keys: "connect" gives "intro.connect.title" and "intro.connect.body".
IntroStep step(const char* target, const char* text, int tab = MainShellInterface::kHomeTab) {
    IntroStep entry;
    entry.target = QString::fromLatin1(target);
    entry.titleKey = QStringLiteral("intro.%1.title").arg(QLatin1String(text));
    entry.bodyKey = QStringLiteral("intro.%1.body").arg(QLatin1String(text));
    entry.tab = tab;
    return entry;
}

// Without registered settings the region counts as not cn, so the routing-mode step is left out.
bool regionIsCn() {
    const auto* settings = ServiceRegistry::instance().find<VpnSettingsController>();
    return settings && settings->currentRegion() == CoreRegion::cn;
}
}  // namespace

QList<IntroStep> buildIntroSteps() {
    using Shell = MainShellInterface;
    QList<IntroStep> steps{
        step("intro_activity", "activity"),
        step("intro_notifications", "notifications"),
        step("intro_support", "support"),
        step("intro_connect", "connect"),
    };
    if (regionIsCn()) steps << step("intro_routing_mode", "routingMode");
    steps << step("intro_tunnel_mode", "tunnelMode") << step("intro_node_picker", "nodePicker");

    IntroStep exportStep = step("intro_node_export", "nodeExport", Shell::kNodesTab);
    exportStep.gate = isNodeExportEnabled;
    IntroStep autoSelect = step("intro_auto_select", "autoSelect", Shell::kNodesTab);
    autoSelect.gate = isAutoSelectEnabled;
    IntroStep cdn = step("intro_cdn_optimize", "cdnOptimize", Shell::kNodesTab);
    cdn.gate = hasCdnNode;
    cdn.before = revealCdnCountry;
    cdn.diagnostics = cdnOptimizeDiagnostics;
    // A 100 by 40 control is outlined as 124 by 52.
    cdn.inflateBy = QMarginsF(12, 6, 12, 6);
    steps << exportStep << autoSelect << step("intro_country_list", "countryList", Shell::kNodesTab) << cdn;
    return steps;
}
