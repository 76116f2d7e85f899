#pragma once

class QWidget;
class RouteScope;

// The pages of the VPN settings routes over the registered settings and
// connection controllers; nullptr while either is not registered.
QWidget* createVpnSettingsPage(QWidget* parent = nullptr);
QWidget* createDirectDomainsPage(QWidget* parent = nullptr);
// Also needs the InstalledAppSource the route registers.
QWidget* createPerAppRoutingPage(QWidget* parent = nullptr);

// "/settings/vpn/per-app": the platform's installed-application source
// (empty here), unless a source is registered already (tests fill their own).
void addPerAppRouteDependencies(RouteScope& scope);
