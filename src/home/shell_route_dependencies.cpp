#include "home/shell_route_dependencies.h"

#include "core/route_scope.h"
#include "core/service_registry.h"
#include "home/home_controller.h"
#include "home/main_shell_controller.h"
#include "shop/plan_catalog_controller.h"

void addShellRouteDependencies(RouteScope& scope) {
    constexpr bool recreatable = true;
    scope.addLazy<MainShellController>([] { return std::make_shared<MainShellController>(); }, recreatable);
    // The controller's own registration owns it; this one only names it
    // under the interface other areas switch tabs through. The scope
    // removes it before the controller.
    scope.addLazy<MainShellInterface>(
        [] {
            MainShellController& shell = ServiceRegistry::instance().get<MainShellController>();
            return std::shared_ptr<MainShellInterface>(&shell, [](MainShellInterface*) {});
        },
        recreatable);
    scope.addLazy<HomeController>([] { return HomeController::fromRegistry(); }, recreatable);
    scope.addLazy<PlanCatalogController>([] { return PlanCatalogController::fromRegistry(); }, recreatable);
    // The connect action's name for the catalogue; removed before it, like
    // the shell's interface.
    scope.addLazy<PlanCatalogInterface>(
        [] {
            PlanCatalogController& plans = ServiceRegistry::instance().get<PlanCatalogController>();
            return std::shared_ptr<PlanCatalogInterface>(&plans, [](PlanCatalogInterface*) {});
        },
        recreatable);
}
