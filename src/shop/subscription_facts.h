#pragma once

#include "account/user_info.h"
#include "account/user_subscription.h"

#include <QString>

#include <optional>

// The colour role the remaining traffic is drawn in.
enum class TrafficTone { brand, amber, error };

// Whole days from `now` until the end time `t` (epoch seconds), rounded up;
// 0 for none or an end at or before now. Whole-number arithmetic only.
qint64 daysLeft(std::optional<qint64> t, qint64 now);
// The same against the clock's whole epoch seconds.
qint64 daysLeft(std::optional<qint64> t);

// Whether the subscription may start its next traffic period now: the
// service allows it, it ends (above 0) and has a reset period, and more
// than the period's days plus one are left in whole days (a monthly
// period, 1, counts 30 days, a yearly one, 12, 365, any other its own
// number of days). `now` in whole epoch seconds.
bool canStartNewPeriod(const UserSubscription& subscription, qint64 now);
bool canStartNewPeriod(const UserSubscription& subscription);

// What the home subscription cards show of one subscription at `now`
// (whole epoch seconds). The fraction tests compare whole bytes, so a
// remaining share of exactly a tenth or a quarter is never lost to rounding.
struct SubscriptionFacts {
    static constexpr qint64 kExpiringSoonDays = 3;

    // An allowance above 0 (0 or less is unlimited).
    bool limited = false;
    // The allowance in bytes when limited, else 0.
    qint64 allowanceBytes = 0;
    // 0 … 1; 0 when unlimited.
    double usedFraction = 0;
    // 0 … 1; 1 when unlimited.
    double remainingFraction = 1;
    // The allowance less upload and download, within 0 … the allowance.
    qint64 remainingBytes = 0;
    // Limited and upload plus download reached the allowance.
    bool depleted = false;
    // Limited, not depleted, and at most a tenth left.
    bool lowTraffic = false;
    TrafficTone trafficTone = TrafficTone::brand;
    // The used share in whole percent, rounded half up.
    int usedPercent = 0;
    // The subscription's end, else the account's.
    std::optional<qint64> endTime;
    // The end time is above 0 and before now.
    bool expired = false;
    // The subscription's own end is 1 to 3 days away (rounded up).
    bool expiringSoon = false;
    // The plan's renew is 1; no plan counts as renewable.
    bool renewable = true;
    // The subscription's end as a local date, or "home.sub.noExpiry".
    QString expiryText;
    // "home.sub.resetNone", "home.sub.resetToday" or "home.sub.resetIn".
    QString resetText;
    // The remaining bytes written out, or "home.sub.unlimited".
    QString remainingText;

    static SubscriptionFacts of(const UserSubscription& subscription, const std::optional<UserInfo>& userInfo,
                                qint64 now);
};
