/*
 * Turns a plan, its prices and the user into the small pieces a plan card displays: badges,
 * summary chips, statistics cells and labels. The functions keep no state of their own and look
 * translations up when called, so finished texts must be built again after a language change.
 * Badge and cell labels go out as keys, while chips, cell values and units go out as finished
 * text. Chips and cells share the rules of trafficAmount() and isUnlimited(), so both write an
 * allowance alike.
 */
#include "shop/ui/plan_card_facts.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/amount_text.h"
#include "shop/ui/plans_icons.h"

#include <algorithm>

namespace {
QString tr(const char* key) {
    return appText(QString::fromLatin1(key));
}

// A pack plan is compared with planId and any other kind with promoterPlanId, so a user may have a
// current plan of each kind at once. No user, or no id in the field, gives false.
bool isCurrent(const Plan& plan, const std::optional<UserInfo>& user) {
    if (!user) return false;
    const std::optional<qint64>& current = plan.kind == PlanKind::pack ? user->planId : user->promoterPlanId;
    return current && *current == plan.id;
}

// Reads the optional unchecked: call it only after isUnlimited() said false, as planSummaryChips()
// does.
QString trafficText(const std::optional<qint64>& gigabytes) {
    const TrafficAmount amount = trafficAmount(*gigabytes);
    return amount.number + u' ' + amount.unit;
}

QString monthsText(PeriodKey period) {
    if (period == PeriodKey::forever_) return tr("plans.stat.no_expiry");
    return appText(QStringLiteral("plans.stat.months"),
                   {{QStringLiteral("n"), QString::number(periodOptionOf(period).months)}});
}
}  // namespace

QList<PlanBadge> planBadges(const Plan& plan, const std::optional<UserInfo>& user, bool couponUsable) {
    QList<PlanBadge> badges;
    const bool current = isCurrent(plan, user);
    if (current) {
        badges.append({PlanBadge::Kind::current, plan.kind == PlanKind::pack
                                                     ? QStringLiteral("plans.badge.current")
                                                     : QStringLiteral("plans.badge.current_membership")});
    } else if (plan.kind == PlanKind::partner) {
        badges.append({PlanBadge::Kind::membership, QStringLiteral("plans.membership.badge")});
    }
    // A plan the user already has gets neither the hot nor the membership badge; only the coupon
    // badge ignores ownership. A highlighted partner plan the user does not have, with a usable
    // coupon, gives membership, hot and coupon, and the header draws them in that order.
    if (!current && plan.features.highlight) badges.append({PlanBadge::Kind::hot, QStringLiteral("plans.badge.hot")});
    if (couponUsable) badges.append({PlanBadge::Kind::coupon, QStringLiteral("plans.badge.couponUsable")});
    return badges;
}

TrafficAmount trafficAmount(qint64 gigabytes) {
    // Only whole terabytes change the unit, so nothing is rounded: 2048 gives "2" and "TB", while
    // 1536 leaves 512 over and stays "1536" and "GB".
    if (gigabytes >= 1024 && gigabytes % 1024 == 0) return {QString::number(gigabytes / 1024), QStringLiteral("TB")};
    return {QString::number(gigabytes), QStringLiteral("GB")};
}

bool isUnlimited(const std::optional<qint64>& limit) {
    // The empty case is tested first, so the value is read only when there is one; 0 and negative
    // limits count as unlimited too.
    return !limit || *limit < 1;
}

