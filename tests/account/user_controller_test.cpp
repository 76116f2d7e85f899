/*
 * Exercises a UserController against a scripted fake service and a clock that the tests advance by
 * hand, checking when its three account records are requested, published, retried or dropped. The
 * fixture signs in first; a test then scripts answers, starts a refresh in a TaskProbe, pumps the
 * event loop until the probe is done, and only then reads its result. Request counts and log lines
 * pile up in the one stack of the fixture, so later expectations in a test include its earlier
 * loads. Timed steps need two actions in order: advance the clock, then pump so that the woken
 * work can run.
 */
#include "account/user_controller.h"
#include "account_stack.h"
#include "referral/activity_service_interface.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Taken from UserApi's own constants, so scripted answers and request counts follow a changed path
// without an edit here.
const QString kInfo = QString::fromLatin1(UserApi::kInfoPath);
const QString kSubscribe = QString::fromLatin1(UserApi::kSubscribePath);
const QString kStat = QString::fromLatin1(UserApi::kStatPath);

// Works on a copy of the answer. The delay keeps a refresh in flight, which the tests about
// joining, forcing and resetting need.
FakeAnswer delayed(FakeAnswer answer, std::chrono::milliseconds delay) {
    answer.delay = delay;
    return answer;
}

class UserControllerTest : public ::testing::Test {
protected:
    void SetUp() override { m_stack.signIn(); }

    FakeService& service() { return m_stack.envelope.service; }
    qsizetype requestsTo(const QString& path) const { return m_stack.envelope.service.requestsTo(path).size(); }
    UserController& user() { return *m_stack.user; }
    TaskProbe<bool> startRefresh(bool force = false) { return TaskProbe<bool>(user().refresh(force)); }
    // Has to run before result() is read, because a refresh finishes only while the event loop is
    // being pumped.
    void settle(const TaskProbe<bool>& probe) {
        m_stack.envelope.pumpUntil([&probe] { return probe.isDone(); });
    }
    // Gathers lines prefix by prefix, so they are grouped by record and not by time. A load in
    // which all three records fail adds three lines.
    QStringList failLines() {
        QStringList lines;
        for (const char* prefix : {"info fail: ", "getSubscribe fail: ", "getStat fail: "})
            lines += m_stack.logLinesContaining(QString::fromLatin1(prefix));
        return lines;
    }

    AccountStack m_stack;
};

TEST_F(UserControllerTest, ARefreshLoadsTheThreeRecordsAndPublishesThem) {
    int infoChanges = 0;
    int loadingChanges = 0;
    // Context object of both connections. It is declared after the counters and so destroyed
    // before them, which cuts the lambdas off while the integers they refer to still exist.
    QObject listening;
    QObject::connect(&user(), &UserController::userInfoChanged, &listening, [&infoChanges] { ++infoChanges; });
    QObject::connect(&user(), &UserController::loadingChanged, &listening, [&loadingChanges] { ++loadingChanges; });
    TaskProbe<bool> refresh = startRefresh();
    // Checked before any pumping: the loading flag is already set when the call to refresh()
    // returns.
    EXPECT_TRUE(user().loading());
    settle(refresh);
    EXPECT_TRUE(refresh.result());
    ASSERT_TRUE(user().userInfo());
    EXPECT_EQ(user().userInfo()->email, "nora@veskvpn.example");
    ASSERT_TRUE(user().subscription());
    EXPECT_EQ(user().subscription()->planId, 3);
    ASSERT_TRUE(user().subscription()->plan);
    EXPECT_EQ(user().subscription()->plan->name, "Pro 100 GB");
    EXPECT_EQ(user().stats(), (QList<qint64>{184, 2210, 6}));
    EXPECT_FALSE(user().loading());
    // One signal stands for the whole refresh, while loading changes twice, to true and back to
    // false.
    EXPECT_EQ(infoChanges, 1);
    EXPECT_EQ(loadingChanges, 2);
    // Each request went out sealed and signed, with the session token.
    for (const QString& path : {kInfo, kSubscribe, kStat}) {
        const QList<FakeRequest> sent = service().requestsTo(path);
        ASSERT_EQ(sent.size(), 1) << path.toStdString();
        EXPECT_TRUE(sent.first().signatureVerified);
        EXPECT_EQ(sent.first().header("Authorization"), m_stack.session->sessionToken().toUtf8());
    }
}

