/*
 * Registers the quick-links panel maker under its interface type, with a function that creates it.
 */
#include "home/ui/home_screen_route_dependencies.h"

#include "core/route_scope.h"
#include "home/ui/home_quick_links_panel_factory.h"

void addHomeScreenRouteDependencies(RouteScope& scope) {
    scope.addLazy<QuickLinksPanelFactory>([] { return std::make_shared<HomeQuickLinksPanelFactory>(); }, true);
}
