#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class FakeAccounts;
class FakeEvents;

// The activity centre and the daily check-in of each account.
//
// The activities' names, and with them the grants', are demo texts in
// Chinese and English (fakeDemoText).
// "/api/v1/app/activity/fetch" wants exactly {"channel": "direct"} and
// answers one activity of each type in "data": a recharge bonus whose tiers
// carry the service's misspelt "bounus" (one tier only "bonus"), a purchase
// gift with a one-time fallback, a cashback, an invite reward with
// milestones, and a new-user coupon activity "available" without a coupon.
// "/api/v1/app/activity/grants" wants exactly {"current", "page_size"}
// (whole numbers) and answers that page of the account's grants, newest
// first, with "data" and "total" at the top level: 25 at first (granted,
// pending and revoked; balance, plan days, traffic and coupon rewards).
// "/api/v1/app/activity/coupon/claim" wants exactly {"channel": "direct"}
// and claims the new-user coupon once per account: the activity turns
// "claimed" with a coupon ending 45 minutes after the claim, which "data"
// answers as "coupon" (a second claim answers the same coupon).
// "/api/v1/app/checkin/status" and "/api/v1/app/checkin" take no body; a
// second check-in on the same day (UTC+8) is refused with 400
// "APP_CHECKIN_ALREADY_DONE" and the service's own message.
class FakeActivities {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/activity/fetch";
    static constexpr char kGrantsPath[] = "/api/v1/app/activity/grants";
    static constexpr char kCheckinStatusPath[] = "/api/v1/app/checkin/status";
    static constexpr char kCheckinPath[] = "/api/v1/app/checkin";
    static constexpr char kClaimCouponPath[] = "/api/v1/app/activity/coupon/claim";
    static constexpr char kClaimedCouponCode[] = "NEWUSER45";
    // The claimed new-user coupon ends this long after the claim.
    static constexpr qint64 kClaimedCouponMinutes = 45;
    static constexpr char kAlreadyCheckedInMessage[] = "You have already checked in today";
    static constexpr qint64 kRewardTrafficMb = 256;
    static constexpr qint64 kRewardExpireMinutes = 120;

    FakeActivities(FakeAccounts& accounts, FakeEvents& events);

    // Three more activities before the coupon (on in `make run`): a recharge
    // without tiers ending in 4 days, a cashback that ended an hour ago, and
    // an invite activity with every milestone reached (one of count 0, one
    // pending with a one-time fallback, one revoked).
    bool showcase = false;

    // The answer of an activity or check-in path; none for the other paths.
    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // The activities every account sees, made on first use from the clock.
    FakeJson& activities();
    void setActivities(FakeJson activities) { m_activities = std::move(activities); }
    // The account's grants, newest first (the default 25 on first use).
    FakeJson& grants(const QString& email);
    // The activity whose grants addGrant and reward make: the recharge bonus.
    static constexpr qint64 kRewardActivityId = 301;

    // Puts a new grant of `activityName` at the top (the next id) and answers it.
    FakeJson addGrant(const QString& email, const QString& activityName, const QString& rewardType,
                      FakeJson rewardValue, int status = 1);
    // A granted balance grant of the recharge bonus, credited to the balance
    // (logged as "activity_reward" with the activity's name as its remark),
    // and the "activity_reward" event that tells the account's devices;
    // answers the id.
    qint64 reward(const QString& email, qint64 cents = 1500);
    // Whether the account checked in on the service's current day.
    bool checkedInToday(const QString& email) const;
    void setCheckinEnabled(bool enabled) { m_checkinEnabled = enabled; }
    // The account's claimed new-user coupon, if it claimed one.
    std::optional<FakeJson> claimedCoupon(const QString& email) const;
    // Told of every claim (the service puts the coupon into the wallet).
    void setCouponClaimedListener(std::function<void(const QString& email, const FakeJson& coupon)> listener) {
        m_claimed = std::move(listener);
    }
    // The next claims fail with status 500.
    void failNextClaims(int count) { m_failClaims = count; }

    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }

    FakeJson defaultActivities() const;
    FakeJson defaultGrants() const;

    // The activities, grants, check-ins and claimed coupons, as a restarted
    // service remembers them.
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when it is not one.
    bool remember(const FakeJson& memory);

private:
    FakeJson pushGrant(const QString& email, FakeJson activityName, const QString& rewardType, FakeJson rewardValue,
                       int status);
    qint64 now() const;
    qint64 today() const;
    FakeAnswer grantsPage(const QString& email, const FakeJson& body);
    FakeAnswer checkIn(const QString& email);
    FakeJson status(const QString& email) const;
    FakeJson activitiesFor(const QString& email);
    FakeAnswer claim(const QString& email);

    FakeAccounts& m_accounts;
    FakeEvents& m_events;
    std::optional<FakeJson> m_activities;
    QHash<QString, FakeJson> m_grants;
    QHash<QString, qint64> m_checkinDay;
    bool m_checkinEnabled = true;
    QHash<QString, FakeJson> m_claimedCoupons;
    std::function<void(const QString&, const FakeJson&)> m_claimed;
    int m_failClaims = 0;
    std::function<qint64()> m_clock;
};
