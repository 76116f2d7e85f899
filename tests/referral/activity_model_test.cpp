/*
 * Feeds short JSON texts to the readers of activities, rewards, coupons, grants and grant pages,
 * and compares the results with values built by hand. The expectations separate two kinds of bad
 * input: an unreadable number or a wrong container becomes a default, while a wrong type in a
 * strict text field or a list element throws WireTypeError. Many tests are tables of cases run in
 * one loop, with SCOPED_TRACE naming the row that failed. The value texts and labels shown for a
 * reward are checked separately, on rewards made without JSON.
 */
#include "account/account_json.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "referral/activity.h"
#include "referral/activity_grant.h"
#include "referral/activity_repository.h"
#include "support/fake_time.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// Cases are written as raw JSON so that differences such as "7" against 7, or null against a
// missing key, reach the readers just as a response would carry them.
WireJson json(const char* text) {
    return parseWire(QByteArray(text));
}

// Makes an expected reward with no fallback set. The value is in the unit of its kind: cents,
// bytes, days or percent, so a traffic reward of 5 GB has to be given as 5368709120.
ActivityReward reward(ActivityRewardKind kind, double value) {
    ActivityReward made;
    made.kind = kind;
    made.value = value;
    return made;
}

// Numbers may come as JSON numbers or as text, and gigabytes become bytes: "1.5" gives 1.5 *
// 1073741824 = 1610612736. Cents are cut to whole numbers (99.9 gives 99), while percentages keep
// their fraction. A value that is unreadable or out of range leaves the kind intact and reads as
// 0.
TEST(ActivityRewardTest, TheKindAndValueFollowTheExactRewardType) {
    using Kind = ActivityRewardKind;
    struct Case {
        const char* name;
        const char* json;
        Kind kind;
        double value;
    };
    // The rows on value and reward_value fix their order: value is used when it holds something,
    // and reward_value only when value is missing or null. The last row, 8000000 GB, is
    // 8589934592000000 bytes, still below the 64-bit limit, so it must not be turned into 0 as
    // 1e300 is.
    const Case cases[] = {
        {"traffic in GB as a decimal text", R"({"reward_type": "traffic_gb", "value": "1.5"})", Kind::trafficBytes,
         1610612736},
        {"plan days from reward_value", R"({"reward_type": "plan_days", "reward_value": 7})", Kind::planDays, 7},
        {"a null value falls back to reward_value", R"({"reward_type": "plan_days", "value": null, "reward_value": 7})",
         Kind::planDays, 7},
        {"value wins over reward_value", R"({"reward_type": "balance", "value": 300, "reward_value": 7})",
         Kind::balanceCents, 300},
        {"fixed balance truncated", R"({"reward_type": "balance_fixed", "value": 99.9})", Kind::balanceCents, 99},
        {"balance percent keeps its fraction", R"({"reward_type": "balance_percent", "value": " 12.5 "})",
         Kind::balancePercent, 12.5},
        {"traffic in bytes", R"({"reward_type": "traffic", "value": "1048576"})", Kind::trafficBytes, 1048576},
        {"traffic percent", R"({"reward_type": "traffic_percent", "value": 12.5})", Kind::trafficPercent, 12.5},
        {"a coupon has no value", R"({"reward_type": "coupon", "value": "SPRING"})", Kind::coupon, 0},
        {"the type is case-sensitive", R"({"reward_type": "Balance", "value": 300})", Kind::unknown, 0},
        {"no type", R"({"value": 300})", Kind::unknown, 0},
        {"an unreadable value", R"({"reward_type": "balance", "value": "lots"})", Kind::balanceCents, 0},
        {"a balance too large to count", R"({"reward_type": "balance", "value": 1e300})", Kind::balanceCents, 0},
        {"plan days too far below zero", R"({"reward_type": "plan_days", "value": -1e300})", Kind::planDays, 0},
        {"traffic in GB past what bytes count", R"({"reward_type": "traffic_gb", "value": 1e300})",
         Kind::trafficBytes, 0},
        {"traffic in GB just within", R"({"reward_type": "traffic_gb", "value": 8000000})", Kind::trafficBytes,
         8589934592000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ActivityReward> read = ActivityReward::fromJson(json(c.json));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, c.kind);
        // Comparing doubles exactly works here because each expected value, up to
        // 8589934592000000, is below 2^53 or a short binary fraction such as 12.5, and so has an
        // exact double.
        EXPECT_EQ(read->value, c.value);
        EXPECT_EQ(read->fallback(), nullptr);
    }
    // Anything but an object gives no reward at all, whereas an object without a type, as in the
    // table above, gives one of unknown kind. A type that is present but not text is an error, not
    // an unknown kind.
    EXPECT_FALSE(ActivityReward::fromJson(json(R"([{"reward_type": "balance"}])")));
    EXPECT_FALSE(ActivityReward::fromJson(json("null")));
    EXPECT_THROW(ActivityReward::fromJson(json(R"({"reward_type": 3, "value": 1})")), WireTypeError);
}

