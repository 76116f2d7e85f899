/*
 * Exercises the daily check-in service against a scripted fake service, with state, toasts, log
 * lines and request counts as evidence. The fixture signs in before each of its tests; a test then
 * scripts the next answers, starts a service call and checks what it published. A call run through
 * drive() is finished when it returns, while one held in a TaskProbe can be inspected halfway.
 * Answers, delays and failures have to be scripted before the call they are meant for, and the 3 s
 * retry is reached by advancing the fake clock.
 */
#include "activity_stack.h"

#include "support/recording_toasts.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class CheckinServiceTest : public ::testing::Test {
protected:
    void SetUp() override { stack.signIn(); }

    CheckinService& service() { return *stack.checkin; }
    void refresh() { stack.drive(service().refresh()); }
    // The counts run on over the whole test, so a test compares with an earlier value or clears
    // the recorded requests first.
    int statusLoads() const { return stack.requests(kCheckinStatusPath); }
    int checkIns() const { return stack.requests(kCheckinPath); }
    // Matches the text of the log line, so rewording that warning breaks the retry test.
    qsizetype warnings() const { return stack.account.logged("[W] checkin status fail: ").size(); }
    int userLoads() const { return stack.requests("/api/v1/app/user/info"); }

    ActivityStack stack;
    RecordingToasts toasts;
};

TEST(CheckinRecordTest, TheStatusAndTheResultAreLenient) {
    // The text "1" and "true" both read as true, "50" as 50, 500.7 is cut to 500, and "x" falls
    // back to 0.
    const WireJson status = parseWire(QByteArray(
        R"({"enable": "1", "checked_in_today": "true", "traffic_min_mb": "50", "traffic_max_mb": 500.7,
            "expire_min_minutes": "x", "expire_max_minutes": 720})"));
    EXPECT_EQ(CheckinStatus::fromJson(status), (CheckinStatus{true, true, 50, 500, 0, 720}));
    // "yes" is not among the accepted spellings of true, and absent fields keep their defaults.
    EXPECT_EQ(CheckinStatus::fromJson(parseWire(QByteArray(R"({"enable": 0, "checked_in_today": "yes"})"))),
              CheckinStatus{});
    EXPECT_EQ(CheckinStatus::fromJson(parseWire(QByteArray("[1]"))), CheckinStatus{});
    EXPECT_EQ(
        CheckinResult::fromJson(parseWire(QByteArray(R"({"reward_traffic_mb": "256", "reward_expire_minutes": 60})"))),
        (CheckinResult{256, 60}));
    EXPECT_EQ(CheckinResult::fromJson(WireJson()), CheckinResult{});
}

TEST_F(CheckinServiceTest, ARefreshPublishesTheServicesStatus) {
    refresh();
    EXPECT_TRUE(service().loaded());
    EXPECT_FALSE(service().loading());
    EXPECT_EQ(service().status(), (CheckinStatus{true, false, 50, 500, 30, 720}));
    EXPECT_TRUE(stack.envelope.requestsTo(kCheckinStatusPath).first().opened.is_null() ||
                stack.envelope.requestsTo(kCheckinStatusPath).first().opened.empty())
        << "the status request has no body";

    // Without this reset, loaded() would still be true from the first refresh and would prove
    // nothing about the second.
    service().reset();
    stack.envelope.service.setAnswer(QString::fromLatin1(kCheckinStatusPath), FakeAnswer::ok(nullptr), 1);
    refresh();
    EXPECT_TRUE(service().loaded()) << "an answer without data counts as loaded";
    EXPECT_EQ(service().status(), CheckinStatus{});
}

TEST_F(CheckinServiceTest, OnlyARunningRefreshIsJoined) {
    // The delayed answer keeps the first refresh open while the second one starts; both then
    // finish on a single request.
    FakeAnswer held = FakeAnswer::ok({{"enable", true}});
    stack.delayNext(kCheckinStatusPath, held, 300ms);
    TaskProbe<void> first(service().refresh());
    stack.envelope.time->advance(1s);
    TaskProbe<void> second(service().refresh());
    EXPECT_TRUE(service().loading());
    ASSERT_TRUE(stack.account.waitFor([&] { return first.isDone() && second.isDone(); }));
    EXPECT_EQ(statusLoads(), 1);
    // A loaded status is not a reason to skip: with nothing running, a refresh sends its own
    // request.
    refresh();
    EXPECT_EQ(statusLoads(), 2);
}

