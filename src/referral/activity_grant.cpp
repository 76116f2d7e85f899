/*
 * Builds a grant from its JSON object and maps the loosely typed status value to an enum,
 * accepting both numbers and numeric texts.
 */
#include "referral/activity_grant.h"

#include "account/account_json.h"

#include <cmath>

ActivityGrantStatus parseGrantStatus(const WireJson& value) {
    std::optional<qint64> code;
    if (value.is_number()) {
        const double number = value.get<double>();
        // The bound keeps the cast within the range of qint64, and the fraction is cut off, so 1.9
        // reads as 1, granted.
        if (std::isfinite(number) && std::abs(number) < 9.0e15) code = static_cast<qint64>(std::trunc(number));
    } else if (!value.is_null()) {
        const QString text = value.is_string() ? value.get<QString>() : QString::fromStdString(value.dump());
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok, 10);
        if (ok) code = parsed;
    }
    // An empty code equals none of the three, so null or unreadable text falls through to unknown,
    // not to pending.
    if (code == 0) return ActivityGrantStatus::pending;
    if (code == 1) return ActivityGrantStatus::granted;
    if (code == 2) return ActivityGrantStatus::revoked;
    return ActivityGrantStatus::unknown;
}

ActivityGrant ActivityGrant::fromJson(const WireJson& object) {
    ActivityGrant grant;
    grant.id = jsonInt(object, "id");
    grant.activityName = textMember(object, "activity_name");
    grant.reward =
        ActivityReward::fromTypeAndValue(textMember(object, "reward_type"), jsonMember(object, "reward_value"));
    grant.status = parseGrantStatus(jsonMember(object, "status"));
    grant.grantedAt = jsonIntOrNull(object, "granted_at");
    grant.createdAt = jsonIntOrNull(object, "created_at");
    return grant;
}
