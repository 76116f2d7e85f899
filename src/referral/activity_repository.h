#pragma once

#include "referral/activity.h"
#include "referral/activity_grant.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

class ActivityApi;

// The activities and the reward grants from ActivityApi's answers. A
// failed request fails with its ApiException; a malformed answer (an
// element that is not an object, a strict text that is not one) fails with
// WireTypeError. An empty answer body counts as an empty object.
class ActivityRepository {
public:
    explicit ActivityRepository(ActivityApi& api);

    // The activities of "data" in the service's order; none when "data" is
    // not a list.
    QCoro::Task<QList<Activity>> fetchActivities();
    // One page of grants (pages from 1) and the answer's top-level "total"
    // (its integer part; the page's item count when it is not a number).
    QCoro::Task<ActivityGrantResult> fetchActivityGrants(int page);
    // Claims the new-user coupon (claimNewUserCoupon): the coupon of the
    // answer's "data"."coupon", none when "data" is no object or holds no
    // coupon. A failed request fails with its ApiException.
    QCoro::Task<std::optional<NewUserCoupon>> claimNewUserCoupon();

    // The readers of the two answers.
    static QList<Activity> activitiesOf(const WireJson& body);
    static ActivityGrantResult grantsOf(const WireJson& body);
    static std::optional<NewUserCoupon> claimedCouponOf(const WireJson& body);

private:
    ActivityApi& m_api;
};
