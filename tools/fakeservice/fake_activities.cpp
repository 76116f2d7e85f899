/*
 * Serves a list of promotional activities, a paged list of reward grants, a daily check-in and a
 * one-time coupon, and lets a caller hand out rewards directly. Requests enter through answer(),
 * which settles the session and the body before it passes the account's e-mail on. The activities
 * are one list shared by the accounts, while grants, check-in days and claimed coupons are kept by
 * e-mail. Activities and grants are filled with demo data on first use, dated from the clock at
 * that moment. A reward also moves the account's balance and pushes an event, and memory() and
 * remember() carry the lists, days and coupons over a restart.
 */
#include "fake_activities.h"

#include "fake_accounts.h"
#include "fake_events.h"
#include "fake_json_fields.h"
#include "fake_units.h"

#include <QDateTime>

#include <algorithm>

namespace {
using FakeJsonFields::isEmptyBody;
using FakeJsonFields::wholeNumber;
using FakeUnits::kDay;

// The service's days begin at midnight UTC+8.
constexpr qint64 kServiceOffset = 8 * 3600;

// Shared by the refusals of the activity list and the coupon claim, which accept the same body.
const FakeText kDirectChannel = FakeText::exactly(QStringLiteral("{\"channel\": \"direct\"}"));

// The demo activities' names; an activity and every grant it gives carry
// the same one.
struct ActivityName {
    qint64 id;
    const char* chinese;
    const char* english;
};
// Looked up by id, so the order is free, but an id used below needs its entry here. That includes
// kRewardActivityId, whose name goes into both the grant and the balance log.
constexpr ActivityName kActivityNames[] = {
    {301, "春季充值奖励", "Spring recharge bonus"},
    {302, "年付套餐赠礼", "Yearly plan gift"},
    {303, "下单返现", "Order cashback"},
    {304, "邀请好友", "Invite friends"},
    {305, "新人礼券", "Welcome coupon"},
    {306, "周末充值冲刺", "Weekend top-up sprint"},
    {307, "限时返现", "Flash cashback"},
    {308, "邀请达人", "Invite champions"},
};

FakeJson activityName(qint64 id) {
    for (const ActivityName& name : kActivityNames)
        if (name.id == id) return fakeDemoText(name.chinese, name.english);
    // An id without an entry gets an empty name rather than an error.
    return "";
}

// Builds one grant record. Only status 1 counts as granted and gets a "granted_at", 60 seconds
// after its creation; with another status the field is present but null.
FakeJson grant(qint64 id, qint64 activityId, FakeJson name, const char* type, FakeJson value, int status,
               qint64 createdAt, int milestone = 0) {
    return {{"id", id},
            {"activity_id", activityId},
            {"activity_name", std::move(name)},
            {"milestone", milestone},
            {"reward_type", type},
            {"reward_value", std::move(value)},
            {"status", status},
            {"granted_at", status == 1 ? FakeJson(createdAt + 60) : FakeJson(nullptr)},
            {"created_at", createdAt}};
}
}  // namespace

FakeActivities::FakeActivities(FakeAccounts& accounts, FakeEvents& events) : m_accounts(accounts), m_events(events) {}

// Epoch seconds from the clock when one is set, else from the system. The dates made here go
// through this method, so a set clock moves them together.
qint64 FakeActivities::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// A day number, not a date: the offset is added before the whole division, so the number steps up
// at 16:00 UTC. With 86400-second days, epoch second 57599 still gives day 0 and 57600 gives day
// 1.
qint64 FakeActivities::today() const {
    return (now() + kServiceOffset) / kDay;
}

