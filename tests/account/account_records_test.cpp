/*
 * Pins how JSON text becomes account records: user info, subscription, sign-in results and the
 * device-limit data. Each test parses a literal with parseWire, hands the value to a record's
 * fromJson or to a single-value reader, and compares the members. Numeric members follow rules of
 * their own, missing members become defaults or stay absent, and a text member of another type
 * throws WireTypeError, except inside a listed device. The readers differ in what they accept, so
 * swapping one for another fails here. The tests share no state and can run in any order.
 */
#include "account/account_json.h"
#include "account/auth_result.h"
#include "account/device_limit_info.h"
#include "account/user_info.h"
#include "account/user_subscription.h"

#include <gtest/gtest.h>

namespace {

UserInfo info(const char* json) {
    return UserInfo::fromJson(parseWire(json));
}

// The anonymous flag takes the number 1 or the text "1" but not JSON true, while the other two
// take true or a number equal to 1 (1.0 counts) but no text. The number 2 sets neither the
// anonymous nor the TOTP flag, so these are not "non-zero" tests.
TEST(UserInfoTest, FlagsFollowTheirOwnRules) {
    struct Case {
        const char* json;
        bool anonymous;
        bool totp;
        bool inviteBuild;
    };
    const Case cases[] = {
        {R"({"is_anonymous":"1"})", true, false, false},
        {R"({"is_anonymous":1})", true, false, false},
        {R"({"is_anonymous":true})", false, false, false},
        {R"({"is_anonymous":2})", false, false, false},
        {R"({"totp_enabled":"1","invite_build_enabled":"true"})", false, false, false},
        {R"({"totp_enabled":true,"invite_build_enabled":1})", false, true, true},
        {R"({"totp_enabled":1.0,"invite_build_enabled":false})", false, true, false},
        {R"({"totp_enabled":2})", false, false, false},
        {R"({})", false, false, false},
    };
    for (const Case& c : cases) {
        // The three checks below share one loop, so the trace tells which JSON text failed.
        SCOPED_TRACE(c.json);
        const UserInfo parsed = info(c.json);
        EXPECT_EQ(parsed.isAnonymous, c.anonymous);
        EXPECT_EQ(parsed.totpEnabled, c.totp);
        EXPECT_EQ(parsed.inviteBuildEnabled, c.inviteBuild);
    }
}

// Text holding a whole number is converted ("3" gives 3), a fraction is cut off (12.9 gives 12),
// and unknown members are ignored.
TEST(UserInfoTest, NumbersAreLenientAndOptionalsStayAbsent) {
    const UserInfo parsed =
        info(R"({"email":"a@veskvpn.example","device_limit":"3","balance":12.9,"expired_at":"1767225600",)"
             R"("plan_id":"x","created_at":null,"uuid":"u-1","avatar_url":null,"unknown":[1]})");
    EXPECT_EQ(parsed.email, "a@veskvpn.example");
    EXPECT_EQ(parsed.deviceLimit, 3);
    EXPECT_EQ(parsed.balance, 12);
    EXPECT_EQ(parsed.expiredAt, 1767225600);
    EXPECT_EQ(parsed.planId, std::nullopt) << "unparsable text";
    EXPECT_EQ(parsed.createdAt, std::nullopt);
    // This member is missing from the JSON, while created_at above is null; both read as absent.
    EXPECT_EQ(parsed.lastLoginAt, std::nullopt);
    EXPECT_EQ(parsed.uuid, "u-1");
    EXPECT_EQ(info("{}").email, "");
}

// Unlike a number, which may be dropped, a wrong text type rejects everything: the last
// subscription fails through the name inside its nested plan.
TEST(RecordTypesTest, ATextMemberOfAnotherTypeFailsTheWholeRecord) {
    const char* userInfos[] = {R"({"email":7})", R"({"uuid":true})", R"({"avatar_url":{}})"};
    for (const char* json : userInfos) EXPECT_THROW(info(json), WireTypeError) << json;
    const char* subscriptions[] = {R"({"nodes_version":3})", R"({"token":1})",         R"({"email":[]})",
                                   R"({"uuid":false})",      R"({"subscribe_url":2})", R"({"plan":{"name":5}})"};
    for (const char* json : subscriptions)
        EXPECT_THROW(UserSubscription::fromJson(parseWire(json)), WireTypeError) << json;
}

// The unreadable month_price "x" fails neither the plan nor the subscription around it.
TEST(UserSubscriptionTest, ReadsThePlanOnlyFromAnObject) {
    const UserSubscription full = UserSubscription::fromJson(
        parseWire(R"({"plan_id":3,"expired_at":1767225600,"u":"100","d":50.5,"transfer_enable":200,)"
                  R"("plan":{"id":"3","name":"Pro","reset_price":1500,"renew":"1","month_price":"x"},)"
                  R"("reset_day":12,"nodes_version":"nv-1","allow_new_period":1})"));
    EXPECT_EQ(full.planId, 3);
    EXPECT_EQ(full.u, 100);
    EXPECT_EQ(full.d, 50);
    ASSERT_TRUE(full.plan);
    EXPECT_EQ(full.plan->name, "Pro");
    EXPECT_EQ(full.plan->resetPrice, 1500);
    EXPECT_EQ(full.plan->renew, 1);
    EXPECT_EQ(full.nodesVersion, "nv-1");
    EXPECT_EQ(full.allowNewPeriod, 1);
    // 100 + 50 = 150 stays below the allowance of 200.
    EXPECT_FALSE(full.isTrafficUsedUp());
    // 150 + 50 = 200 equals the allowance, so reaching it already counts as used up.
    EXPECT_TRUE(UserSubscription::fromJson(parseWire(R"({"u":150,"d":50,"transfer_enable":200})")).isTrafficUsedUp());
    // An allowance of 0 does not count as used up, although the same 200 is far above it.
    EXPECT_FALSE(UserSubscription::fromJson(parseWire(R"({"u":150,"d":50,"transfer_enable":0})")).isTrafficUsedUp());
    // Counts whose sum leaves 64 bits: far past the allowance, or far below it.
    EXPECT_TRUE(UserSubscription::fromJson(parseWire(R"({"u":9e18,"d":9000000000000000000,"transfer_enable":5})"))
                    .isTrafficUsedUp());
    // Plain 64-bit addition would wrap -1.8e19 to about +4.5e17, above the allowance of 5, and the
    // positive pair above to about -4.5e17. Both answers would then flip.
    EXPECT_FALSE(UserSubscription::fromJson(parseWire(R"({"u":-9e18,"d":-9000000000000000000,"transfer_enable":5})"))
                     .isTrafficUsedUp());

    // A plan that is no object counts as absent instead of throwing, unlike a text member of the
    // wrong type.
    const char* noPlan[] = {R"({"plan":null})", R"({"plan":"Pro"})", R"({"plan":[1]})", R"({})"};
    for (const char* json : noPlan) {
        const UserSubscription parsed = UserSubscription::fromJson(parseWire(json));
        EXPECT_FALSE(parsed.plan) << json;
        EXPECT_FALSE(parsed.planId) << json;
    }
}

// The two readers disagree on text: "12" as a statistic gives 0, while "42" as a user id gives 42.
// Both cut numbers toward zero (-2.5 gives -2, -3.7 gives -3).
TEST(AccountJsonTest, StatisticsAndUserIdsHaveTheirOwnReaders) {
    const std::pair<const char*, qint64> stats[] = {{"5", 5},    {"7.9", 7},  {"-2.5", -2}, {"\"12\"", 0},
                                                    {"true", 0}, {"null", 0}, {"[1]", 0}};
    for (const auto& [json, expected] : stats) EXPECT_EQ(parseIntOrZero(parseWire(json)), expected) << json;

    // A fraction is accepted only as a number: 42.9 gives 42, but the text "4.2" gives no id.
    const std::pair<const char*, std::optional<qint64>> ids[] = {{"42", 42},
                                                                 {"\"42\"", 42},
                                                                 {"42.9", 42},
                                                                 {"-3.7", -3},
                                                                 {"\"abc\"", std::nullopt},
                                                                 {"null", std::nullopt},
                                                                 {"\"4.2\"", std::nullopt},
                                                                 {"true", std::nullopt}};
    for (const auto& [json, expected] : ids) EXPECT_EQ(parseUserId(parseWire(json)), expected) << json;
}

TEST(AuthResultTest, ReadsTheSignInAnswer) {
    const AuthResult result =
        AuthResult::fromJson(parseWire(R"({"auth_data":"sess-1","token":"t-2","user_id":"42","is_admin":"1"})"));
    EXPECT_EQ(result.authData, "sess-1");
    EXPECT_EQ(result.token, "t-2");
    EXPECT_EQ(result.userId, 42);

    // Missing tokens read as empty text and do not throw, so a caller cannot rely on an exception
    // to notice them.
    const AuthResult empty = AuthResult::fromJson(parseWire("{}"));
    EXPECT_EQ(empty.authData, "");
    EXPECT_EQ(empty.token, "");
    EXPECT_FALSE(empty.userId);
    EXPECT_THROW(AuthResult::fromJson(parseWire(R"({"auth_data":12})")), WireTypeError);
    EXPECT_THROW(AuthResult::fromJson(parseWire(R"({"token":["t"]})")), WireTypeError);

    // The sign-in members lie flat beside email and password in the JSON, yet end up in the nested
    // auth result.
    const QuickRegisterResult quick = QuickRegisterResult::fromJson(
        parseWire(R"({"email":"guest@veskvpn.example","password":"pw","auth_data":"sess-9","user_id":9.5})"));
    EXPECT_EQ(quick.email, "guest@veskvpn.example");
    EXPECT_EQ(quick.password, "pw");
    EXPECT_EQ(quick.auth.authData, "sess-9");
    EXPECT_EQ(quick.auth.userId, 9);
}

TEST(DeviceLimitInfoTest, ReadsTheDataOfTheDeviceLimitError) {
    const DeviceLimitInfo info = DeviceLimitInfo::fromJson(parseWire(
        R"({"limit":2.7,"management_token":"mgmt-1","expires_in":300,"devices":[)"
        R"({"device_id":"dev-1","device_name":"","platform":"macos","last_seen_at":"1741350309","last_ip":"x"},)"
        R"({"device_id":7,"country":"DE","last_seen_at":true}]})"));
    EXPECT_EQ(info.limit, 2);
    EXPECT_EQ(info.managementToken, "mgmt-1");
    // Asserted, not just expected, because the lines below index both devices.
    ASSERT_EQ(info.devices.size(), 2);
    EXPECT_EQ(info.devices[0].deviceId, "dev-1");
    EXPECT_EQ(info.devices[0].deviceName, std::nullopt) << "an empty text is absent";
    EXPECT_EQ(info.devices[0].platform, "macos");
    EXPECT_EQ(info.devices[0].lastSeenAt, 1741350309);
    EXPECT_EQ(info.devices[1].deviceId, "") << "a member of another type never fails a device";
    EXPECT_EQ(info.devices[1].country, "DE");
    EXPECT_EQ(info.devices[1].lastSeenAt, std::nullopt);

    const DeviceLimitInfo bare = DeviceLimitInfo::fromJson(parseWire("{}"));
    EXPECT_EQ(bare.limit, 0);
    EXPECT_TRUE(bare.devices.isEmpty());

    // The outer members are strict: the text "2" is refused as a limit, although a device's
    // last_seen_at is read from text. A device entry that is no object also fails the whole
    // record.
    const char* broken[] = {R"({"devices":{}})", R"({"devices":[1]})", R"({"limit":"2"})", R"({"management_token":5})",
                            R"({"expires_in":"soon"})"};
    for (const char* json : broken) EXPECT_THROW(DeviceLimitInfo::fromJson(parseWire(json)), WireTypeError) << json;
}

}  // namespace
