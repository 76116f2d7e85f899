/*
 * Reads both wallet lists with one shared list reader and counts the usable items.
 */
#include "shop/coupon_wallet.h"

#include "shop/shop_json.h"

#include <algorithm>

CouponWallet CouponWallet::fromJson(const WireJson& object) {
    CouponWallet wallet;
    wallet.coupons = readObjectList<Coupon>(jsonMember(object, "coupons"), "a coupon", &Coupon::fromJson);
    wallet.giftCards = readObjectList<GiftCard>(jsonMember(object, "giftcards"), "a gift card", &GiftCard::fromJson);
    return wallet;
}

int CouponWallet::usableCount() const {
    // A generic lambda serves both item types: 2 available coupons and 1 available gift card give
    // 3.
    const auto available = [](const auto& item) { return isCouponAvailable(item); };
    return static_cast<int>(std::count_if(coupons.begin(), coupons.end(), available) +
                            std::count_if(giftCards.begin(), giftCards.end(), available));
}
