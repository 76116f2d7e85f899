#pragma once

#include "core/wire_json.h"
#include "referral/activity_reward.h"
#include "referral/new_user_coupon.h"
#include "referral/referral_enums.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One step of an invite activity: the invited users it needs, its reward,
// whether it is reached and the grant status code of its reward (1 granted).
struct InviteMilestone {
    qint64 count = 0;
    std::optional<ActivityReward> reward;
    bool reached = false;
    std::optional<qint64> grantStatus;

    static InviteMilestone fromJson(const WireJson& object);
    bool operator==(const InviteMilestone&) const = default;
};

// One step of a recharge bonus: the amount to recharge and the bonus, both
// in cents. The service spells the bonus "bounus"; that member wins.
struct RechargeTier {
    qint64 amount = 0;
    qint64 bonus = 0;

    static RechargeTier fromJson(const WireJson& object);
    bool operator==(const RechargeTier&) const = default;
};

// How far the user got in an activity. The one wire list "tiers" becomes
// milestones for an invite activity and recharge tiers for a recharge
// bonus; the coupon state and the coupon belong to the new-user coupon
// activity only.
struct ActivityProgress {
    qint64 inviteCount = 0;
    QList<InviteMilestone> milestones;
    QList<RechargeTier> rechargeTiers;
    qint64 myGrantCount = 0;
    NewUserCouponState state = NewUserCouponState::none;
    std::optional<NewUserCoupon> coupon;

    // An element of a "tiers" list that is not an object fails (WireTypeError).
    static ActivityProgress fromJson(const WireJson& object, ActivityType type);
    bool operator==(const ActivityProgress&) const = default;
};

// One activity the service runs for the user. "name" and "type" must be
// texts when present (WireTypeError otherwise); the numbers are lenient.
struct Activity {
    qint64 id = 0;
    QString name;
    ActivityType type = ActivityType::unknown;
    std::optional<qint64> startedAt;
    // None: the activity has no end.
    std::optional<qint64> endedAt;
    std::optional<qint64> noticeId;
    // As it arrived when an object (other screens read "require_paid" and
    // the like from it).
    std::optional<WireJson> conditions;
    std::optional<ActivityReward> rewards;
    ActivityProgress progress;

    static Activity fromJson(const WireJson& object);
    bool operator==(const Activity&) const = default;
};

// The type by its exact wire text; anything else, or none, is unknown.
ActivityType parseActivityType(const std::optional<QString>& text);

Q_DECLARE_METATYPE(Activity)
