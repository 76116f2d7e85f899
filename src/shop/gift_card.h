#pragma once

#include "core/wire_json.h"
#include "shop/shop_enums.h"

#include <QString>

#include <optional>

// A gift card of the wallet, one element of "giftcards".
struct GiftCard {
    QString code;
    QString name;
    // From "type": 1 balance, 2 plan days, 3 traffic, 4 traffic reset, 5 plan.
    MyGiftcardKind kind = MyGiftcardKind::unknown;
    std::optional<qint64> value;
    MyCouponState state = MyCouponState::unknown;

    // A "state" present but not a text fails with WireTypeError.
    static GiftCard fromJson(const WireJson& object);

    bool operator==(const GiftCard&) const = default;
};

MyGiftcardKind myGiftcardKindOf(qint64 type);
