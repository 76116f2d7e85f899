#include "referral/new_user_coupon.h"

#include "core/clock.h"

std::optional<NewUserCoupon> NewUserCoupon::fromJson(const WireJson& value) {
    if (!value.is_object()) return std::nullopt;
    const WireJson& code = jsonMember(value, "code");
    if (!code.is_string() || code.get<QString>().isEmpty()) return std::nullopt;
    NewUserCoupon coupon;
    coupon.code = code.get<QString>();
    coupon.percent = jsonInt(value, "type") == 2;
    coupon.value = jsonInt(value, "value");
    coupon.startedAt = jsonIntOrNull(value, "started_at");
    coupon.endedAt = jsonIntOrNull(value, "ended_at");
    return coupon;
}

std::optional<std::chrono::seconds> NewUserCoupon::timeLeft() const {
    if (!endedAt) return std::nullopt;
    // No difference is taken for an end already past: it could run out of range.
    const qint64 now = Clock::instance().epochSeconds();
    return std::chrono::seconds(*endedAt > now ? *endedAt - now : 0);
}
