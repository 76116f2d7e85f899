/*
 * Builds the pages of the VPN settings routes from what the service registry holds at the time of
 * the call. A missing required controller gives nullptr instead of a page, while optional services
 * are handed on as the lookup returned them.
 */
#include "connection/ui/vpn_settings_routes.h"

#include "connection/installed_app_source.h"
#include "connection/ui/direct_domains_page.h"
#include "connection/ui/per_app_routing_page.h"
#include "connection/ui/vpn_settings_page.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/route_scope.h"
#include "core/service_registry.h"
#include "nodes/network_stack_service.h"

QWidget* createVpnSettingsPage(QWidget* parent) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* settings = registry.find<VpnSettingsController>();
    auto* vpn = registry.find<VpnConnectionController>();
    if (!settings || !vpn) return nullptr;
    // The stack lookup goes in unchecked: the page takes null as an unknown local stack.
    return new VpnSettingsPage(*settings, *vpn, registry.find<NetworkStackService>(), parent);
}

QWidget* createDirectDomainsPage(QWidget* parent) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* settings = registry.find<VpnSettingsController>();
    auto* vpn = registry.find<VpnConnectionController>();
    if (!settings || !vpn) return nullptr;
    return new DirectDomainsPage(*settings, *vpn, parent);
}

QWidget* createPerAppRoutingPage(QWidget* parent) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* settings = registry.find<VpnSettingsController>();
    // The connection controller is not looked up here, since this page is built from the settings
    // and the app source alone.
    if (!settings) return nullptr;
    return new PerAppRoutingPage(*settings, registry.find<InstalledAppSource>(), parent);
}

void addPerAppRouteDependencies(RouteScope& scope) {
    scope.addLazy<InstalledAppSource>([] { return std::make_shared<EmptyInstalledAppSource>(); });
}
