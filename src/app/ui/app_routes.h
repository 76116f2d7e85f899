#pragma once

#include "core/ui/frame/app_router.h"

#include <vector>

class LocalStorage;
class RouteScope;

// The client's route table. Every navigation names a path of it.

// "/splash" when the stored flag "onboarding_done" is true, else "/onboarding".
QString initialRoute(LocalStorage& storage);
// The 24 routes, in order.
std::vector<AppRoute> appRoutes();
// Every path the table does not have: the splash page with the splash's
// dependencies, so the boot runs again.
AppRoute unknownRoute();

// The route-scoped dependencies of the table, each made when its route is
// entered and released with it. Their controllers arrive with their screens:
// BootController (splash), LoginController (login), the home and shell
// controllers (shell), TotpController (two-factor), DeviceListController
// (devices), TvPushController (TV push); the per-application page's
// installed-application source (per-app).
void splashRouteDependencies(RouteScope& scope);
void loginRouteDependencies(RouteScope& scope);
void shellRouteDependencies(RouteScope& scope);
void totpRouteDependencies(RouteScope& scope);
void devicesRouteDependencies(RouteScope& scope);
void perAppRouteDependencies(RouteScope& scope);
void tvPushRouteDependencies(RouteScope& scope);
// The fund-log page's two log controllers, the traffic log's controller and
// the server status page's controller.
void balanceLogRouteDependencies(RouteScope& scope);
void trafficLogRouteDependencies(RouteScope& scope);
void serverStatusRouteDependencies(RouteScope& scope);
