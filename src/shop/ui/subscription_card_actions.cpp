/*
 * Builds the callbacks for the subscription cards' buttons. The shell and the sheets are looked up
 * at the moment of the tap, so they may be registered after the actions are built. The home
 * controller is held weakly, so the callbacks may outlive it.
 */
#include "shop/ui/subscription_card_actions.h"

#include "account/user_controller.h"
#include "core/in_flight_guard.h"
#include "core/service_registry.h"
#include "home/home_controller.h"
#include "home/main_shell_interface.h"
#include "shop/plan_sheets_interface.h"
#include "shop/renew_current_plan.h"

#include <QPointer>

namespace {
void openPlansTab() {
    if (auto* shell = ServiceRegistry::instance().find<MainShellInterface>())
        shell->switchTab(MainShellInterface::kPlansTab);
}
}  // namespace

SubscriptionCardActions SubscriptionCardActions::forHome(HomeController& home) {
    const QPointer<HomeController> owner(&home);
    SubscriptionCardActions actions;
    actions.onBuy = [] { openPlansTab(); };
    actions.onRenew = [owner] {
        runOncePerFrame([owner] {
            // The controller is checked inside the guarded call, right before use; once it is gone
            // the tap does nothing.
            if (owner) owner->renewCurrentPlan();
        });
    };
    actions.onDepleted = [] {
        runOncePerFrame([] {
            if (auto* sheets = ServiceRegistry::instance().find<PlanSheetsInterface>())
                sheets->showTrafficDepletedSheet();
        });
    };
    actions.onExpiredTap = [owner] {
        runOncePerFrame([owner] {
            if (!owner) return;
            RenewPlanOptions options;
            // Set for this tap alone; onRenew leaves the choice to the controller.
            options.refuseNotRenewable = true;
            renewCurrentPlan(owner->user(), std::move(options));
        });
    };
    return actions;
}
