/*
 * Turns the service's activity JSON into Activity values. Activity::fromJson reads the type first
 * and hands it to ActivityProgress::fromJson, where it decides what the shared "tiers" list is
 * read as and whether the coupon members are read at all. Fields that do not apply to the type
 * keep their defaults, so a reader must look at the type before trusting an empty list or a
 * missing coupon.
 */
#include "referral/activity.h"

#include "account/account_json.h"
#include "shop/shop_json.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<ActivityType, const char16_t*>, 5> kActivityTypes{{
    {ActivityType::rechargeBonus, u"recharge_bonus"},
    {ActivityType::purchaseGift, u"purchase_gift"},
    {ActivityType::purchaseCashback, u"purchase_cashback"},
    {ActivityType::inviteReward, u"invite_reward"},
    {ActivityType::newUserCoupon, u"new_user_coupon"},
}};
}  // namespace

ActivityType parseActivityType(const std::optional<QString>& text) {
    if (!text) return ActivityType::unknown;
    // The comparison is exact and case-sensitive: "invite_reward" matches, while "Invite_Reward"
    // or a padded text ends as unknown.
    for (const auto& [type, wire] : kActivityTypes)
        if (*text == QStringView(wire)) return type;
    return ActivityType::unknown;
}

InviteMilestone InviteMilestone::fromJson(const WireJson& object) {
    InviteMilestone milestone;
    milestone.count = jsonInt(object, "count");
    milestone.reward = ActivityReward::fromJson(jsonMember(object, "reward"));
    // Compared with the JSON value true, so a missing member, null or the text "true" leaves the
    // milestone not reached.
    milestone.reached = jsonMember(object, "reached") == WireJson(true);
    milestone.grantStatus = jsonIntOrNull(object, "grant_status");
    return milestone;
}

RechargeTier RechargeTier::fromJson(const WireJson& object) {
    RechargeTier tier;
    tier.amount = jsonInt(object, "amount");
    const WireJson& misspelt = jsonMember(object, "bounus");
    // Only a null "bounus" lets "bonus" in; a zero does not. With "bounus" 0 and "bonus" 500 the
    // tier's bonus is 0.
    tier.bonus = jsonInt(misspelt.is_null() ? jsonMember(object, "bonus") : misspelt);
    return tier;
}

ActivityProgress ActivityProgress::fromJson(const WireJson& object, ActivityType type) {
    ActivityProgress progress;
    progress.inviteCount = jsonInt(object, "invite_count");
    progress.myGrantCount = jsonInt(object, "my_grant_count");
    // Every element must be an object whatever the type; only two types keep them.
    const WireJson& tiers = jsonMember(object, "tiers");
    if (type == ActivityType::inviteReward) {
        progress.milestones = readObjectList<InviteMilestone>(tiers, "activity tier", &InviteMilestone::fromJson);
    } else if (type == ActivityType::rechargeBonus) {
        progress.rechargeTiers = readObjectList<RechargeTier>(tiers, "activity tier", &RechargeTier::fromJson);
    } else {
        // Run only for its check of the elements; the list of zeros it builds is dropped.
        readObjectList<int>(tiers, "activity tier", [](const WireJson&) { return 0; });
    }
    // A state text other than these two leaves the state at none. The coupon is read whatever the
    // state says.
    if (type == ActivityType::newUserCoupon) {
        const WireJson& state = jsonMember(object, "state");
        if (state == WireJson("available"))
            progress.state = NewUserCouponState::available;
        else if (state == WireJson("claimed"))
            progress.state = NewUserCouponState::claimed;
        progress.coupon = NewUserCoupon::fromJson(jsonMember(object, "coupon"));
    }
    return progress;
}

Activity Activity::fromJson(const WireJson& object) {
    Activity activity;
    activity.id = jsonInt(object, "id");
    activity.name = textOrEmpty(object, "name");
    activity.type = parseActivityType(textMember(object, "type"));
    activity.startedAt = jsonIntOrNull(object, "started_at");
    activity.endedAt = jsonIntOrNull(object, "ended_at");
    activity.noticeId = jsonIntOrNull(object, "notice_id");
    if (const WireJson& conditions = jsonMember(object, "conditions"); conditions.is_object())
        activity.conditions = conditions;
    activity.rewards = ActivityReward::fromJson(jsonMember(object, "rewards"));
    // Must come after the type is parsed, since the type picks the reading of the tiers. Progress
    // that is not an object leaves zero counts and empty lists instead of failing.
    if (const WireJson& progress = jsonMember(object, "progress"); progress.is_object())
        activity.progress = ActivityProgress::fromJson(progress, activity.type);
    return activity;
}