// The scripted error serves one request only. If the second call had loaded for itself it would
// have got the default answers and returned true, so two false results together with one request
// per path prove that it joined.
TEST_F(UserControllerTest, RefreshesWithinThirtySecondsOfARunningOneJoinIt) {
    service().setAnswer(kInfo, delayed(FakeAnswer::error(500, "APP_INTERNAL", "busy"), 200ms), 1);
    TaskProbe<bool> first = startRefresh();
    // Ten seconds on the clock keeps the second call inside the thirty-second window while the
    // delayed info answer holds the first refresh open.
    m_stack.envelope.time->advance(10s);
    TaskProbe<bool> second = startRefresh();
    settle(first);
    settle(second);
    EXPECT_FALSE(first.result());
    EXPECT_FALSE(second.result()) << "both callers get the same flag";
    EXPECT_EQ(requestsTo(kInfo), 1);
    EXPECT_EQ(requestsTo(kSubscribe), 1);
    EXPECT_EQ(requestsTo(kStat), 1);

    // A refresh that finished a moment ago is not reused.
    m_stack.envelope.time->advance(1s);
    TaskProbe<bool> third = startRefresh();
    settle(third);
    EXPECT_TRUE(third.result());
    EXPECT_EQ(requestsTo(kInfo), 2);

    // A forced refresh starts its own even while one runs.
    service().setAnswer(kInfo, delayed(FakeAnswer::ok(FakeJson{{"email", "slow@veskvpn.example"}}), 200ms), 1);
    TaskProbe<bool> running = startRefresh();
    TaskProbe<bool> forced = startRefresh(true);
    settle(running);
    settle(forced);
    // Two info requests came from the steps above, and the running and the forced refresh add one
    // each, which makes 4.
    EXPECT_EQ(requestsTo(kInfo), 4);
}

// Each path fails once and then gives its default answer, so the first round brings nothing and
// the retry brings everything. The caller's task stays open across both rounds and reports the
// outcome of the second.
TEST_F(UserControllerTest, AFirstLoadThatBringsNothingIsRetriedOnceSilentlyAfterThreeSeconds) {
    for (const QString& path : {kInfo, kSubscribe, kStat})
        service().setAnswer(path, FakeAnswer::error(503, "APP_MAINTENANCE", "maintenance"), 1);
    TaskProbe<bool> refresh = startRefresh();
    // The refresh cannot be settled here, since it is waiting for a clock that stands still. The
    // three logged failures show that the first round is over.
    m_stack.envelope.pumpUntil([this] { return failLines().size() == 3; });
    EXPECT_EQ(failLines().size(), 3);
    EXPECT_FALSE(refresh.isDone());
    EXPECT_TRUE(user().loading());

    // Stops one millisecond short of the three seconds. The pump below has a predicate that is
    // never true, so it runs for its full 100 ms and gives a retry that fires too early the chance
    // to show up as a second request.
    m_stack.envelope.time->advance(2999ms);
    m_stack.envelope.pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(requestsTo(kInfo), 1);
    m_stack.envelope.time->advance(1ms);
    settle(refresh);
    EXPECT_TRUE(refresh.result());
    EXPECT_EQ(requestsTo(kInfo), 2);
    EXPECT_EQ(requestsTo(kSubscribe), 2);
    EXPECT_TRUE(user().userInfo());
    EXPECT_FALSE(user().loading());
    EXPECT_EQ(failLines().size(), 3) << "the retry's own failures would not be logged";
}

