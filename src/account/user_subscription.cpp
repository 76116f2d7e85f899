#include "account/user_subscription.h"

#include "account/account_json.h"

#include <QtNumeric>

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

bool UserSubscription::isTrafficUsedUp() const {
    if (transferEnable < 1) return false;
    // Both counts come from the service: their sum may not fit in 64 bits,
    // and then it lies beyond every allowance in the direction of their sign.
    qint64 used = 0;
    if (qAddOverflow(u, d, &used)) return u > 0;
    return used >= transferEnable;
}