// Every window is relative to one reading of the clock, so the activities keep their distances
// from each other. The records differ on purpose in shape: ends, notices and conditions may be
// null, and some numbers are written as strings.
FakeJson FakeActivities::defaultActivities() const {
    const qint64 t = now();
    FakeJson recharge = {
        {"id", 301},
        {"name", activityName(301)},
        {"type", "recharge_bonus"},
        {"started_at", t - 10 * kDay},
        {"ended_at", t + 20 * kDay},
        {"notice_id", 1204},
        {"conditions", {{"min_amount", 10000}}},
        {"rewards", {{"reward_type", "balance"}, {"value", 1500}}},
        {"progress",
         {{"my_grant_count", 1},
          {"tiers", FakeJson::array({{{"amount", 10000}, {"bounus", 1500}, {"bonus", 900}},
                                     {{"amount", 30000}, {"bounus", 6000}, {"bonus", 4500}},
                                     {{"amount", 50000}, {"bonus", 12000}}})}}},
    };
    // Names its amount "reward_value" where the other rewards use "value", and has a "fallback"
    // reward for "onetime" beside the plan days.
    FakeJson gift = {
        {"id", 302},
        {"name", activityName(302)},
        {"type", "purchase_gift"},
        {"started_at", t - 3 * kDay},
        {"ended_at", nullptr},
        {"notice_id", nullptr},
        {"conditions", {{"require_paid", true}, {"plan_period", "year_price"}}},
        {"rewards",
         {{"reward_type", "plan_days"},
          {"reward_value", 30},
          {"fallback", {{"onetime", {{"reward_type", "balance"}, {"value", 500}}}}}}},
        {"progress", {{"my_grant_count", 0}}},
    };
    // Both the percentage ("12.5") and the grant count ("2") are strings here, while the sprint
    // and the ended cashback give theirs as numbers.
    FakeJson cashback = {
        {"id", 303},
        {"name", activityName(303)},
        {"type", "purchase_cashback"},
        {"started_at", t - 30 * kDay},
        {"ended_at", t + 2 * kDay},
        {"notice_id", nullptr},
        {"conditions", nullptr},
        {"rewards", {{"reward_type", "balance_percent"}, {"value", "12.5"}}},
        {"progress", {{"my_grant_count", "2"}}},
    };
    // With three invitations only the tier of 1 is reached; those of 5 and 10 carry a null
    // "grant_status". The conditions are an empty object, not null as in the coupon activity.
    FakeJson invite = {
        {"id", 304},
        {"name", activityName(304)},
        {"type", "invite_reward"},
        {"started_at", t - 60 * kDay},
        {"ended_at", nullptr},
        {"notice_id", nullptr},
        {"conditions", FakeJson::object()},
        {"rewards", {{"reward_type", "traffic_gb"}, {"value", "5"}}},
        {"progress",
         {{"invite_count", 3},
          {"my_grant_count", 1},
          {"tiers", FakeJson::array({{{"count", 1},
                                      {"reward", {{"reward_type", "traffic_gb"}, {"value", "5"}}},
                                      {"reached", true},
                                      {"grant_status", 1}},
                                     {{"count", 5},
                                      {"reward", {{"reward_type", "plan_days"}, {"value", 15}}},
                                      {"reached", false},
                                      {"grant_status", nullptr}},
                                     {{"count", 10},
                                      {"reward", {{"reward_type", "balance"}, {"value", 3000}}},
                                      {"reached", false},
                                      {"grant_status", nullptr}}})}}},
    };
    // claim() does not touch this record. activitiesFor() replaces its "progress" in the copy for
    // an account that holds the coupon, and finds it by the type "new_user_coupon".
    FakeJson coupon = {
        {"id", 305},
        {"name", activityName(305)},
        {"type", "new_user_coupon"},
        {"started_at", t - kDay},
        {"ended_at", t + 6 * kDay},
        {"notice_id", nullptr},
        {"conditions", nullptr},
        {"rewards", {{"reward_type", "coupon"}}},
        {"progress", {{"state", "available"}}},
    };
    // The window chip's other cases and the invite bar's ends.
    FakeJson sprint = {
        {"id", 306},
        {"name", activityName(306)},
        {"type", "recharge_bonus"},
        {"started_at", t - kDay},
        {"ended_at", t + 4 * kDay + 3600},
        {"notice_id", nullptr},
        {"conditions", nullptr},
        {"rewards", nullptr},
        {"progress", {{"my_grant_count", 0}}},
    };
    // Its end lies an hour in the past, so it stays in the list as an activity already over.
    FakeJson over = {
        {"id", 307},
        {"name", activityName(307)},
        {"type", "purchase_cashback"},
        {"started_at", t - 7 * kDay},
        {"ended_at", t - 3600},
        {"notice_id", nullptr},
        {"conditions", nullptr},
        {"rewards", {{"reward_type", "balance_percent"}, {"value", 5}}},
        {"progress", {{"my_grant_count", 0}}},
    };
    // Twelve invitations meet the last tier exactly, so all three are reached. The first tier
    // needs 0 and has no reward, the middle one leaves "grant_status" out altogether, and the last
    // has status 2.
    FakeJson champions = {
        {"id", 308},
        {"name", activityName(308)},
        {"type", "invite_reward"},
        {"started_at", t - 20 * kDay},
        {"ended_at", t + 30 * kDay},
        {"notice_id", nullptr},
        {"conditions", {{"require_paid", 1}}},
        {"rewards", nullptr},
        {"progress",
         {{"invite_count", 12},
          {"tiers", FakeJson::array({{{"count", 0}, {"reward", nullptr}, {"reached", true}, {"grant_status", 1}},
                                     {{"count", 6},
                                      {"reward",
                                       {{"reward_type", "plan_days"},
                                        {"value", 7},
                                        {"fallback", {{"onetime", {{"reward_type", "balance"}, {"value", 300}}}}}}},
                                      {"reached", true}},
                                     {{"count", 12},
                                      {"reward", {{"reward_type", "balance"}, {"value", 2000}}},
                                      {"reached", true},
                                      {"grant_status", 2}}})}}},
    };
    // The coupon closes the list either way; 306, 307 and 308 appear only with the showcase. The
    // flag counts when the list is built, and activities() then keeps that list.
    if (!showcase) return FakeJson::array({recharge, gift, cashback, invite, coupon});
    return FakeJson::array({recharge, gift, cashback, invite, sprint, over, champions, coupon});
}

