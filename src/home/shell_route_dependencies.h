#pragma once

class RouteScope;

// "/shell": the main shell controller (also as MainShellInterface) and the
// home controller, each made at its first lookup and made again after it
// was released, so every new shell starts with fresh ones.
void addShellRouteDependencies(RouteScope& scope);
