#pragma once

#include "core/wire_json.h"
#include "shop/coupon.h"
#include "shop/gift_card.h"

#include <QList>
#include <QMetaType>

// The signed-in user's coupons and gift cards, in the answer's order.
struct CouponWallet {
    QList<Coupon> coupons;
    QList<GiftCard> giftCards;

    // "coupons" and "giftcards": a member that is not a list gives none; an
    // element that is not an object fails the wallet (WireTypeError).
    static CouponWallet fromJson(const WireJson& object);

    // The coupons and gift cards that are available.
    int usableCount() const;

    bool operator==(const CouponWallet&) const = default;
};

Q_DECLARE_METATYPE(CouponWallet)
