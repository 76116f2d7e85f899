/*
 * Parses a granted reward from JSON into a kind and an amount, and turns that pair back into
 * display text. fromJson picks the members, parseRewardValue makes a finite double of the raw
 * amount, and fromTypeAndValue brings it to the kind's unit, which rewardValueText relies on when
 * it formats. A fallback reward goes through the same parsing.
 */
#include "referral/activity_reward.h"

#include "account/account_json.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/saturating_math.h"

#include <cmath>

namespace {
constexpr double kBytesPerGigabyte = 1073741824.0;

// A value counted in whole units (cents, days, bytes): its integer part,
// or 0 past ±9e15, where a double stops holding every whole number (and a
// count stops fitting the integers the texts print).
double wholeUnits(double value) {
    // Truncation goes towards zero: 500.9 gives 500 and -2.7 gives -2. An infinite or NaN input
    // fails the comparison and gives 0 too.
    const double whole = std::trunc(value);
    return std::abs(whole) < 9.0e15 ? whole : 0;
}
}  // namespace

ActivityReward ActivityReward::withFallback(std::optional<ActivityReward> fallback) const {
    ActivityReward copy = *this;
    // Passing none clears the copy's fallback. The pointee is const and shared, so copies of a
    // reward point at one fallback object without being able to change it for each other.
    copy.m_fallback = fallback ? std::make_shared<const ActivityReward>(std::move(*fallback)) : nullptr;
    return copy;
}

bool ActivityReward::operator==(const ActivityReward& other) const {
    if (kind != other.kind || value != other.value) return false;
    // Past this line both pointers are set, so the dereference below is valid. The fallbacks are
    // compared by content, down the whole chain, since equal rewards parsed separately hold
    // different pointers.
    if (!m_fallback || !other.m_fallback) return !m_fallback && !other.m_fallback;
    return *m_fallback == *other.m_fallback;
}

std::optional<ActivityReward> ActivityReward::fromJson(const WireJson& value) {
    if (!value.is_object()) return std::nullopt;
    const std::optional<QString> type = textMember(value, "reward_type");
    const WireJson& primary = jsonMember(value, "value");
    // Only null makes way for "reward_value": a 0 or an empty text in "value" is kept and read as
    // 0.
    const ActivityReward base = fromTypeAndValue(type, primary.is_null() ? jsonMember(value, "reward_value") : primary);
    const WireJson& fallback = jsonMember(value, "fallback");
    if (!fallback.is_object()) return base;
    // The recursion lets a one-time reward carry a fallback of its own; its depth follows the
    // nesting of the JSON.
    const std::optional<ActivityReward> onetime = fromJson(jsonMember(fallback, "onetime"));
    if (!onetime || onetime->kind == ActivityRewardKind::unknown) return base;
    return base.withFallback(onetime);
}

ActivityReward ActivityReward::fromTypeAndValue(const std::optional<QString>& type, const WireJson& raw) {
    const double v = parseRewardValue(raw);
    ActivityReward reward;
    const QString t = type.value_or(QString());
    if (t == u"balance" || t == u"balance_fixed") {
        reward.kind = ActivityRewardKind::balanceCents;
        reward.value = wholeUnits(v);
    } else if (t == u"balance_percent") {
        reward.kind = ActivityRewardKind::balancePercent;
        reward.value = v;
    } else if (t == u"plan_days") {
        reward.kind = ActivityRewardKind::planDays;
        reward.value = wholeUnits(v);
    } else if (t == u"traffic") {
        reward.kind = ActivityRewardKind::trafficBytes;
        reward.value = wholeUnits(v);
    } else if (t == u"traffic_gb") {
        reward.kind = ActivityRewardKind::trafficBytes;
        // Rounding comes before wholeUnits so that the nearest byte is taken: 0.7 makes
        // 751619276.8 and ends as 751619277, where truncation alone would give 751619276.
        reward.value = wholeUnits(std::round(v * kBytesPerGigabyte));
    } else if (t == u"traffic_percent") {
        reward.kind = ActivityRewardKind::trafficPercent;
        reward.value = v;
    } else if (t == u"coupon") {
        reward.kind = ActivityRewardKind::coupon;
    }
    return reward;
}

double parseRewardValue(const WireJson& value) {
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? number : 0;
    }
    if (value.is_null()) return 0;
    // Text is tried as a whole number first, so "500" takes the integer path and "12.5" the
    // decimal one. A boolean, list or object becomes its JSON text, which neither parse accepts,
    // and so ends as 0.
    const QString text = (value.is_string() ? value.get<QString>() : QString::fromStdString(value.dump())).trimmed();
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok, 10);
    if (ok) return static_cast<double>(whole);
    const double decimal = text.toDouble(&ok);
    return ok && std::isfinite(decimal) ? decimal : 0;
}

QString rewardKindLabel(ActivityRewardKind kind) {
    switch (kind) {
        case ActivityRewardKind::balanceCents:
        case ActivityRewardKind::balancePercent:
            return appText(QStringLiteral("activity.center.reward.label.balance"));
        case ActivityRewardKind::planDays:
            return appText(QStringLiteral("activity.center.reward.label.planDays"));
        case ActivityRewardKind::trafficBytes:
        case ActivityRewardKind::trafficPercent:
            return appText(QStringLiteral("activity.center.reward.label.traffic"));
        case ActivityRewardKind::coupon:
            return appText(QStringLiteral("activity.center.reward.coupon"));
        case ActivityRewardKind::unknown:
            break;
    }
    return appText(QStringLiteral("activity.center.reward.unknown"));
}

QString rewardValueText(const ActivityReward& reward) {
    switch (reward.kind) {
        case ActivityRewardKind::balanceCents:
            return u'+' + formatMoneyWithCurrency(saturatedFromReal(reward.value));
        case ActivityRewardKind::balancePercent:
            return formatPlainNumber(reward.value) + u'%';
        case ActivityRewardKind::planDays:
            return u'+' + appText(QStringLiteral("activity.checkin.unit.days"),
                                  {{QStringLiteral("n"), QString::number(saturatedFromReal(reward.value))}});
        case ActivityRewardKind::trafficBytes:
            return u'+' + formatBytes(saturatedFromReal(reward.value));
        case ActivityRewardKind::trafficPercent:
            return u'+' + formatPlainNumber(reward.value) + u'%';
        case ActivityRewardKind::coupon:
        case ActivityRewardKind::unknown:
            break;
    }
    return QStringLiteral("—");
}
