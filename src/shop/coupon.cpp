/*
 * Turns the service's coupon objects into values, picks the one to feature and works out what a
 * coupon takes off an amount. Parsing is lenient: unusable list elements are dropped and an
 * unreadable state becomes unknown, so one odd field does not cost the whole coupon.
 */
#include "shop/coupon.h"

#include "account/account_json.h"
#include "core/errors.h"
#include "core/saturating_math.h"

#include <algorithm>

namespace {
QList<qint64> planIds(const WireJson& value) {
    QList<qint64> ids;
    if (!value.is_array()) return ids;
    for (const WireJson& element : value)
        if (const std::optional<qint64> id = jsonIntOrNull(element)) ids.append(*id);
    return ids;
}

QStringList periods(const WireJson& value) {
    QStringList texts;
    if (!value.is_array()) return texts;
    for (const WireJson& element : value) {
        if (element.is_null()) continue;
        // An element that is not a string is kept as its wire text; nulls and empty texts are left
        // out.
        const QString text = element.is_string() ? element.get<QString>() : toWireText(element);
        if (!text.isEmpty()) texts.append(text);
    }
    return texts;
}
}  // namespace

MyCouponState myCouponStateOf(const WireJson& object) {
    const std::optional<QString> state = textMember(object, "state");
    return state ? enumFromNameOrUnknown<MyCouponState>(*state) : MyCouponState::unknown;
}

Coupon Coupon::fromJson(const WireJson& object) {
    Coupon coupon;
    coupon.code = jsonString(object, "code");
    coupon.name = jsonString(object, "name");
    coupon.isPercent = jsonInt(object, "type") == 2;
    coupon.value = jsonInt(object, "value");
    coupon.limitPlanIds = planIds(jsonMember(object, "limit_plan_ids"));
    coupon.limitPeriods = periods(jsonMember(object, "limit_period"));
    coupon.startedAt = jsonIntOrNull(object, "started_at");
    coupon.endedAt = jsonIntOrNull(object, "ended_at");
    coupon.state = myCouponStateOf(object);
    return coupon;
}

// Both coupons must have an end time, since value() throws on an empty optional.
// pickFeaturedCoupon checks this before it calls.
bool compareByEndTime(const Coupon& a, const Coupon& b) {
    return a.endedAt.value() < b.endedAt.value();
}

Coupon pickFeaturedCoupon(const QList<Coupon>& coupons) {
    if (coupons.isEmpty()) throw ArgumentError("pickFeaturedCoupon needs at least one coupon");
    const Coupon* ending = nullptr;
    // The earliest end wins, and the strict comparison keeps the first of equals. Coupons without
    // an end are considered only when none has one; then the largest value wins, again the first
    // of equals.
    for (const Coupon& coupon : coupons)
        if (coupon.endedAt && (!ending || compareByEndTime(coupon, *ending))) ending = &coupon;
    if (ending) return *ending;
    return *std::max_element(coupons.begin(), coupons.end(),
                             [](const Coupon& a, const Coupon& b) { return a.value < b.value; });
}

qint64 couponDiscount(const Coupon& coupon, qint64 amount) {
    // Also keeps the clamp below valid, as its upper bound must not be less than 0.
    if (amount < 1) return 0;
    qint64 discount = coupon.value;
    if (coupon.isPercent) {
        // Half away from zero on whole numbers: (2·a·v ± 100) / 200, truncated,
        // in 128 bits: the service's value may be anything 64 bits hold.
        const __int128 twice = static_cast<__int128>(2) * amount * coupon.value;
        // For 15 percent of 250, twice is 7500, and 7600 / 200 gives 38, which is 37.5 rounded up.
        discount = saturated((twice + (twice < 0 ? -100 : 100)) / 200);
    }
    // A fixed 500 off an amount of 300 takes 300, and a negative value takes 0, so the price
    // neither drops below zero nor rises.
    return std::clamp<qint64>(discount, 0, amount);
}
