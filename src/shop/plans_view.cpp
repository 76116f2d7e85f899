/*
 * Works out what the plans tab shows from the catalogue, the user and the subscription, keeping no
 * state of its own. PlansView::of splits the catalogue by kind and category and settles which list
 * is shown. The free functions answer smaller questions about list keys, discounts, coupons and
 * feature switches, or pass reload and flash requests on to the catalogue controller.
 */
#include "shop/plans_view.h"

#include "api/site_config_service.h"
#include "core/neighbour_services.h"
#include "core/saturating_math.h"
#include "core/service_registry.h"
#include "shop/coupon_wallet_controller.h"
#include "shop/plan_catalog_controller.h"

#include <algorithm>

QString planListKey(PlanKind kind, PackCategory category) {
    if (kind == PlanKind::partner) return QStringLiteral("partner");
    return QStringLiteral("pack-") + enumValueName(category);
}

PackCategory packCategoryOf(const Plan& plan) {
    return plan.isLifetime() ? PackCategory::lifetime : PackCategory::subscription;
}

QList<Plan> currentPlanFirst(QList<Plan> plans, std::optional<qint64> currentPlanId) {
    if (!currentPlanId) return plans;
    const auto found = std::find_if(plans.begin(), plans.end(),
                                    [&currentPlanId](const Plan& plan) { return plan.id == *currentPlanId; });
    if (found == plans.end() || found == plans.begin()) return plans;
    // Rotates the range from the front to just past the found plan, which keeps the others in
    // order: A, B, C, D with C current becomes C, A, B, D.
    std::rotate(plans.begin(), found, found + 1);
    return plans;
}

PlansView PlansView::of(PageState status, const QList<Plan>& catalogue, const std::optional<UserInfo>& user,
                        const std::optional<UserSubscription>& subscription, PlanKind selectedKind,
                        PackCategory selectedCategory) {
    PlansView view;
    if (catalogue.isEmpty() && status == PageState::error) {
        view.showsError = true;
        return view;
    }
    if (catalogue.isEmpty() && status == PageState::loading) {
        view.showsSkeleton = true;
        return view;
    }
    const std::optional<qint64> currentPlanId = user ? user->planId : std::nullopt;
    QList<Plan> packs;
    for (const Plan& plan : catalogue) {
        if (plan.kind == PlanKind::pack)
            packs.append(plan);
        else
            view.partners.append(plan);
    }
    // Reordered before the category split below, so the current plan also leads its category's
    // list.
    view.packs = currentPlanFirst(std::move(packs), currentPlanId);
    for (const Plan& plan : std::as_const(view.packs))
        (plan.isLifetime() ? view.lifetimePacks : view.subscriptionPacks).append(plan);

    view.bothKinds = !view.packs.isEmpty() && !view.partners.isEmpty();
    // The selection counts only when both kinds have plans. Otherwise the kind that has some is
    // shown, and an empty catalogue falls to partner.
    if (view.bothKinds)
        view.shownKind = selectedKind;
    else
        view.shownKind = view.packs.isEmpty() ? PlanKind::partner : PlanKind::pack;

    view.bothCategories = !view.subscriptionPacks.isEmpty() && !view.lifetimePacks.isEmpty();
    // The same rule for the categories; with no packs at all this gives lifetime.
    if (view.bothCategories)
        view.shownCategory = selectedCategory;
    else
        view.shownCategory = view.subscriptionPacks.isEmpty() ? PackCategory::lifetime : PackCategory::subscription;

    // Waits for the loaded state, since a list that failed or is still loading could make a
    // current plan look delisted. The search covers both kinds, so a partner plan in use counts as
    // listed.
    if (status == PageState::loaded && currentPlanId && *currentPlanId >= 1) {
        const bool listed = std::any_of(catalogue.begin(), catalogue.end(),
                                        [&currentPlanId](const Plan& plan) { return plan.id == *currentPlanId; });
        if (!listed) view.delistedPlanName = subscription && subscription->plan ? subscription->plan->name : QString();
    }
    return view;
}

int totalDiscountPercent(const UserInfo& user) {
    // Added with saturation and clamped as qint64 before narrowing to int: 70 and 50 give 100, 10
    // and -30 give 0.
    return static_cast<int>(std::clamp<qint64>(saturatingAdd(user.discount, user.planBenefitDiscount), 0, 100));
}

bool couponUsableFor(const CouponWallet& wallet, qint64 planId) {
    return std::any_of(wallet.coupons.begin(), wallet.coupons.end(), [planId](const Coupon& coupon) {
        return isCouponAvailable(coupon) && coupon.limitPlanIds.contains(planId);
    });
}

bool couponUsableFor(qint64 planId) {
    const auto* wallet = ServiceRegistry::instance().find<CouponWalletController>();
    return wallet && couponUsableFor(wallet->wallet(), planId);
}

// The guarded pointer is tested before the reload only, as nothing after the wait touches the
// catalogue.
QCoro::Task<> reloadCatalogue(QPointer<PlanCatalogController> catalog) {
    if (!catalog) co_return;
    QCoro::Task<> reloading = catalog->reload();
    co_await reloading;
}

void requestPlanFlash(PlanCatalogController& catalog, qint64 planId) {
    // The setter ignores an id it already holds, so a repeated request clears it first: 7 after 7
    // emits none, then 7.
    if (catalog.flashRequest() == planId) catalog.setFlashRequest(std::nullopt);
    catalog.setFlashRequest(planId);
}

bool discountLabelShown() {
    // The registered bundle service answers its items here.
    return jsonBool(NeighbourServices::configItem(QStringLiteral("app.feature.show_discount_label")));
}

bool giftcardsEnabled() {
    const auto* site = ServiceRegistry::instance().find<SiteConfigService>();
    return !site || site->config().isGiftcardEnable;
}
