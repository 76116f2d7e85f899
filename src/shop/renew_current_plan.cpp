/*
 * Opens the renew or reset-pack sheet for the user's current plan. The entry functions check the
 * subscription at once and then start a detached coroutine, which makes sure the catalogue lists
 * the plan, reloading it once if needed, before asking the registered presenter for the sheet.
 * Services are looked up where they are used, because registrations can change during a wait.
 */
#include "shop/renew_current_plan.h"

#include "account/user_controller.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "home/main_shell_interface.h"
#include "shop/plan_catalog_interface.h"
#include "shop/plan_sheets_interface.h"
#include "shop/subscription_facts.h"

namespace {
PlanSheetsInterface* sheets() {
    auto* found = ServiceRegistry::instance().find<PlanSheetsInterface>();
    if (!found) AppLog::debug(QStringLiteral("plan sheet skipped: no plan sheets"));
    return found;
}

QCoro::Task<> renewPlan(qint64 planId) {
    QCoro::Task<bool> finding = findPlanWithReload(planId);
    if (!co_await finding) co_return;
    if (PlanSheetsInterface* presenter = sheets()) presenter->openRenewSheet(planId);
}

QCoro::Task<> resetPlan(qint64 planId, qint64 days) {
    QCoro::Task<bool> finding = findPlanWithReload(planId);
    if (!co_await finding) co_return;
    if (PlanSheetsInterface* presenter = sheets()) presenter->openResetPackSheet(planId, days);
}
}  // namespace

QCoro::Task<bool> findPlanWithReload(qint64 planId) {
    auto* plans = ServiceRegistry::instance().find<PlanCatalogInterface>();
    if (!plans) {
        AppLog::debug(QStringLiteral("plan lookup skipped: no plan catalogue"));
        co_return false;
    }
    if (plans->hasPlan(planId)) co_return true;
    QCoro::Task<> reloading = plans->reload();
    co_await reloading;
    // Looked up again because the catalogue may have been unregistered or replaced during the
    // reload, which would leave the earlier pointer dangling.
    plans = ServiceRegistry::instance().find<PlanCatalogInterface>();
    if (plans && plans->hasPlan(planId)) co_return true;
    // Also reached when the catalogue disappeared during the reload; when there was none to begin
    // with, only a debug line is written.
    AppToast::info(appText(QStringLiteral("plans.renew.unavailable")));
    co_return false;
}

void renewCurrentPlan(const UserController& user, RenewPlanOptions options) {
    // Runs ahead of the checks, so it happens even when the renewal is then refused or there is no
    // plan to renew.
    if (options.before) options.before();
    const std::optional<UserSubscription> subscription =
        options.subscription ? options.subscription : user.subscription();
    // A subscription without plan details is not refused here; it goes on to the id check below.
    if (options.refuseNotRenewable && subscription && subscription->plan && subscription->plan->renew != 1) {
        AppToast::info(appText(QStringLiteral("plans.renew.notRenewable")));
        if (auto* shell = ServiceRegistry::instance().find<MainShellInterface>())
            shell->switchTab(MainShellInterface::kPlansTab);
        return;
    }
    if (!subscription || !subscription->planId || *subscription->planId < 1) return;
    fireAndForget(renewPlan(*subscription->planId));
}

void resetTrafficOfCurrentPlan(const UserSubscription& subscription) {
    if (!subscription.planId || *subscription.planId < 1) return;
    // The days are counted now, before any catalogue reload, so the sheet gets the value from the
    // time of the request.
    fireAndForget(resetPlan(*subscription.planId, daysLeft(subscription.expiredAt)));
}
