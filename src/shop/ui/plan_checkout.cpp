/*
 * Takes a chosen plan and period through the refusals and questions that come before an order,
 * then shows the checkout sheet. A partner plan is weighed against the user's present benefits, a
 * pack plan against the pack they hold. A refusal shows a toast, and a declined question just ends
 * the task. The preview comes after all of these, so none is requested for a purchase that is
 * stopped.
 */
#include "shop/ui/plan_checkout.h"

#include "account/user_controller.h"
#include "api/site_config_service.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/key_text.h"
#include "core/service_registry.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_sheet.h"
#include "shop/ui/plan_checkout_sheet.h"

namespace {
QCoro::Task<bool> askToContinue(QString title, QString message) {
    AppDialogOptions options;
    options.message = std::move(message);
    options.confirmLabel = text("common.continue");
    options.cancelLabel = text("common.cancel");
    QCoro::Task<bool> asking = showAppDialog(std::move(title), std::move(options));
    const bool confirmed = co_await asking;
    co_return confirmed;
}

// The change message of a pack plan change.
const char* planChangeMessage(const std::optional<UserSubscription>& subscription, PeriodKey period,
                              bool surplusEnabled) {
    // A subscription with no expiry time, or one below 1, counts as lifelong. Without a
    // subscription the surplus setting picks the message.
    const bool lifelong = subscription && (!subscription->expiredAt || *subscription->expiredAt < 1);
    if (lifelong) return period == PeriodKey::forever_ ? "plans.change.foreverToForever" : "plans.change.fromForever";
    return surplusEnabled ? "plans.change.surplusOn" : "plans.change.surplusOff";
}
}  // namespace

// The arguments are taken by value because they are needed after the waits, when the caller's own
// objects may be gone. A caller cannot rely on opened alone: the early exits end the task without
// calling it.
QCoro::Task<> openPlanCheckout(Plan plan, PeriodKey period, qint64 price, QColor accent, std::function<void()> opened) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    const auto* user = registry.find<UserController>();
    // Copied before the first wait, so the checks after a dialog go on with the same user and
    // settings. A missing service leaves no user, or the default settings.
    const std::optional<UserInfo> info = user ? user->userInfo() : std::nullopt;
    const std::optional<UserSubscription> subscription = user ? user->subscription() : std::nullopt;
    const auto* site = registry.find<SiteConfigService>();
    const SiteConfig config = site ? site->config() : SiteConfig();

    const bool partnerRule = info && plan.kind == PlanKind::partner && info->isPromoter == 1 && info->promoterPlanId &&
                             *info->promoterPlanId > 0;
    if (partnerRule) {
        const qint64 newDiscount = plan.promoterDiscount.value_or(0);
        const qint64 newRate = plan.promoterCommissionRate.value_or(0);
        const qint64 currentDiscount = info->planBenefitDiscount;
        const qint64 currentRate = info->planBenefitCommissionRate;
        // Equal counts as no better: 10 and 5 offered against 10 and 5 stops here. An offer of 15
        // and 3 raises one value and lowers the other, so the next test asks first; 15 and 5
        // passes without a question.
        if (currentDiscount >= newDiscount && currentRate >= newRate) {
            AppToast::warning(text("plans.partner.noUpgrade"));
            co_return;
        }
        if (newDiscount < currentDiscount || newRate < currentRate) {
            const QString message = appText(QStringLiteral("plans.partner.mixedChange.body"),
                                            {{QStringLiteral("curDiscount"), QString::number(currentDiscount)},
                                             {QStringLiteral("curRate"), QString::number(currentRate)},
                                             {QStringLiteral("newDiscount"), QString::number(newDiscount)},
                                             {QStringLiteral("newRate"), QString::number(newRate)}});
            QCoro::Task<bool> asking = askToContinue(text("plans.partner.mixedChange.title"), message);
            if (!co_await asking) co_return;
        }
    } else if (info && plan.kind == PlanKind::pack && info->planId && *info->planId > 0 && *info->planId != plan.id) {
        // Reached only when the user holds another pack plan; a first purchase and a renewal skip
        // this block.
        if (!config.planChangeEnable) {
            AppToast::warning(text("plans.change.disabled"));
            co_return;
        }
        QCoro::Task<bool> asking = askToContinue(text("plans.change.title"),
                                                 text(planChangeMessage(subscription, period, config.surplusEnable)));
        if (!co_await asking) co_return;
    }

    const bool ownPlan = info && info->planId && *info->planId == plan.id;
    if (ownPlan && plan.renew == 0) {
        AppToast::warning(text("plans.renew.notRenewable"));
        co_return;
    }

    QCoro::Task<std::optional<OrderPreview>> previewing = previewPlanOrder(plan, period);
    // An empty preview does not stop the checkout; it is handed to the sheet as it is.
    std::optional<OrderPreview> preview = co_await previewing;
    // Called once the preview has come and before the sheet is made, so a caller can tell the
    // preparation from the checkout itself.
    if (opened) opened();
    auto* content = new PlanCheckoutSheet(plan, period, price, accent, std::move(preview));
    QCoro::Task<std::optional<QVariant>> sheet =
        showAppSheet<QVariant>(content, text("plans.checkout.title"), true, content->actionRow());
    // The result is not used; waiting for it keeps this task unfinished until the sheet's own task
    // ends.
    co_await sheet;
}
