#pragma once

#include "core/wire_json.h"
#include "referral/activity_reward.h"
#include "referral/referral_enums.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One reward the service credited (or holds, or took back) for an activity;
// ids grow with newer grants. A grant's reward has no fallback.
struct ActivityGrant {
    qint64 id = 0;
    std::optional<QString> activityName;
    ActivityReward reward;
    ActivityGrantStatus status = ActivityGrantStatus::unknown;
    std::optional<qint64> grantedAt;
    std::optional<qint64> createdAt;

    // "activity_name" and "reward_type" must be texts when present
    // (WireTypeError otherwise); "activity_id" and "milestone" are read and
    // not kept.
    static ActivityGrant fromJson(const WireJson& object);
    bool operator==(const ActivityGrant&) const = default;
};

// One page of the grants: its items in the service's order and the total.
struct ActivityGrantResult {
    QList<ActivityGrant> items;
    qint64 total = 0;
};

// The status of a code: a number's integer part, or a whole number read
// from the value's text; pending 0, granted 1, revoked 2, anything else
// (a word such as "granted" included) unknown.
ActivityGrantStatus parseGrantStatus(const WireJson& value);

Q_DECLARE_METATYPE(ActivityGrant)