// The fallback sits one level down, under "onetime", and is read as a reward of its own. Here the
// outer reward takes its 30 days from reward_value.
TEST(ActivityRewardTest, AFallbackIsKeptOnlyWhenItsKindIsKnown) {
    const std::optional<ActivityReward> kept = ActivityReward::fromJson(json(
        R"({"reward_type": "plan_days", "reward_value": 30, "fallback": {"onetime": {"reward_type": "balance", "value": 500}}})"));
    ASSERT_TRUE(kept);
    ASSERT_NE(kept->fallback(), nullptr);
    EXPECT_EQ(*kept->fallback(), reward(ActivityRewardKind::balanceCents, 500));

    // An unknown kind, a null and a list in place of the object each lose only the fallback. The
    // outer plan-days reward must still be read in full, and nothing may throw.
    const char* dropped[] = {
        R"({"reward_type": "plan_days", "value": 30, "fallback": {"onetime": {"reward_type": "gems", "value": 5}}})",
        R"({"reward_type": "plan_days", "value": 30, "fallback": {"onetime": null}})",
        R"({"reward_type": "plan_days", "value": 30, "fallback": ["onetime"]})",
    };
    for (const char* text : dropped) {
        SCOPED_TRACE(text);
        const std::optional<ActivityReward> read = ActivityReward::fromJson(json(text));
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, reward(ActivityRewardKind::planDays, 30));
        EXPECT_EQ(read->fallback(), nullptr);
    }
}

// Both spellings of the key are accepted. "bounus" wins when it holds a number, so 1500 is taken
// over 900, and "bonus" counts only when the other is missing or null.
TEST(ActivityModelTest, RechargeTiersPreferTheMisspeltBonus) {
    EXPECT_EQ(RechargeTier::fromJson(json(R"({"amount": 10000, "bounus": 1500, "bonus": 900})")),
              (RechargeTier{10000, 1500}));
    EXPECT_EQ(RechargeTier::fromJson(json(R"({"amount": "10000", "bonus": 900})")), (RechargeTier{10000, 900}));
    EXPECT_EQ(RechargeTier::fromJson(json(R"({"amount": 10000, "bounus": null, "bonus": 900})")),
              (RechargeTier{10000, 900}));
}

// Every row gets the same progress object, filled for all types at once, so only the activity's
// type can explain a different result. The single tier has the keys of both an invite milestone
// and a recharge tier, and it must land in one list or in neither.
TEST(ActivityModelTest, TheTiersAndTheCouponStateAreReadByTheActivitysType) {
    const char* progress =
        R"({"invite_count": "3", "my_grant_count": 1, "state": "claimed",
            "coupon": {"code": "WELCOME", "type": 1, "value": 500},
            "tiers": [{"count": 5, "amount": 10000, "bonus": 900, "reached": true, "grant_status": 1,
                       "reward": {"reward_type": "traffic_gb", "value": 5}}]})";
    // The expected sizes of the two tier lists, then the state and whether a coupon was read. The
    // last two differ from their defaults only for new_user_coupon.
    struct Case {
        const char* type;
        qsizetype milestones;
        qsizetype rechargeTiers;
        NewUserCouponState state;
        bool coupon;
    };
    const Case cases[] = {
        {"invite_reward", 1, 0, NewUserCouponState::none, false},
        {"recharge_bonus", 0, 1, NewUserCouponState::none, false},
        {"purchase_gift", 0, 0, NewUserCouponState::none, false},
        {"new_user_coupon", 0, 0, NewUserCouponState::claimed, true},
        {"something_new", 0, 0, NewUserCouponState::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WireJson object = json(R"({"id": "7", "name": "Invite friends"})");
        object["type"] = c.type;
        object["progress"] = json(progress);
        const Activity activity = Activity::fromJson(object);
        EXPECT_EQ(activity.id, 7);
        // The invite count does not depend on the type: the text "3" is read as 3 in every row,
        // even for a type that is not known.
        EXPECT_EQ(activity.progress.inviteCount, 3);
        EXPECT_EQ(activity.progress.milestones.size(), c.milestones);
        EXPECT_EQ(activity.progress.rechargeTiers.size(), c.rechargeTiers);
        EXPECT_EQ(activity.progress.state, c.state);
        EXPECT_EQ(activity.progress.coupon.has_value(), c.coupon);
    }
    // A second milestone with looser JSON: the text "1" is accepted as a grant status, but the
    // number 1 does not count as true for "reached".
    const Activity invite = Activity::fromJson(
        json(R"({"type": "invite_reward", "progress": {"tiers": [{"count": 5, "reached": 1, "grant_status": "1",
                 "reward": {"reward_type": "traffic_gb", "value": 5}}]}})"));
    ASSERT_EQ(invite.progress.milestones.size(), 1);
    const InviteMilestone& milestone = invite.progress.milestones.first();
    EXPECT_EQ(milestone.count, 5);
    EXPECT_FALSE(milestone.reached) << "only the JSON value true is reached";
    EXPECT_EQ(milestone.grantStatus, 1);
    EXPECT_EQ(milestone.reward, reward(ActivityRewardKind::trafficBytes, 5.0 * 1073741824));
}