FakeJson FakeActivities::defaultGrants() const {
    const qint64 t = now();
    FakeJson list = FakeJson::array();
    // 25 grants, ids 1001 … 1025, newest first; the kinds and statuses cycle.
    for (int i = 25; i >= 1; --i) {
        const qint64 id = 1000 + i;
        // Grant 25 is one day old and grant 1 is 25 days old, so the falling ids match the falling
        // dates.
        const qint64 created = t - (26 - i) * kDay;
        // The test for 7 comes first: 7, 14 and 21 get status 2, then 5, 10, 15, 20 and 25 get 0,
        // and the rest get 1.
        const int status = i % 7 == 0 ? 2 : (i % 5 == 0 ? 0 : 1);
        switch (i % 4) {
            case 0:
                // The amount grows with the number: grant 24 is worth 2900 and grant 4 is worth
                // 900.
                list.push_back(grant(id, 301, activityName(301), "balance", 500 + 100 * i, status, created, 1));
                break;
            case 1:
                list.push_back(grant(id, 304, activityName(304), "traffic_gb", "5", status, created, 1));
                break;
            case 2:
                list.push_back(grant(id, 302, activityName(302), "plan_days", 7, status, created));
                break;
            default:
                list.push_back(
                    grant(id, 305, activityName(305), "coupon", "WELCOME" + std::to_string(i), status, created));
                break;
        }
    }
    return list;
}

// Built once and then kept, so the windows do not slide along as time passes. A remembered list
// takes the place of the default one.
FakeJson& FakeActivities::activities() {
    if (!m_activities) m_activities = defaultActivities();
    return *m_activities;
}

// An account's first look creates its 25 demo grants, even when the look comes from pushGrant().
// The reference points into the hash, so do not hold it across a call that may insert another
// account.
FakeJson& FakeActivities::grants(const QString& email) {
    auto found = m_grants.find(email);
    if (found == m_grants.end()) found = m_grants.insert(email, defaultGrants());
    return *found;
}

// Takes the name as plain text, whereas reward() hands pushGrant() a demo text with its
// translations.
FakeJson FakeActivities::addGrant(const QString& email, const QString& activityName, const QString& rewardType,
                                  FakeJson rewardValue, int status) {
    return pushGrant(email, activityName.toStdString(), rewardType, std::move(rewardValue), status);
}

// The new id is one above the highest in the list: 1026 after the untouched demo grants, or 1 in
// an empty list. The parameter activityName hides the function of that name in here.
FakeJson FakeActivities::pushGrant(const QString& email, FakeJson activityName, const QString& rewardType,
                                   FakeJson rewardValue, int status) {
    FakeJson& list = grants(email);
    qint64 id = 0;
    for (const FakeJson& entry : list) id = std::max(id, entry.value("id", qint64{0}));
    // The bytes of toUtf8() last until the end of this statement, which is enough because grant()
    // stores the type as a JSON string of its own.
    FakeJson added = grant(id + 1, kRewardActivityId, std::move(activityName), rewardType.toUtf8().constData(),
                           std::move(rewardValue), status, now());
    // Goes to the front, since the pages are cut from a list kept newest first.
    list.insert(list.begin(), added);
    return added;
}

// The grant comes first because the balance log and the event both refer to its id. An e-mail
// without an account still gets the grant and the event, but no balance moves.
qint64 FakeActivities::reward(const QString& email, qint64 cents) {
    const qint64 id =
        pushGrant(email, activityName(kRewardActivityId), QStringLiteral("balance"), cents, 1)["id"].get<qint64>();
    // The granted balance is credited, and the balance log names it as the grant does.
    if (FakeAccounts::Account* owner = m_accounts.account(email))
        m_accounts.moveBalance(*owner, cents, "activity_reward", "grant", id, activityName(kRewardActivityId));
    m_events.push(email, QStringLiteral("activity_reward"), FakeJson{{"grant_id", id}});
    return id;
}

