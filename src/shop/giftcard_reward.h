#pragma once

#include "core/wire_json.h"
#include "shop/shop_enums.h"

#include <QMetaType>

// What a redeemed gift-card code gave. The value's unit follows the kind:
// hundredths of the currency unit (balance), days (expireDays, plan; 0 for a
// plan for ever), GB (trafficGB); trafficReset and unknown carry none.
struct GiftcardReward {
    GiftcardKind kind = GiftcardKind::unknown;
    qint64 value = 0;

    // "type" and "value" when they are JSON numbers (their integer part),
    // else 0; a type outside 1 … 5 is unknown. Read from the answer's top
    // level, or from its "data" object when the top level has no numeric
    // "type" and "data" has one (both from the same place). An answer that
    // tells no reward either way is unknown: the generic line.
    static GiftcardReward fromJson(const WireJson& body);

    bool operator==(const GiftcardReward&) const = default;
};

// 1 balance, 2 expireDays, 3 trafficGB, 4 trafficReset, 5 plan; else unknown.
GiftcardKind giftcardKindOf(qint64 type);

Q_DECLARE_METATYPE(GiftcardReward)
