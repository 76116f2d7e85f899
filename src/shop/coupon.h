#pragma once

#include "core/wire_json.h"
#include "shop/shop_enums.h"

#include <QList>
#include <QString>

#include <optional>

// A discount on plan orders, one element of the wallet's "coupons".
struct Coupon {
    QString code;
    QString name;
    // Type 2 takes a percentage off; every other type a fixed amount.
    bool isPercent = false;
    // The percentage, or the amount in hundredths of the currency unit.
    qint64 value = 0;
    // Empty lists: valid for every plan and period.
    QList<qint64> limitPlanIds;
    // Price fields ("month_price" …).
    QStringList limitPeriods;
    std::optional<qint64> startedAt;
    std::optional<qint64> endedAt;
    MyCouponState state = MyCouponState::unknown;

    // A "state" present but not a text fails with WireTypeError.
    static Coupon fromJson(const WireJson& object);

    bool operator==(const Coupon&) const = default;
};

// The wallet state of an element: the exact names "available", "pending",
// "expired", "used"; any other text or none is unknown, another JSON type
// fails with WireTypeError.
MyCouponState myCouponStateOf(const WireJson& object);

// The state is available (coupons and gift cards alike).
template <typename Item>
bool isCouponAvailable(const Item& item) {
    return item.state == MyCouponState::available;
}

// Earlier end first; both coupons must have an end.
bool compareByEndTime(const Coupon& a, const Coupon& b);
// The coupon to announce: the one ending first among those with an end,
// else the one of the highest value. `coupons` must not be empty.
Coupon pickFeaturedCoupon(const QList<Coupon>& coupons);

// What the coupon takes off `amount` (hundredths): a percentage coupon the
// amount times its value over 100, rounded half away from zero, any other
// its value; within 0 … amount, and 0 for an amount below 1. Whole-number
// arithmetic only.
qint64 couponDiscount(const Coupon& coupon, qint64 amount);
