/*
 * Turns the bodies that ActivityApi answers into typed activities, grants and coupons. Each
 * request method awaits one call and hands the body to its static reader, so the parsing can run
 * on a plain JSON value without a request; no state is kept between calls.
 */
#include "referral/activity_repository.h"

#include "referral/activity_api.h"
#include "shop/shop_json.h"

#include <cmath>
#include <limits>

ActivityRepository::ActivityRepository(ActivityApi& api) : m_api(api) {}

QList<Activity> ActivityRepository::activitiesOf(const WireJson& body) {
    return readObjectList<Activity>(jsonMember(body, "data"), "activity", &Activity::fromJson);
}

ActivityGrantResult ActivityRepository::grantsOf(const WireJson& body) {
    ActivityGrantResult result;
    result.items = readObjectList<ActivityGrant>(jsonMember(body, "data"), "activity grant", &ActivityGrant::fromJson);
    const WireJson& total = jsonMember(body, "total");
    const double number = total.is_number() ? total.get<double>() : 0;
    // The range is checked before the cast because converting a double that does not fit qint64 is
    // undefined. A total of 12.7 becomes 12, while a missing total, a text such as "12" or 1e16
    // gives the number of items read from this page.
    if (total.is_number() && std::isfinite(number) && std::abs(number) < 9.0e15)
        result.total = total.is_number_integer() ? total.get<qint64>() : static_cast<qint64>(std::trunc(number));
    else
        result.total = result.items.size();
    return result;
}

QCoro::Task<QList<Activity>> ActivityRepository::fetchActivities() {
    QCoro::Task<WireJson> fetching = m_api.fetch();
    const WireJson body = co_await fetching;
    co_return activitiesOf(body);
}

QCoro::Task<ActivityGrantResult> ActivityRepository::fetchActivityGrants(int page) {
    QCoro::Task<WireJson> fetching = m_api.grants(page);
    const WireJson body = co_await fetching;
    co_return grantsOf(body);
}

std::optional<NewUserCoupon> ActivityRepository::claimedCouponOf(const WireJson& body) {
    const WireJson& data = jsonMember(body, "data");
    if (!data.is_object()) return std::nullopt;
    return NewUserCoupon::fromJson(jsonMember(data, "coupon"));
}

QCoro::Task<std::optional<NewUserCoupon>> ActivityRepository::claimNewUserCoupon() {
    QCoro::Task<WireJson> claiming = m_api.claimCoupon();
    const WireJson body = co_await claiming;
    co_return claimedCouponOf(body);
}