// One bad tier fails the whole activity, even when a good one comes before it, as in the
// recharge_bonus text. Name, type and reward_type must be text if they hold anything, since a
// number or list there is not converted.
TEST(ActivityModelTest, StrictTextsAndTierElementsFailTheActivity) {
    const char* failing[] = {
        R"({"id": 1, "name": 5})",
        R"({"id": 1, "type": 2})",
        R"({"id": 1, "type": "invite_reward", "progress": {"tiers": [3]}})",
        R"({"id": 1, "type": "recharge_bonus", "progress": {"tiers": [{"amount": 1}, "x"]}})",
        R"({"id": 1, "rewards": {"reward_type": ["balance"]}})",
    };
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Activity::fromJson(json(text)), WireTypeError);
    }
    // The same reader is forgiving elsewhere: 1.9 is cut to 1, "100" is read as 100, "soon" gives
    // no end, and a list for conditions or a number for progress counts as nothing given. A null
    // name is allowed and becomes an empty text.
    const Activity lenient = Activity::fromJson(json(
        R"({"id": 1.9, "name": null, "started_at": "100", "ended_at": "soon", "conditions": [1], "progress": 4})"));
    EXPECT_EQ(lenient.id, 1);
    EXPECT_EQ(lenient.name, QString());
    EXPECT_EQ(lenient.type, ActivityType::unknown);
    EXPECT_EQ(lenient.startedAt, 100);
    EXPECT_EQ(lenient.endedAt, std::nullopt);
    EXPECT_FALSE(lenient.conditions);
    EXPECT_EQ(lenient.progress, ActivityProgress{});
    // Conditions stay as a JSON object and are looked up by key. The activity is read although it
    // has neither id nor type.
    const Activity conditioned = Activity::fromJson(json(R"({"conditions": {"require_paid": true}})"));
    ASSERT_TRUE(conditioned.conditions);
    EXPECT_EQ((*conditioned.conditions)["require_paid"], true);
}

