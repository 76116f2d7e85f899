/*
 * Reads a wallet gift card, mapping its numeric type to a kind and taking its state by the same
 * rule as coupons. A type outside 1 to 5 becomes unknown instead of failing, so such a card stays
 * in the wallet.
 */
#include "shop/gift_card.h"

#include "shop/coupon.h"

MyGiftcardKind myGiftcardKindOf(qint64 type) {
    switch (type) {
        case 1:
            return MyGiftcardKind::balance;
        case 2:
            return MyGiftcardKind::planDays;
        case 3:
            return MyGiftcardKind::traffic;
        case 4:
            return MyGiftcardKind::trafficReset;
        case 5:
            return MyGiftcardKind::plan;
        default:
            return MyGiftcardKind::unknown;
    }
}

GiftCard GiftCard::fromJson(const WireJson& object) {
    GiftCard card;
    card.code = jsonString(object, "code");
    card.name = jsonString(object, "name");
    card.kind = myGiftcardKindOf(jsonInt(object, "type"));
    card.value = jsonIntOrNull(object, "value");
    card.state = myCouponStateOf(object);
    return card;
}