TEST_F(CheckinServiceTest, AFirstFailureIsRetriedOnceThreeSecondsLater) {
    struct Case {
        const char* name;
        int failures;
        bool loaded;
    };
    // With one failure the second request succeeds; with two the service stays unloaded and only
    // the first failure is logged.
    const Case cases[] = {{"the retry loads", 1, true}, {"the retry fails too, silently", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The retry applies only while nothing is loaded, and the first case leaves the service
        // loaded.
        service().reset();
        stack.envelope.service.clearRequests();
        const qsizetype before = warnings();
        stack.failNext(kCheckinStatusPath, c.failures);
        TaskProbe<void> refreshing(service().refresh());
        // The first failure has to be handled before the clock moves, or the 3 s would not be
        // counted from the present time.
        ASSERT_TRUE(stack.account.waitFor([&] { return warnings() == before + 1; }));
        stack.account.settle();
        EXPECT_EQ(statusLoads(), 1);
        // The wait before the retry still belongs to the same refresh, so loading() does not drop
        // in between.
        EXPECT_TRUE(service().loading());
        stack.envelope.time->advance(2900ms);
        stack.account.settle();
        EXPECT_EQ(statusLoads(), 1) << "nothing before the 3 s";
        // 2900 ms and 100 ms make exactly 3000 ms, the moment at which the retry is due.
        stack.envelope.time->advance(100ms);
        ASSERT_TRUE(stack.account.waitFor([&] { return refreshing.isDone(); }));
        EXPECT_EQ(statusLoads(), 2);
        EXPECT_EQ(service().loaded(), c.loaded);
        EXPECT_FALSE(service().loading());
        EXPECT_EQ(service().status().enable, c.loaded);
        EXPECT_EQ(warnings(), before + 1) << "one warning for the pair";
        stack.envelope.time->advance(10s);
        stack.account.settle();
        EXPECT_EQ(statusLoads(), 2) << "never a third try";
    }
    // Once loaded, a failure keeps the status and is not retried.
    refresh();
    ASSERT_TRUE(service().loaded());
    const CheckinStatus loaded = service().status();
    const int loads = statusLoads();
    stack.failNext(kCheckinStatusPath);
    refresh();
    EXPECT_EQ(service().status(), loaded);
    EXPECT_TRUE(service().loaded());
    stack.envelope.time->advance(10s);
    stack.account.settle();
    EXPECT_EQ(statusLoads(), loads + 1);
}

TEST_F(CheckinServiceTest, ACheckInMarksTodayAndRefreshesTheUser) {
    refresh();
    const int users = userLoads();
    const std::optional<CheckinResult> result = stack.drive(service().checkIn());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (CheckinResult{FakeActivities::kRewardTrafficMb, FakeActivities::kRewardExpireMinutes}));
    EXPECT_TRUE(service().status().checkedInToday);
    EXPECT_EQ(service().status().trafficMaxMb, 500) << "the rest of the status stays";
    EXPECT_FALSE(service().checkingIn());
    // The reload may end after checkIn() has returned, hence the wait and the comparison with the
    // earlier count.
    EXPECT_TRUE(stack.account.waitFor([&] { return userLoads() > users; })) << "the user's data is reloaded";
    EXPECT_TRUE(stack.envelope.requestsTo(kCheckinPath).first().opened.is_null() ||
                stack.envelope.requestsTo(kCheckinPath).first().opened.empty());

    // A success without data still counts.
    service().reset();
    refresh();
    // Scripted because the fake service refuses a second check-in on the same day. The missing
    // data gives a result of zeros, not nullopt.
    stack.envelope.service.setAnswer(QString::fromLatin1(kCheckinPath), FakeAnswer::ok(nullptr), 1);
    EXPECT_EQ(stack.drive(service().checkIn()), (CheckinResult{0, 0}));
    EXPECT_TRUE(service().status().checkedInToday);
}

TEST_F(CheckinServiceTest, TwoTapsSendOneRequest) {
    refresh();
    stack.delayNext(kCheckinPath, FakeAnswer::ok({{"reward_traffic_mb", 100}, {"reward_expire_minutes", 30}}), 200ms);
    TaskProbe<std::optional<CheckinResult>> first(service().checkIn());
    EXPECT_TRUE(service().checkingIn());
    TaskProbe<std::optional<CheckinResult>> second(service().checkIn());
    // Unlike a second refresh, a second check-in does not join the running one: it ends at once
    // with nullopt, so only the first caller gets the reward.
    ASSERT_TRUE(second.isDone());
    EXPECT_EQ(second.result(), std::nullopt);
    ASSERT_TRUE(stack.account.waitFor([&] { return first.isDone(); }));
    EXPECT_EQ(first.result(), (CheckinResult{100, 30}));
    EXPECT_EQ(checkIns(), 1);
}

TEST_F(CheckinServiceTest, ARefusedCheckInToastsTheServicesMessageAndKeepsTheStatus) {
    refresh();
    ASSERT_TRUE(stack.drive(service().checkIn()));
    refresh();
    ASSERT_TRUE(service().status().checkedInToday) << "the service knows about today now";
    const CheckinStatus before = service().status();
    // Drops what the successful check-in may have shown, so that the list compared below holds the
    // refusal alone.
    toasts.shown.clear();
    EXPECT_EQ(stack.drive(service().checkIn()), std::nullopt);
    EXPECT_EQ(toasts.shown, QStringList{QStringLiteral("error: ") + FakeActivities::kAlreadyCheckedInMessage});
    EXPECT_EQ(service().status(), before);
    EXPECT_FALSE(service().checkingIn());
    // Both check-ins reach the service: checkedInToday does not stop a request on the client side,
    // the refusal comes from the answer.
    EXPECT_EQ(checkIns(), 2);
}

TEST_F(CheckinServiceTest, ACheckInThatOutlivesAResetMarksNothingOfTheNextSession) {
    refresh();
    stack.delayNext(kCheckinPath, FakeAnswer::ok({{"reward_traffic_mb", 100}, {"reward_expire_minutes", 30}}), 200ms);
    TaskProbe<std::optional<CheckinResult>> checking(service().checkIn());
    // The request must have arrived before the reset, so that its answer comes back into a service
    // that was reset meanwhile.
    ASSERT_TRUE(stack.account.waitFor([&] { return checkIns() == 1; }));
    service().reset();
    // The reset frees the flag itself and does not wait for the old answer.
    EXPECT_FALSE(service().checkingIn());
    EXPECT_EQ(service().status(), CheckinStatus{});
    ASSERT_TRUE(stack.account.waitFor([&] { return checking.isDone(); }));
    EXPECT_FALSE(service().status().checkedInToday);
    EXPECT_FALSE(service().loaded());
}

}  // namespace
