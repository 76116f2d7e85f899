/*
 * Opens the renew and reset-pack sheets for a plan, either from a plan in hand or from a plan id.
 * The presenter looks the id up in the registered catalogue and starts the matching coroutine
 * without waiting for it. The coroutines check that there is something to sell before they build
 * any content.
 */
#include "shop/ui/plan_sheets.h"

#include "core/app_log.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_sheet.h"
#include "shop/plan_catalog_controller.h"
#include "shop/ui/card_gradient.h"
#include "shop/ui/renew_sheet.h"
#include "shop/ui/reset_pack_sheet.h"
#include "shop/ui/traffic_depleted_sheet.h"

#include <algorithm>

namespace {
// Returns a copy, so the sheet's plan does not depend on the catalogue's list staying as it is. No
// catalogue and an unknown id both give an empty result.
std::optional<Plan> cataloguePlan(qint64 planId) {
    auto* catalogue = ServiceRegistry::instance().find<PlanCatalogController>();
    if (!catalogue) return std::nullopt;
    const QList<Plan>& plans = catalogue->plans();
    const auto found =
        std::find_if(plans.begin(), plans.end(), [planId](const Plan& plan) { return plan.id == planId; });
    if (found == plans.end()) return std::nullopt;
    return *found;
}
}  // namespace

QCoro::Task<> openRenewSheet(Plan plan) {
    const PeriodPrices prices = plan.periodPrices();
    if (prices.isEmpty()) co_return;
    QList<PeriodOption> options;
    for (const auto& entry : prices) options.append(periodOptionOf(entry.first));
    // Has to come before the plan is moved into the sheet on the next statement.
    const CardGradient gradient = planCardGradient(plan);
    auto* content = new RenewSheet(std::move(plan), prices, options, gradient.to, gradient);
    QCoro::Task<std::optional<QVariant>> sheet =
        showAppSheet<QVariant>(content, appText(QStringLiteral("home.sub.renew")), true, content->actionRow());
    co_await sheet;
}

QCoro::Task<> openResetPackSheet(Plan plan, qint64 daysLeft) {
    // A missing price and a price of 0 are treated alike: no sheet opens.
    const qint64 price = plan.resetPrice.value_or(0);
    if (price <= 0) co_return;
    const CardGradient gradient = planCardGradient(plan);
    auto* content = new ResetPackSheet(std::move(plan), price, gradient, daysLeft);
    QCoro::Task<std::optional<QVariant>> sheet = showAppSheet<QVariant>(
        content, appText(QStringLiteral("home.sub.depleted.resetPack.title")), true, content->actionRow());
    co_await sheet;
}

void PlanSheetsPresenter::openRenewSheet(qint64 planId) {
    if (std::optional<Plan> plan = cataloguePlan(planId)) {
        // The leading :: picks the free function; without it the name would resolve to this
        // method. The call returns at once, while the sheet is still open.
        fireAndForget(::openRenewSheet(std::move(*plan)));
        return;
    }
    AppLog::debug("renew sheet skipped: plan " + QString::number(planId) + " is not in the catalogue");
}

void PlanSheetsPresenter::openResetPackSheet(qint64 planId, qint64 daysLeft) {
    if (std::optional<Plan> plan = cataloguePlan(planId)) {
        fireAndForget(::openResetPackSheet(std::move(*plan), daysLeft));
        return;
    }
    AppLog::debug("reset-pack sheet skipped: plan " + QString::number(planId) + " is not in the catalogue");
}

void PlanSheetsPresenter::showTrafficDepletedSheet() {
    // Qualified for the same reason, as the method would otherwise hide the free function.
    fireAndForget(::showTrafficDepletedSheet());
}
