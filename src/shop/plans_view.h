#pragma once

#include "account/user_info.h"
#include "account/user_subscription.h"
#include "core/core_enums.h"
#include "shop/coupon_wallet.h"
#include "shop/plan.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class PlanCatalogController;

// The list keys of the plans tab (also the keys of the catalogue's
// selectedByTab): "partner", "pack-subscription", "pack-lifetime".
QString planListKey(PlanKind kind, PackCategory category = PackCategory::subscription);
// The pack category a pack plan is listed under.
PackCategory packCategoryOf(const Plan& plan);

// The plans with the user's current plan moved to the front when it stands
// further back; otherwise unchanged.
QList<Plan> currentPlanFirst(QList<Plan> plans, std::optional<qint64> currentPlanId);

// What the plans tab shows for the catalogue, the user and its two
// selections (the selections hold only while both sides have plans).
struct PlansView {
    // Both an error and the loading state show only while nothing is listed.
    bool showsError = false;
    bool showsSkeleton = false;
    // The packs in currentPlanFirst order, the partner plans in catalogue order.
    QList<Plan> packs;
    QList<Plan> partners;
    QList<Plan> subscriptionPacks;
    QList<Plan> lifetimePacks;
    bool bothKinds = false;
    PlanKind shownKind = PlanKind::pack;
    bool bothCategories = false;
    PackCategory shownCategory = PackCategory::subscription;
    // Present when the pack page carries the delisted notice: the
    // subscription's plan name, "" when it has none.
    std::optional<QString> delistedPlanName;

    static PlansView of(PageState status, const QList<Plan>& catalogue, const std::optional<UserInfo>& user,
                        const std::optional<UserSubscription>& subscription, PlanKind selectedKind,
                        PackCategory selectedCategory);

    // The packs of the shown category.
    const QList<Plan>& packList() const {
        return shownCategory == PackCategory::lifetime ? lifetimePacks : subscriptionPacks;
    }
};

// The user's total discount: "discount" plus "plan_benefit_discount",
// clamped to 0 … 100.
int totalDiscountPercent(const UserInfo& user);

// A usable coupon of the wallet lists the plan among its "limit_plan_ids";
// a coupon for every plan (no list) does not count.
bool couponUsableFor(const CouponWallet& wallet, qint64 planId);
// The same over the registered coupon wallet; false while none is registered.
bool couponUsableFor(qint64 planId);

// The catalogue's reload, while the catalogue lives (the refresh controls
// of the plans tab).
QCoro::Task<> reloadCatalogue(QPointer<PlanCatalogController> catalog);

// Makes the catalogue's flash request name the plan, also when it named it
// already (the cards flash on each change of the request).
void requestPlanFlash(PlanCatalogController& catalog, qint64 planId);

// The configuration bundle's "app.feature.show_discount_label": on for true,
// a number other than 0, "1" or "true"; off when absent or no bundle is
// registered.
bool discountLabelShown();
// The site configuration's "is_giftcard_enable" (on when absent, and while
// no site configuration is registered).
bool giftcardsEnabled();