// Compares day numbers, so nothing has to be reset at midnight. An account that never checked in
// reads as -1, which no clock from 1970 onwards can give as today.
bool FakeActivities::checkedInToday(const QString& email) const {
    return m_checkinDay.value(email, -1) == today();
}

FakeJson FakeActivities::status(const QString& email) const {
    return {{"enable", m_checkinEnabled}, {"checked_in_today", checkedInToday(email)},
            {"traffic_min_mb", 50},       {"traffic_max_mb", 500},
            {"expire_min_minutes", 30},   {"expire_max_minutes", 720}};
}

FakeAnswer FakeActivities::grantsPage(const QString& email, const FakeJson& body) {
    const std::optional<qint64> current = wholeNumber(body, "current");
    const std::optional<qint64> pageSize = wholeNumber(body, "page_size");
    // The size test refuses any field besides the two. It relies on answer() having made sure that
    // the body is an object.
    if (!current || *current < 1 || !pageSize || *pageSize < 1 || *pageSize > 100 || body.size() != 2)
        return FakeAnswer::invalid(FakeText::required(QStringLiteral("current, page_size (1-100)"),
                                                      "current and page_size (whole numbers) are required"));
    const FakeJson& all = grants(email);
    FakeJson page = FakeJson::array();
    // Pages count from 1. With 25 grants and a page size of 10, page 3 starts at index 20 and
    // holds five; a page past the end is empty but still gives the total.
    const qint64 first = (*current - 1) * *pageSize;
    for (qint64 i = first; i < first + *pageSize && i < static_cast<qint64>(all.size()); ++i)
        page.push_back(all[static_cast<std::size_t>(i)]);
    return FakeAnswer::json({{"data", std::move(page)}, {"total", all.size()}});
}

FakeAnswer FakeActivities::checkIn(const QString& email) {
    if (!m_checkinEnabled)
        return FakeAnswer::error(400, QStringLiteral("APP_CHECKIN_DISABLED"),
                                 FakeText("签到已关闭", "簽到已關閉", "Check-in is closed",
                                          "チェックインは終了しました", "출석 체크가 닫혔습니다"));
    if (checkedInToday(email))
        return FakeAnswer::error(400, QStringLiteral("APP_CHECKIN_ALREADY_DONE"),
                                 FakeText("你今天已经签到过了", "你今天已經簽到過了", kAlreadyCheckedInMessage,
                                          "今日はすでにチェックインしました", "오늘은 이미 출석했습니다"));
    // Recorded only after both refusals, so a refused check-in changes nothing.
    m_checkinDay.insert(email, today());
    return FakeAnswer::ok({{"reward_traffic_mb", kRewardTrafficMb}, {"reward_expire_minutes", kRewardExpireMinutes}});
}

std::optional<FakeJson> FakeActivities::claimedCoupon(const QString& email) const {
    const auto found = m_claimedCoupons.find(email);
    if (found == m_claimedCoupons.end()) return std::nullopt;
    return *found;
}

FakeJson FakeActivities::activitiesFor(const QString& email) {
    // A copy on purpose: the list is shared, and marking the coupon claimed in place would show it
    // as claimed to every account.
    FakeJson list = activities();
    const std::optional<FakeJson> coupon = claimedCoupon(email);
    if (!coupon || !list.is_array()) return list;
    for (FakeJson& activity : list) {
        if (!activity.is_object() || activity.value("type", std::string()) != "new_user_coupon") continue;
        activity["progress"] = {{"state", "claimed"}, {"coupon", *coupon}};
    }
    return list;
}

FakeAnswer FakeActivities::claim(const QString& email) {
    // Checked before anything else, so a planned failure also hits an account that already holds
    // its coupon. The counter is shared by all accounts and drops by one with each failed claim.
    if (m_failClaims > 0) {
        --m_failClaims;
        return FakeAnswer::error(
            500, QStringLiteral("APP_INTERNAL"),
            FakeText("领取失败", "領取失敗", "The claim failed", "受け取りに失敗しました", "받기에 실패했습니다"));
    }
    // A repeated claim returns the stored coupon with its first start and end, and does not call
    // m_claimed again.
    if (std::optional<FakeJson> held = claimedCoupon(email)) return FakeAnswer::ok({{"coupon", *held}});
    const qint64 t = now();
    FakeJson coupon = {{"code", kClaimedCouponCode},
                       {"type", 1},
                       {"value", 800},
                       {"started_at", t},
                       {"ended_at", t + kClaimedCouponMinutes * 60}};
    // Stored before the callback runs, so code called from there already finds the coupon as
    // claimed.
    m_claimedCoupons.insert(email, coupon);
    if (m_claimed) m_claimed(email, coupon);
    return FakeAnswer::ok({{"coupon", coupon}});
}