// Two failures per path cover the first round and its retry. The log still holds three lines
// afterwards, so the second round added none, and the refresh ends with false instead of trying a
// third time.
TEST_F(UserControllerTest, TheRetryFailsSilentlyAndARecordThatArrivedStopsTheRetry) {
    for (const QString& path : {kInfo, kSubscribe, kStat})
        service().setAnswer(path, FakeAnswer::error(503, "APP_MAINTENANCE", "maintenance"), 2);
    TaskProbe<bool> refresh = startRefresh();
    m_stack.envelope.pumpUntil([this] { return failLines().size() == 3; });
    m_stack.envelope.time->advance(3s);
    settle(refresh);
    EXPECT_FALSE(refresh.result());
    EXPECT_EQ(requestsTo(kInfo), 2);
    EXPECT_EQ(failLines().size(), 3);
    EXPECT_FALSE(user().loading());

    // Only the subscription fails on the first load: no retry, the record is published.
    service().clearAnswers();
    service().setAnswer(kSubscribe, FakeAnswer::error(500, "APP_INTERNAL", "busy"), 1);
    // A new controller on the same repository holds no records yet, so this is a first load again,
    // this time with only one part failing.
    UserController fresh(m_stack.userRepository);
    TaskProbe<bool> partial(fresh.refresh());
    settle(partial);
    EXPECT_FALSE(partial.result());
    EXPECT_TRUE(fresh.userInfo());
    EXPECT_FALSE(fresh.subscription());
    m_stack.envelope.time->advance(3s);
    m_stack.envelope.pumpUntil([] { return false; }, 200ms);
    // The failed rounds above made two subscription requests and the partial load one. A retry
    // after the three seconds would have made it 4.
    EXPECT_EQ(requestsTo(kSubscribe), 3);
}

