#pragma once

class RouteScope;

// "/shell": the main shell controller (also as MainShellInterface), the
// home controller and the plan catalogue (also as PlanCatalogInterface),
// each made at its first lookup and made again after it was released, so
// every new shell starts with fresh ones.
void addShellRouteDependencies(RouteScope& scope);
