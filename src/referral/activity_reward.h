#pragma once

#include "core/wire_json.h"
#include "referral/referral_enums.h"

#include <QString>

#include <memory>
#include <optional>

// What an activity grants: the kind and its amount in the kind's unit
// (cents of balance, days of plan time, bytes of traffic; a percent for the
// two percent kinds, which keep a fraction), and the one-time reward given
// instead in some cases.
struct ActivityReward {
    ActivityRewardKind kind = ActivityRewardKind::unknown;
    double value = 0;

    const ActivityReward* fallback() const { return m_fallback.get(); }
    ActivityReward withFallback(std::optional<ActivityReward> fallback) const;

    // None unless `value` is an object. Reads "reward_type" (a text, strict)
    // and "value", else "reward_value"; a "fallback" object's "onetime"
    // reward is kept unless it is none or of an unknown kind.
    static std::optional<ActivityReward> fromJson(const WireJson& value);
    // The kind by the exact reward type, and the value in its unit; an
    // unlisted type (or none) is unknown with 0. A value counted in whole
    // units (cents, days, bytes) is truncated, and 0 past ±9e15.
    static ActivityReward fromTypeAndValue(const std::optional<QString>& type, const WireJson& raw);

    bool operator==(const ActivityReward& other) const;

private:
    std::shared_ptr<const ActivityReward> m_fallback;
};

// A JSON number as is; any other value as its text, trimmed, read as a
// whole number or else a decimal; none or an unreadable text gives 0.
double parseRewardValue(const WireJson& value);

// The translated name of a reward kind.
QString rewardKindLabel(ActivityRewardKind kind);
// The amount as the dialogs print it ("+¥5.00", "5%", "+7 days",
// "+1.50 GB", "+12.5%"); "—" for a coupon or an unknown reward.
QString rewardValueText(const ActivityReward& reward);

// Material glyphs (codepoints of the icon font) of the reward labels.
struct RewardGlyph {
    static constexpr char16_t accountBalanceWallet = 0xe850;
    static constexpr char16_t schedule = 0xe8b5;
    static constexpr char16_t bolt = 0xea0b;
    static constexpr char16_t localOffer = 0xe54e;
    static constexpr char16_t cardGiftcard = 0xe8f6;
};

// One row of the reward dialog: its icon (a glyph of the icon font), title,
// value text and colour role.
struct ActivityRewardLabel {
    char16_t icon = RewardGlyph::cardGiftcard;
    QString title;
    QString valueText;
    RewardTone tone = RewardTone::primary;

    bool operator==(const ActivityRewardLabel&) const = default;
};
