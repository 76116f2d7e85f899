#pragma once

class RouteScope;

// What the home screen registers with "/shell": the home area's quick-links
// panel maker for the connection section.
void addHomeScreenRouteDependencies(RouteScope& scope);
