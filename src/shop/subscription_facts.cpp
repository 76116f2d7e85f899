/*
 * Derives the figures, flags and texts of the subscription cards from one subscription, the
 * optional account and a time. SubscriptionFacts::of fills the traffic part only for a limited
 * plan, leaving the defaults otherwise, then the end time and the texts. `now` is passed through,
 * so all results of one call refer to the same instant; the overloads without it read the Clock.
 */
#include "shop/subscription_facts.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/saturating_math.h"

#include <algorithm>

namespace {
constexpr qint64 kDaySeconds = 86'400;

// `part` ≤ `whole` / `divisor`, without overflow.
bool atMostShare(qint64 part, qint64 whole, qint64 divisor) {
    // Multiplying instead of dividing avoids a truncated share: for a whole of 15 and a divisor of
    // 10, part 1 passes (10 ≤ 15) and part 2 does not (20 > 15).
    return static_cast<__int128>(part) * divisor <= static_cast<__int128>(whole);
}
}  // namespace

qint64 daysLeft(std::optional<qint64> t, qint64 now) {
    if (!t) return 0;
    const qint64 left = saturatingSub(*t, now);
    if (left <= 0) return 0;
    // 86,400 seconds left give 1 day, 86,401 give 2.
    return left / kDaySeconds + (left % kDaySeconds != 0 ? 1 : 0);
}

qint64 daysLeft(std::optional<qint64> t) {
    return daysLeft(t, Clock::instance().epochSeconds());
}

SubscriptionFacts SubscriptionFacts::of(const UserSubscription& subscription, const std::optional<UserInfo>& userInfo,
                                        qint64 now) {
    SubscriptionFacts facts;
    const qint64 allowance = subscription.transferEnable;
    facts.limited = allowance > 0;
    if (facts.limited) {
        facts.allowanceBytes = allowance;
        // Usage beyond the allowance is cut to it, which keeps both fractions within 0 … 1 and the
        // remaining bytes from going negative.
        const qint64 used = std::clamp<qint64>(subscription.usedBytes(), 0, allowance);
        facts.remainingBytes = saturatingSub(allowance, used);
        facts.usedFraction = double(used) / double(allowance);
        facts.remainingFraction = double(facts.remainingBytes) / double(allowance);
        facts.depleted = subscription.isTrafficUsedUp();
        const bool tenthOrLess = atMostShare(facts.remainingBytes, allowance, 10);
        const bool quarterOrLess = atMostShare(facts.remainingBytes, allowance, 4);
        facts.lowTraffic = !facts.depleted && tenthOrLess;
        // The tenth is tested before the quarter because it lies within it. With an allowance of
        // 1000, 100 left is error, 250 amber and 251 brand.
        facts.trafficTone = facts.depleted || tenthOrLess ? TrafficTone::error
                            : quarterOrLess               ? TrafficTone::amber
                                                          : TrafficTone::brand;
        // Adding half the divisor rounds half up: 1 of 200 gives 400 / 400 = 1. 999 of 1000
        // already gives 100, so use `depleted`, not 100 %, to tell that nothing is left.
        facts.usedPercent =
            static_cast<int>((static_cast<__int128>(used) * 200 + allowance) / (static_cast<__int128>(allowance) * 2));
    }

    facts.endTime = subscription.expiredAt;
    // The account's end feeds only endTime and `expired`; expiringSoon and expiryText below use
    // the subscription's own.
    if (!facts.endTime && userInfo) facts.endTime = userInfo->expiredAt;
    facts.expired = facts.endTime && *facts.endTime > 0 && *facts.endTime < now;
    const qint64 days = daysLeft(subscription.expiredAt, now);
    facts.expiringSoon = subscription.expiredAt && days >= 1 && days <= kExpiringSoonDays;
    facts.renewable = !subscription.plan || subscription.plan->renew == 1;

    facts.expiryText = subscription.expiredAt && *subscription.expiredAt >= 1
                           ? formatDateOrDash(subscription.expiredAt)
                           : appText(QStringLiteral("home.sub.noExpiry"));
    const std::optional<qint64> resetDay = subscription.resetDay;
    if (!resetDay || *resetDay < 0)
        facts.resetText = appText(QStringLiteral("home.sub.resetNone"));
    else if (*resetDay == 0)
        facts.resetText = appText(QStringLiteral("home.sub.resetToday"));
    else
        facts.resetText =
            appText(QStringLiteral("home.sub.resetIn"), {{QStringLiteral("days"), QString::number(*resetDay)}});
    facts.remainingText =
        facts.limited ? formatBytes(facts.remainingBytes) : appText(QStringLiteral("home.sub.unlimited"));
    return facts;
}

bool canStartNewPeriod(const UserSubscription& subscription, qint64 now) {
    if (subscription.allowNewPeriod != 1 || !subscription.expiredAt || *subscription.expiredAt <= 0 ||
        !subscription.resetPeriod)
        return false;
    const qint64 period = *subscription.resetPeriod;
    const qint64 periodDays = period == 1 ? 30 : period == 12 ? 365 : period;
    const qint64 left = saturatingSub(*subscription.expiredAt, now);
    // Whole days rounded down, also below zero.
    const qint64 wholeDays = left >= 0 ? left / 86'400 : -((-left + 86'399) / 86'400);
    // For a monthly period the bound is 30 + 1, so 31 whole days left are refused and 32 are
    // enough.
    return wholeDays > saturatingAdd(periodDays, 1);
}

bool canStartNewPeriod(const UserSubscription& subscription) {
    return canStartNewPeriod(subscription, Clock::instance().epochSeconds());
}