QStringList planSummaryChips(const Plan& plan, const PeriodPrices& prices) {
    QStringList chips;
    if (plan.kind == PlanKind::pack) {
        chips.append(isUnlimited(plan.transferEnable) ? tr("plans.stat.unlimited") : trafficText(plan.transferEnable));
        if (!prices.isEmpty()) {
            // The result is dereferenced at once, which needs at least one entry; the isEmpty()
            // test above sees to that. The price is the second of each pair: with periods at 900,
            // 2500 and 8000 the chip is made from 900.
            const qint64 lowest = std::min_element(prices.begin(), prices.end(), [](const auto& a, const auto& b) {
                                      return a.second < b.second;
                                  })->second;
            QString chip;
            const QString prefix = tr("plans.from.prefix");
            const QString suffix = tr("plans.from.suffix");
            // A language may put its word before the price, after it or on both sides; an empty
            // one is left out together with its space.
            if (!prefix.isEmpty()) chip += prefix + u' ';
            chip += AmountText::compose(formatMoney(lowest), NeighbourServices::currencySymbol());
            if (!suffix.isEmpty()) chip += u' ' + suffix;
            chips.append(chip);
        }
        return chips;
    }
    // An absent, zero or negative rate gives no chip, so a partner plan may have none at all.
    if (plan.promoterDiscount && *plan.promoterDiscount > 0)
        chips.append(tr("plans.membership.discount") + u' ' + QString::number(*plan.promoterDiscount) + u'%');
    if (plan.promoterCommissionRate && *plan.promoterCommissionRate > 0)
        chips.append(tr("plans.membership.rebate") + u' ' + QString::number(*plan.promoterCommissionRate) + u'%');
    return chips;
}

QList<PlanStatCell> planStatCells(const Plan& plan, PeriodKey period) {
    const bool lifetime = period == PeriodKey::forever_;
    QList<PlanStatCell> cells;
    if (plan.kind == PlanKind::pack) {
        // Starts as the unlimited cell, and only a real limit replaces the value and adds a unit.
        // A one-time period differs from the others in the label alone; the amount is the same.
        PlanStatCell traffic{
            PlansIcons::dataUsage, QStringLiteral("∞"), QString(),
            lifetime ? QStringLiteral("plans.stat.traffic_total") : QStringLiteral("plans.stat.traffic_monthly")};
        if (!isUnlimited(plan.transferEnable)) {
            const TrafficAmount amount = trafficAmount(*plan.transferEnable);
            traffic.value = amount.number;
            traffic.unit = amount.unit;
        }
        cells.append(traffic);
        PlanStatCell devices{PlansIcons::devices, tr("plans.stat.unlimited_devices"), QString(),
                             QStringLiteral("plans.stat.concurrent")};
        if (!isUnlimited(plan.deviceLimit)) {
            devices.value = QString::number(*plan.deviceLimit);
            // The unit agrees with the number ("1 device").
            devices.unit =
                appText(QStringLiteral("plans.stat.concurrent_unit"), {{QStringLiteral("n"), devices.value}});
        }
        cells.append(devices);
        cells.append(lifetime ? PlanStatCell{PlansIcons::eventBusy, tr("plans.stat.never"), QString(),
                                             QStringLiteral("plans.stat.validity")}
                              : PlanStatCell{PlansIcons::schedule, monthsText(period), QString(),
                                             QStringLiteral("plans.stat.validity")});
        return cells;
    }
    // A pack plan has three cells whatever its limits. Here a cell without a positive rate is
    // dropped, so a partner plan has one to three, with the validity cell last in both cases.
    if (plan.promoterDiscount && *plan.promoterDiscount > 0)
        cells.append({PlansIcons::percent, QString::number(*plan.promoterDiscount), QStringLiteral("%"),
                      QStringLiteral("plans.stat.discount")});
    if (plan.promoterCommissionRate && *plan.promoterCommissionRate > 0)
        cells.append({PlansIcons::savings, QString::number(*plan.promoterCommissionRate), QStringLiteral("%"),
                      QStringLiteral("plans.stat.rebate")});
    cells.append(lifetime ? PlanStatCell{PlansIcons::allInclusive, tr("plans.stat.forever"), QString(),
                                         QStringLiteral("plans.stat.validity")}
                          : PlanStatCell{PlansIcons::schedule, monthsText(period), QString(),
                                         QStringLiteral("plans.stat.validity")});
    return cells;
}

QString periodLabelText(PeriodKey period) {
    return period == PeriodKey::forever_ ? tr("plans.pack.forever") : appText(periodOptionOf(period).labelKey);
}

// openPlanCheckout() makes the same test on planId and renew before it asks for a preview, so a
// change to the rule belongs in both places.
bool isUnrenewableOwnPlan(const Plan& plan, const std::optional<UserInfo>& user) {
    return user && user->planId && *user->planId == plan.id && plan.renew == 0;
}
