#pragma once

#include "core/wire_json.h"

#include <QString>

#include <chrono>
#include <optional>

// The coupon of the new-user coupon activity: a fixed amount in cents or,
// for a percent coupon, a whole percent, usable from started_at until
// ended_at (epoch seconds; no end means it never expires).
struct NewUserCoupon {
    QString code;
    bool percent = false;
    qint64 value = 0;
    std::optional<qint64> startedAt;
    std::optional<qint64> endedAt;

    // None unless `value` is an object whose "code" is a non-empty text;
    // "type" 2 (also "2") is a percent coupon, the numbers are lenient.
    static std::optional<NewUserCoupon> fromJson(const WireJson& value);

    // None without an end; otherwise the time until ended_at, zero once it
    // has passed (then the coupon counts as expired).
    std::optional<std::chrono::seconds> timeLeft() const;
    bool isExpired() const { return timeLeft() == std::chrono::seconds(0); }

    bool operator==(const NewUserCoupon&) const = default;
};