// The cases run in order on one controller, so an expected value can be left over from the case
// before. A two-element list keeps the old numbers: zeros at first, later 1, 2, 3, 4. The list
// with "12", 8.9 and null is long enough to replace them, and its entries become 0, 8 and 0. An
// object in place of a list changes nothing. None of these answers makes the refresh fail.
TEST_F(UserControllerTest, StatisticsReplaceTheOldOnlyWithThreeOrMoreNumbers) {
    struct Case {
        const char* data;
        QList<qint64> expected;
    };
    const Case cases[] = {
        {"[5,7]", {0, 0, 0}},          {"[1,2,3,4]", {1, 2, 3, 4}},
        {"[5,7]", {1, 2, 3, 4}},       {R"(["12",8.9,null])", {0, 8, 0}},
        {R"({"today":1})", {0, 8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        service().setAnswer(kStat, FakeAnswer::ok(FakeJson::parse(c.data)), 1);
        // Forced, so that each case is sure to send a request of its own and use up its scripted
        // answer.
        TaskProbe<bool> refresh = startRefresh(true);
        settle(refresh);
        EXPECT_TRUE(refresh.result());
        EXPECT_EQ(user().stats(), c.expected);
    }
}

TEST_F(UserControllerTest, ABadAnswerFailsItsPartWithAShortSafeText) {
    TaskProbe<bool> first = startRefresh();
    settle(first);
    // A copy, because the comparison further down must not depend on what the controller holds by
    // then.
    const UserInfo loaded = *user().userInfo();

    // The data is a list where the record should be an object. It carries a session value and a
    // host so that the log checks can show that neither is copied into the failure text.
    FakeAnswer listData;
    listData.data = FakeJson::array({FakeJson{{"auth_data", "leaked-session"}, {"host", "203.0.113.9"}}});
    service().setAnswer(kInfo, listData, 1);
    service().setAnswer(kSubscribe, FakeAnswer::ok(FakeJson{{"nodes_version", 7}}), 1);
    TaskProbe<bool> refresh = startRefresh(true);
    settle(refresh);
    EXPECT_FALSE(refresh.result());
    EXPECT_EQ(user().userInfo(), loaded) << "the old record stays";

    const QStringList info = m_stack.logLinesContaining("info fail: ");
    ASSERT_EQ(info.size(), 1);
    EXPECT_TRUE(info.first().contains("Invalid response: ")) << info.first().toStdString();
    EXPECT_FALSE(info.first().contains("leaked-session"));
    EXPECT_FALSE(info.first().contains("203.0.113.9"));
    EXPECT_EQ(m_stack.logLinesContaining("getSubscribe fail: ").size(), 1);
}

TEST_F(UserControllerTest, AResetDuringARefreshDropsItsResultsAndTheNextRefreshStartsAfresh) {
    TaskProbe<bool> loaded = startRefresh();
    settle(loaded);
    for (const QString& path : {kInfo, kSubscribe})
        service().setAnswer(path, delayed(FakeAnswer::ok(FakeJson{{"email", "late@veskvpn.example"}}), 300ms), 1);
    service().setAnswer(kStat, delayed(FakeAnswer::ok(FakeJson{9, 9, 9}), 300ms), 1);
    TaskProbe<bool> pending = startRefresh(true);
    // The reset has to meet a refresh whose requests are out. The opening load made one statistics
    // request, so a count of 2 means that the forced refresh has sent its own.
    m_stack.envelope.pumpUntil([this] { return requestsTo(kStat) == 2; });
    int infoChanges = 0;
    QObject listening;
    QObject::connect(&user(), &UserController::userInfoChanged, &listening, [&infoChanges] { ++infoChanges; });

    user().reset();
    EXPECT_FALSE(user().userInfo());
    EXPECT_FALSE(user().subscription());
    EXPECT_EQ(user().stats(), (QList<qint64>{0, 0, 0}));
    EXPECT_FALSE(user().loading());
    // Not forced on purpose: without the reset this call would join the pending refresh and share
    // its result.
    TaskProbe<bool> next = startRefresh();
    settle(pending);
    settle(next);
    EXPECT_FALSE(pending.result());
    EXPECT_EQ(requestsTo(kInfo), 3) << "the refresh after the reset did not join the old one";
    EXPECT_TRUE(next.result());
    ASSERT_TRUE(user().userInfo());
    EXPECT_EQ(user().userInfo()->email, "nora@veskvpn.example");
    EXPECT_NE(user().stats(), (QList<qint64>{9, 9, 9}));
    // The listener was connected after the opening load, so that load is not counted.
    EXPECT_EQ(infoChanges, 2) << "the reset and the new load, never the late answer";
}

// A single-record reload leaves the other records and the loading flag alone. When a reset comes
// between its request and its answer, it still ends normally but publishes nothing. A service
// error is logged once and leaves the record unset.
TEST_F(UserControllerTest, SingleRecordReloadsPublishOnlyForTheirOwnGeneration) {
    service().setAnswer(kInfo, FakeAnswer::ok(FakeJson{{"email", "changed@veskvpn.example"}, {"totp_enabled", 1}}), 1);
    m_stack.drive(refreshUserInfoIfCurrent(user()));
    ASSERT_TRUE(user().userInfo());
    EXPECT_TRUE(user().userInfo()->totpEnabled);
    EXPECT_FALSE(user().subscription()) << "only its own record";
    EXPECT_FALSE(user().loading());

    service().setAnswer(kSubscribe, delayed(FakeAnswer::ok(FakeJson{{"plan_id", 9}}), 200ms), 1);
    TaskProbe<void> reload(refreshSubscriptionIfCurrent(user()));
    // Waits until the request has reached the service, so the reset falls between request and
    // answer.
    m_stack.envelope.pumpUntil([this] { return requestsTo(kSubscribe) == 1; });
    user().reset();
    m_stack.envelope.pumpUntil([&reload] { return reload.isDone(); });
    EXPECT_NO_THROW(reload.result());
    EXPECT_FALSE(user().subscription());

    service().setAnswer(kSubscribe, FakeAnswer::error(500, "APP_INTERNAL", "subscription store down"), 1);
    m_stack.drive(refreshSubscriptionIfCurrent(user()));
    EXPECT_EQ(m_stack.logLinesContaining("subscription store down").size(), 1);
    EXPECT_FALSE(user().subscription());
}

// Counts refreshes and finishes each one at once. It reports itself loaded from the first refresh
// on.
class CountingActivities final : public ActivityServiceInterface {
public:
    QCoro::Task<> refresh() override {
        ++refreshes;
        co_return;
    }
    bool loading() const override { return false; }
    bool loaded() const override { return refreshes > 0; }
    int refreshes = 0;
};

TEST_F(UserControllerTest, AnActivityRewardRefreshesTheActivitiesAndTheUser) {
    // No activity service is registered at this point, and the user is refreshed all the same.
    refreshUserAndActivity();
    // There is no probe to wait on here. The loading flag can take its place because it is set as
    // soon as a refresh starts.
    m_stack.envelope.pumpUntil([this] { return !user().loading(); });
    EXPECT_EQ(requestsTo(kInfo), 1);

    Registered<ActivityServiceInterface, CountingActivities> activities;
    m_stack.envelope.time->advance(1s);
    refreshUserAndActivity();
    m_stack.envelope.pumpUntil([this] { return !user().loading(); });
    EXPECT_EQ(activities->refreshes, 1);
    // The earlier refresh has finished, so the second call sends its own request although only one
    // second has passed.
    EXPECT_EQ(requestsTo(kInfo), 2);
}

}  // namespace