// A code that is missing, empty or a number gives no coupon instead of throwing, unlike a number
// in an activity's name. The type picks the second member: 2, also as the text "2", gives true,
// and 1 gives false.
TEST(ActivityModelTest, ACouponNeedsANonEmptyTextCode) {
    struct Case {
        const char* json;
        std::optional<NewUserCoupon> expected;
    };
    const Case cases[] = {
        {R"({"code": "", "type": 2, "value": 10})", std::nullopt},
        {R"({"code": 1234, "type": 2, "value": 10})", std::nullopt},
        {R"({"type": 2, "value": 10})", std::nullopt},
        {R"("WELCOME")", std::nullopt},
        {R"({"code": "WELCOME", "type": "2", "value": "10", "ended_at": 200})",
         NewUserCoupon{"WELCOME", true, 10, std::nullopt, 200}},
        {R"({"code": "WELCOME", "type": 1, "value": 500, "started_at": 100})",
         NewUserCoupon{"WELCOME", false, 500, 100, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(NewUserCoupon::fromJson(json(c.json)), c.expected);
    }
}

// The ends are built from the same faked clock, so 90 seconds ahead is exactly 90. On a running
// clock a second could pass between the two readings and break the comparison.
TEST(ActivityModelTest, ACouponsTimeLeftIsZeroOnceItsEndHasPassed) {
    ScopedFakeTime time;
    const qint64 now = time->epochSeconds();
    const auto ending = [](std::optional<qint64> end) { return NewUserCoupon{"C", false, 1, std::nullopt, end}; };
    // An end one second ago gives zero, not minus one, so callers can show the result without
    // checking its sign.
    EXPECT_EQ(ending(now - 1).timeLeft(), std::chrono::seconds(0));
    EXPECT_TRUE(ending(now - 1).isExpired());
    EXPECT_EQ(ending(now + 90).timeLeft(), std::chrono::seconds(90));
    EXPECT_FALSE(ending(now + 90).isExpired());
    EXPECT_EQ(ending(std::nullopt).timeLeft(), std::nullopt);
    EXPECT_FALSE(ending(std::nullopt).isExpired()) << "a coupon without an end never expires";
    // Subtracting the current time from the smallest 64-bit value would overflow, which is
    // undefined for signed integers. This end guards against working out the time left by a bare
    // subtraction.
    EXPECT_TRUE(ending(std::numeric_limits<qint64>::min()).isExpired()) << "the earliest end there is";
    EXPECT_EQ(ending(std::numeric_limits<qint64>::max()).timeLeft(),
              std::chrono::seconds(std::numeric_limits<qint64>::max() - now));
}

// Numbers and numeric texts are cut to a whole code, so 1.7 and "1" both mean granted. A word, a
// boolean, null, a negative number or one too large for a code is unknown, and none of them
// throws.
TEST(ActivityGrantTest, TheStatusIsACodeNeverAWord) {
    struct Case {
        const char* json;
        ActivityGrantStatus status;
    };
    const Case cases[] = {
        {"0", ActivityGrantStatus::pending},      {"1", ActivityGrantStatus::granted},
        {"1.7", ActivityGrantStatus::granted},    {R"("1")", ActivityGrantStatus::granted},
        {R"("2")", ActivityGrantStatus::revoked}, {"5", ActivityGrantStatus::unknown},
        {"-1", ActivityGrantStatus::unknown},     {R"("granted")", ActivityGrantStatus::unknown},
        {"null", ActivityGrantStatus::unknown},   {"true", ActivityGrantStatus::unknown},
        {"1e300", ActivityGrantStatus::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(parseGrantStatus(json(c.json)), c.status);
    }
}

// A grant carries its reward flat, as reward_type and reward_value beside its own fields, so
// "1500" with type balance becomes 1500 cents. Ids and times may be numbers or texts.
TEST(ActivityGrantTest, AGrantReadsItsRewardFromTypeAndValue) {
    const ActivityGrant grant = ActivityGrant::fromJson(json(
        R"({"id": "1025", "activity_id": 301, "activity_name": "Spring", "milestone": 1, "reward_type": "balance",
            "reward_value": "1500", "status": 1, "granted_at": 200, "created_at": "100",
            "fallback": {"onetime": {"reward_type": "balance", "value": 1}}})"));
    EXPECT_EQ(grant.id, 1025);
    EXPECT_EQ(grant.activityName, QStringLiteral("Spring"));
    EXPECT_EQ(grant.reward, reward(ActivityRewardKind::balanceCents, 1500));
    EXPECT_EQ(grant.status, ActivityGrantStatus::granted);
    EXPECT_EQ(grant.grantedAt, 200);
    EXPECT_EQ(grant.createdAt, 100);
    // A missing activity name stays absent here, while a name or reward type that is not text
    // fails the grant.
    EXPECT_FALSE(ActivityGrant::fromJson(json(R"({"id": 1})")).activityName);
    EXPECT_THROW(ActivityGrant::fromJson(json(R"({"id": 1, "activity_name": 7})")), WireTypeError);
    EXPECT_THROW(ActivityGrant::fromJson(json(R"({"id": 1, "reward_type": 7})")), WireTypeError);
}

// A numeric total is cut to a whole number (25.8 gives 25) and is believed even when no items
// could be read, as in the row with 0 items and a total of 3. If it is missing or is text, the
// number of items on the page stands in, so "25" with one item gives 1.
TEST(ActivityRepositoryTest, TheGrantsTotalFallsBackToThePagesCount) {
    struct Case {
        const char* json;
        qsizetype items;
        qint64 total;
    };
    const Case cases[] = {
        {R"({"data": [{"id": 1}, {"id": 2}], "total": 25})", 2, 25},
        {R"({"data": [{"id": 1}, {"id": 2}], "total": 25.8})", 2, 25},
        {R"({"data": [{"id": 1}, {"id": 2}]})", 2, 2},
        {R"({"data": [{"id": 1}], "total": "25"})", 1, 1},
        {R"({"data": {"id": 1}, "total": 3})", 0, 3},
        {R"({})", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const ActivityGrantResult result = ActivityRepository::grantsOf(json(c.json));
        EXPECT_EQ(result.items.size(), c.items);
        EXPECT_EQ(result.total, c.total);
    }
    // An element that is not an object fails the whole page, so no entry is dropped silently. A
    // "data" that is not a list only gives an empty result.
    EXPECT_THROW(ActivityRepository::grantsOf(json(R"({"data": [{"id": 1}, 2]})")), WireTypeError);
    EXPECT_THROW(ActivityRepository::activitiesOf(json(R"({"data": [null]})")), WireTypeError);
    EXPECT_TRUE(ActivityRepository::activitiesOf(json(R"({"data": "none"})")).isEmpty());
    EXPECT_TRUE(ActivityRepository::activitiesOf(WireJson()).isEmpty()) << "an empty body counts as an empty object";
}

// The plus sign goes with money, traffic and days, and with a traffic percentage, but not with a
// balance percentage. Coupon and unknown kinds show a dash whatever their value, as the 3 in the
// unknown row shows.
TEST(ActivityRewardTest, TheValueTextsFollowTheKind) {
    struct Case {
        ActivityRewardKind kind;
        double value;
        QString expected;
    };
    // Money and day texts are built with the app's own formatter and translations, so the rows
    // hold in whatever language and currency are active. The two 1e30 rows skip the JSON reader,
    // which would have made them 0: the formatter must limit them itself, because converting a
    // double outside the 64-bit range to an integer is undefined.
    const Case cases[] = {
        {ActivityRewardKind::balanceCents, 1500, u'+' + formatMoneyWithCurrency(1500)},
        {ActivityRewardKind::balancePercent, 5, QStringLiteral("5%")},
        {ActivityRewardKind::balancePercent, 2.5, QStringLiteral("2.5%")},
        {ActivityRewardKind::trafficPercent, 12.5, QStringLiteral("+12.5%")},
        {ActivityRewardKind::trafficBytes, 1610612736, QStringLiteral("+1.50 GB")},
        {ActivityRewardKind::planDays, 7,
         u'+' + appText(QStringLiteral("activity.checkin.unit.days"), {{QStringLiteral("n"), QStringLiteral("7")}})},
        {ActivityRewardKind::coupon, 0, QStringLiteral("—")},
        {ActivityRewardKind::unknown, 3, QStringLiteral("—")},
        // Values beyond 64 bits stop at the bound.
        {ActivityRewardKind::balanceCents, 1e30, u'+' + formatMoneyWithCurrency(std::numeric_limits<qint64>::max())},
        {ActivityRewardKind::planDays, 1e30,
         u'+' + appText(QStringLiteral("activity.checkin.unit.days"),
                        {{QStringLiteral("n"), QStringLiteral("9223372036854775807")}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumValueName(c.kind).toStdString());
        EXPECT_EQ(rewardValueText(reward(c.kind, c.value)), c.expected);
    }
    // The percentage kinds have no label of their own and share the one of the plain balance or
    // traffic reward.
    EXPECT_EQ(rewardKindLabel(ActivityRewardKind::balancePercent),
              appText(QStringLiteral("activity.center.reward.label.balance")));
    EXPECT_EQ(rewardKindLabel(ActivityRewardKind::trafficPercent),
              appText(QStringLiteral("activity.center.reward.label.traffic")));
    EXPECT_EQ(rewardKindLabel(ActivityRewardKind::unknown), appText(QStringLiteral("activity.center.reward.unknown")));
}

// Matching is case-sensitive, as it is for reward types, and an absent type is unknown, not an
// error.
TEST(ActivityModelTest, TheTypeIsMatchedExactly) {
    EXPECT_EQ(parseActivityType(QStringLiteral("new_user_coupon")), ActivityType::newUserCoupon);
    EXPECT_EQ(parseActivityType(QStringLiteral("recharge_bonus")), ActivityType::rechargeBonus);
    EXPECT_EQ(parseActivityType(QStringLiteral("Recharge_Bonus")), ActivityType::unknown);
    EXPECT_EQ(parseActivityType(std::nullopt), ActivityType::unknown);
}

}  // namespace