std::optional<FakeAnswer> FakeActivities::answer(const FakeRequest& request) {
    const QString& path = request.path;
    const bool ours = path == QLatin1StringView(kFetchPath) || path == QLatin1StringView(kGrantsPath) ||
                      path == QLatin1StringView(kClaimCouponPath) || path == QLatin1StringView(kCheckinStatusPath) ||
                      path == QLatin1StringView(kCheckinPath);
    if (!ours) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    // Must come before accountOfToken(), which gives the demo account for a token that was never
    // issued; a missing token or an ended session has to be turned away first.
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    const QString email = m_accounts.accountOfToken(token).email;
    const FakeJson body = request.sealed ? request.opened : request.json();
    if (path == QLatin1StringView(kFetchPath)) {
        // The whole object is compared, so {"channel": "direct"} with one more field is refused
        // too.
        if (body != FakeJson{{"channel", "direct"}}) return FakeAnswer::invalid(kDirectChannel);
        return FakeAnswer::ok(activitiesFor(email));
    }
    if (path == QLatin1StringView(kClaimCouponPath)) {
        if (body != FakeJson{{"channel", "direct"}}) return FakeAnswer::invalid(kDirectChannel);
        return claim(email);
    }
    if (path == QLatin1StringView(kGrantsPath)) {
        if (!body.is_object()) return FakeAnswer::invalid(FakeText::objectRequired());
        return grantsPage(email, body);
    }
    if (!isEmptyBody(body)) return FakeAnswer::invalid(FakeText::noBody());
    if (path == QLatin1StringView(kCheckinStatusPath)) return FakeAnswer::ok(status(email));
    // Reached by elimination: a path added to the test at the top without a branch of its own
    // would end up here as a check-in.
    return checkIn(email);
}

// Activities not built yet are written as null, and only accounts whose grants were looked at have
// a list. The check-in switch and the count of failing claims are not kept.
FakeJson FakeActivities::memory() const {
    FakeJson grants = FakeJson::object();
    for (auto list = m_grants.constBegin(); list != m_grants.constEnd(); ++list)
        grants[list.key().toStdString()] = *list;
    FakeJson days = FakeJson::object();
    for (auto day = m_checkinDay.constBegin(); day != m_checkinDay.constEnd(); ++day)
        days[day.key().toStdString()] = *day;
    FakeJson coupons = FakeJson::object();
    for (auto coupon = m_claimedCoupons.constBegin(); coupon != m_claimedCoupons.constEnd(); ++coupon)
        coupons[coupon.key().toStdString()] = *coupon;
    return {{"activities", m_activities.value_or(FakeJson())},
            {"grants", std::move(grants)},
            {"checkin_days", std::move(days)},
            {"claimed_coupons", std::move(coupons)}};
}

// Everything is read into local values first and moved into the members at the end, so a missing
// key or a value of the wrong type returns false with the old state whole.
bool FakeActivities::remember(const FakeJson& memory) {
    try {
        std::optional<FakeJson> activities;
        // Null leaves the list unset, so activities() builds the defaults from the clock of the
        // new run.
        if (!memory.at("activities").is_null()) activities = memory.at("activities");
        QHash<QString, FakeJson> grants;
        for (const auto& [email, list] : memory.at("grants").items()) {
            // Paging and adding grants both work on an array, so anything else is refused here.
            if (!list.is_array()) return false;
            grants.insert(QString::fromStdString(email), list);
        }
        QHash<QString, qint64> days;
        for (const auto& [email, day] : memory.at("checkin_days").items())
            days.insert(QString::fromStdString(email), day.get<qint64>());
        QHash<QString, FakeJson> coupons;
        for (const auto& [email, coupon] : memory.at("claimed_coupons").items())
            coupons.insert(QString::fromStdString(email), coupon);
        m_activities = std::move(activities);
        m_grants = std::move(grants);
        m_checkinDay = std::move(days);
        m_claimedCoupons = std::move(coupons);
        return true;
    } catch (const FakeJson::exception&) {
        return false;
    }
}
