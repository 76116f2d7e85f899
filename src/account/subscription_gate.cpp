/*
 * Decides whether the user's subscription blocks connecting and offers a way out. A missing plan
 * is tested first, then the expiry, and used-up traffic only while the subscription still runs. A
 * blocked case asks one question, and a yes opens the plans tab, the renewal or the traffic sheet.
 */
#include "account/subscription_gate.h"

#include "account/user_controller.h"
#include "connection/connection_ui_hooks.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/service_registry.h"
#include "home/main_shell_interface.h"
#include "shop/plan_catalog_interface.h"
#include "shop/plan_sheets_interface.h"
#include "shop/renew_current_plan.h"

namespace {

// Takes translation keys rather than texts; they are translated at the time of the call.
QCoro::Task<bool> ask(const char* title, const char* message, const char* confirm) {
    QCoro::Task<bool> asking =
        ConnectionUi::askQuestion(appText(QString::fromLatin1(title)), appText(QString::fromLatin1(message)),
                                  appText(QString::fromLatin1(confirm)));
    const bool confirmed = co_await asking;
    co_return confirmed;
}

void showTrafficDepletedSheet() {
    if (auto* sheets = ServiceRegistry::instance().find<PlanSheetsInterface>()) {
        sheets->showTrafficDepletedSheet();
        return;
    }
    AppLog::debug(QStringLiteral("traffic-depleted sheet skipped: no plan sheets"));
}

}  // namespace

void switchMainTab(int tab) {
    if (auto* shell = ServiceRegistry::instance().find<MainShellInterface>()) {
        shell->switchTab(tab);
        return;
    }
    AppLog::debug("tab switch to " + QString::number(tab) + " skipped: no main shell");
}

QCoro::Task<bool> checkSubscriptionBlocked(UserController& user) {
    // A copy, so the plan details used after the question do not depend on what the controller
    // holds by then.
    const std::optional<UserSubscription> subscription = user.subscription();
    if (!subscription || !subscription->planId) {
        QCoro::Task<bool> asking =
            ask("connect.blocked.noPlan.title", "connect.blocked.noPlan.body", "home.sub.expired.browse");
        if (co_await asking) switchMainTab(MainShellInterface::kPlansTab);
        co_return true;
    }
    // The user info is asked only when the subscription has no expiry at all; a 0 there is kept.
    std::optional<qint64> expiry = subscription->expiredAt;
    if (!expiry) {
        const std::optional<UserInfo> info = user.userInfo();
        if (info) expiry = info->expiredAt;
    }
    // No expiry, or one of 0 or below, never runs out. At clock second 1000 an expiry of 1000
    // still runs and 999 has expired.
    const bool running = !expiry || *expiry <= 0 || *expiry >= Clock::instance().epochSeconds();
    if (running) {
        if (!subscription->isTrafficUsedUp()) co_return false;
        QCoro::Task<bool> asking =
            ask("connect.blocked.depleted.title", "connect.blocked.depleted.body", "home.sub.depleted.action");
        if (co_await asking) showTrafficDepletedSheet();
        // Blocked whatever the answer was: agreeing only opens the sheet, and the traffic is not
        // checked again here.
        co_return true;
    }
    // Missing plan details count as renewable; a known plan must have renew equal to 1, otherwise
    // the user is sent to browse the plans.
    const bool renewable = !subscription->plan || subscription->plan->renew == 1;
    QCoro::Task<bool> asking = ask("connect.blocked.expired.title",
                                   renewable ? "connect.blocked.expired.body" : "connect.blocked.expired.bodyNoRenew",
                                   renewable ? "home.sub.expired.renew" : "home.sub.expired.browse");
    if (co_await asking) {
        if (renewable) {
            renewCurrentPlan(user);
        } else {
            switchMainTab(MainShellInterface::kPlansTab);
        }
    }
    co_return true;
}
