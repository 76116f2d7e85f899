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
// "/api/v1/app/activity/fetch" wants exactly {"channel": "direct"} and
// answers one activity of each type in "data": a recharge bonus whose tiers
// carry the service's misspelt "bounus" (one tier only "bonus"), a purchase
// gift with a one-time fallback, a cashback, an invite reward with
// milestones, and a new-user coupon activity "available" without a coupon.
// "/api/v1/app/activity/grants" wants exactly {"current", "page_size"}
// (whole numbers) and answers that page of the account's grants, newest
// first, with "data" and "total" at the top level: 25 at first (granted,
// pending and revoked; balance, plan days, traffic and coupon rewards).
// "/api/v1/app/checkin/status" and "/api/v1/app/checkin" take no body; a
// second check-in on the same day (UTC+8) is refused with 400
// "APP_CHECKIN_ALREADY_DONE" and the service's own message.
class FakeActivities {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/activity/fetch";
    static constexpr char kGrantsPath[] = "/api/v1/app/activity/grants";
    static constexpr char kCheckinStatusPath[] = "/api/v1/app/checkin/status";
    static constexpr char kCheckinPath[] = "/api/v1/app/checkin";
    static constexpr char kAlreadyCheckedInMessage[] = "You have already checked in today";
    static constexpr qint64 kRewardTrafficMb = 256;
    static constexpr qint64 kRewardExpireMinutes = 120;

    FakeActivities(FakeAccounts& accounts, FakeEvents& events);

    // The answer of an activity or check-in path; none for the other paths.
    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // The activities every account sees, made on first use from the clock.
    FakeJson& activities();
    void setActivities(FakeJson activities) { m_activities = std::move(activities); }
    // The account's grants, newest first (the default 25 on first use).
    FakeJson& grants(const QString& email);
    // Puts a new grant at the top (the next id) and answers it.
    FakeJson addGrant(const QString& email, const QString& activityName, const QString& rewardType,
                      FakeJson rewardValue, int status = 1);
    // A granted balance grant of "Spring recharge bonus" and the
    // "activity_reward" event that tells the account's devices; answers the id.
    qint64 reward(const QString& email, qint64 cents = 1500);
    // Whether the account checked in on the service's current day.
    bool checkedInToday(const QString& email) const;
    void setCheckinEnabled(bool enabled) { m_checkinEnabled = enabled; }

    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }

    FakeJson defaultActivities() const;
    FakeJson defaultGrants() const;

private:
    qint64 now() const;
    qint64 today() const;
    FakeAnswer grantsPage(const QString& email, const FakeJson& body);
    FakeAnswer checkIn(const QString& email);
    FakeJson status(const QString& email) const;

    FakeAccounts& m_accounts;
    FakeEvents& m_events;
    std::optional<FakeJson> m_activities;
    QHash<QString, FakeJson> m_grants;
    QHash<QString, qint64> m_checkinDay;
    bool m_checkinEnabled = true;
    std::function<qint64()> m_clock;
};
