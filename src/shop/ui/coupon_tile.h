#pragma once

#include "core/ui/kit/app_icons.h"
#include "shop/coupon_wallet.h"

#include <QList>
#include <QString>

// One row of the coupon list, its texts translated when it is made.
struct CouponTile {
    AppIcon icon;
    QString title;
    QString amount;
    QString detail;
    QString code;
    MyCouponState state = MyCouponState::unknown;
    // False for a gift card.
    bool isCoupon = true;

    // The offer icon; the name or "coupons.kind.coupon"; the percentage or
    // the amount with the currency; whether plans or periods limit it.
    static CouponTile of(const Coupon& coupon);
    // The gift icon; the name or "coupons.kind.giftcard"; the reward by the
    // card's kind ("—" for an unknown one; a missing value counts as 0).
    static CouponTile of(const GiftCard& card);

    bool isAvailable() const { return state == MyCouponState::available; }
    // "coupons.state.pending", "…expired" or "…used"; "" otherwise.
    QString stateText() const;

    bool operator==(const CouponTile&) const = default;
};

// The list's two sections: the available coupons then the available gift
// cards, and the others in the same order, each in wallet order.
struct CouponTileSections {
    QList<CouponTile> usable;
    QList<CouponTile> unusable;

    static CouponTileSections of(const CouponWallet& wallet);
};
