/*
 * Reads a coupon from its JSON object and measures its remaining time against the shared clock,
 * afresh on each call.
 */
#include "referral/new_user_coupon.h"

#include "core/clock.h"
#include "core/saturating_math.h"

#include <algorithm>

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
    // An end already passed gives a negative difference, which is raised to zero: an end of 100 at
    // time 160 gives -60, hence 0 seconds.
    const qint64 left = saturatingSub(*endedAt, Clock::instance().epochSeconds());
    return std::chrono::seconds(std::max<qint64>(left, 0));
}
