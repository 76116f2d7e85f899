/*
 * Builds subscription and plan records from the service's JSON and works out from the byte counts
 * whether the traffic is used up. The subscription parser hands the nested plan object to the plan
 * parser.
 */
#include "account/user_subscription.h"

#include "account/account_json.h"
#include "core/saturating_math.h"

UserPlan UserPlan::fromJson(const WireJson& plan) {
    UserPlan result;
    result.name = textOrEmpty(plan, "name");
    result.resetPrice = jsonIntOrNull(plan, "reset_price");
    result.renew = jsonInt(plan, "renew");
    return result;
}

UserSubscription UserSubscription::fromJson(const WireJson& data) {
    UserSubscription subscription;
    subscription.planId = jsonIntOrNull(data, "plan_id");
    subscription.expiredAt = jsonIntOrNull(data, "expired_at");
    subscription.u = jsonInt(data, "u");
    subscription.d = jsonInt(data, "d");
    subscription.transferEnable = jsonInt(data, "transfer_enable");
    // A plan that is not an object leaves the field empty. It is read independently of planId, so
    // one may be set without the other.
    if (const WireJson& plan = jsonMember(data, "plan"); plan.is_object()) subscription.plan = UserPlan::fromJson(plan);
    subscription.resetDay = jsonIntOrNull(data, "reset_day");
    subscription.allowNewPeriod = jsonInt(data, "allow_new_period");
    subscription.renewOrderEventId = jsonInt(data, "renew_order_event_id");
    subscription.resetPeriod = jsonIntOrNull(data, "reset_period");
    subscription.nodesVersion = textMember(data, "nodes_version");
    // Checked for their type, not kept.
    for (const char* member : {"token", "email", "uuid", "subscribe_url"}) textMember(data, member);
    return subscription;
}

qint64 UserSubscription::usedBytes() const {
    // Both counts come from the service: a sum beyond 64 bits lies beyond
    // every allowance in the direction of their sign.
    return saturatingAdd(u, d);
}

bool UserSubscription::isTrafficUsedUp() const {
    // Without the first test, an allowance of 0 with nothing used would count as used up. With an
    // allowance of 100, 60 up and 40 down reach it, while 60 and 39 do not.
    return transferEnable >= 1 && usedBytes() >= transferEnable;
}
