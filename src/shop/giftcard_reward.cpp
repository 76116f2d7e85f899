#include "shop/giftcard_reward.h"

#include <cmath>
#include <limits>

namespace {
// A JSON number's integer value; anything else, and a number no integer
// holds, gives 0.
qint64 integerOf(const WireJson& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<quint64>();
        return number > static_cast<quint64>(std::numeric_limits<qint64>::max()) ? 0 : static_cast<qint64>(number);
    }
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // 2^63 itself is out of range, so the upper bound is strict.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0) return 0;
        return static_cast<qint64>(number);
    }
    return 0;
}
}  // namespace

GiftcardKind giftcardKindOf(qint64 type) {
    switch (type) {
        case 1:
            return GiftcardKind::balance;
        case 2:
            return GiftcardKind::expireDays;
        case 3:
            return GiftcardKind::trafficGB;
        case 4:
            return GiftcardKind::trafficReset;
        case 5:
            return GiftcardKind::plan;
        default:
            return GiftcardKind::unknown;
    }
}

GiftcardReward GiftcardReward::fromJson(const WireJson& body) {
    // Type and value come from one place: the top level, or the "data"
    // object when only that has a numeric type.
    const WireJson& data = jsonMember(body, "data");
    const bool inData =
        !jsonMember(body, "type").is_number() && data.is_object() && jsonMember(data, "type").is_number();
    const WireJson& source = inData ? data : body;
    GiftcardReward reward;
    reward.kind = giftcardKindOf(integerOf(jsonMember(source, "type")));
    reward.value = integerOf(jsonMember(source, "value"));
    return reward;
}
