/*
 * Checks the plan expiry reminder, the notification service under it and the partner force-direct
 * flag. A reminder goes from a subscription's end time through LocalNotifications to a facility
 * that records what would be shown, and the end time is kept in storage so that it is announced
 * once. NotificationStack can restart the service over the same storage to stand for a new run of
 * the client. Posting and storing finish asynchronously, so the tests settle the stack before they
 * look at the results.
 */
#include "support/local_notifications.h"
#include "account/account_stack.h"
#include "account/user_info.h"
#include "account/user_subscription.h"
#include "core/app_translations.h"
#include "core/force_direct_flag.h"
#include "shop/plan_api.h"
#include "shop/plan_catalog_controller.h"
#include "shop/plan_repository.h"
#include "support/plan_expiry_reminder.h"
#include "support/recording_desktop_notifications.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// LocalNotifications over a recording facility, registered as the start-up
// table registers it, beside the account stack's storage and user controller.
class NotificationStack {
public:
    NotificationStack() { start(); }
    ~NotificationStack() {
        // Pending work may still reach the registered service, so it is drained before `stop`
        // removes it.
        account.drain();
        stop();
    }
    // A run of the client: a new service over the same storage.
    LocalNotifications& start() {
        // The old service leaves the registry before a new one takes its place. Storage and
        // facility stay, so what an earlier run stored or showed is still there.
        stop();
        notifications = std::make_shared<LocalNotifications>(&facility);
        // One object is registered under two types, and `stop` has to remove both or the registry
        // would keep it alive.
        ServiceRegistry::instance().put<LocalNotifications>(notifications);
        ServiceRegistry::instance().put<LocalNotificationsInterface>(notifications);
        account.settle();
        return *notifications;
    }
    // This also runs with nothing registered, since the constructor's first `start` comes through
    // here.
    void stop() {
        ServiceRegistry::instance().remove<LocalNotificationsInterface>();
        ServiceRegistry::instance().remove<LocalNotifications>();
        notifications.reset();
    }
    // The end is fixed against the fake time at the moment of the call, so advancing the clock
    // afterwards shortens what is left.
    UserSubscription endingIn(qint64 seconds) {
        UserSubscription subscription;
        subscription.expiredAt = account.envelope.time->epochSeconds() + seconds;
        return subscription;
    }
    // Gives the end time last recorded as announced, or 0 when none is stored.
    qint64 notifiedFor() { return account.storage->getInt(QStringLiteral("notify.expiry_notified_for"), 0); }
    QStringList shown() const {
        QStringList texts;
        for (const RecordingDesktopNotifications::Shown& one : facility.shown)
            texts << QString::number(one.id) + " " + one.title + " | " + one.body;
        return texts;
    }
    // The expected line in the form `shown` builds: the reminder's notification id 4, the title
    // and the body. The texts come from the translations, so a change of wording does not break
    // the tests.
    static QString expiryShown(int days) {
        return "4 " + appText("notify.expiry.title") + " | " +
               appText("notify.expiry.body", {{QStringLiteral("days"), QString::number(days)}});
    }

    AccountStack account;
    RecordingDesktopNotifications facility;
    std::shared_ptr<LocalNotifications> notifications;
};
}  // namespace

TEST(PlanExpiryReminderTest, PostsOnlyForAnEndWithinThreeDaysWithTheDaysRoundedUp) {
    // Exactly 259200 seconds, three days, still counts, and one second more does not. Part days
    // round up: 86401 seconds is a day and a second and reads as 2, while 3600 reads as 1. An end
    // that is now or past posts nothing.
    const struct {
        qint64 left;
        std::optional<int> days;
    } cases[] = {{259200, 3}, {259201, std::nullopt}, {86401, 2},         {86400, 1},
                 {3600, 1},   {0, std::nullopt},      {-60, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        // Each case gets its own stack, so posts recorded for one are not counted in the next.
        NotificationStack stack;
        remindPlanExpiry(stack.endingIn(c.left));
        stack.account.settle();
        EXPECT_EQ(stack.shown(), c.days ? QStringList{NotificationStack::expiryShown(*c.days)} : QStringList{});
    }
    NotificationStack stack;
    // Neither a missing subscription nor one without an end time gives anything to count down to.
    remindPlanExpiry(std::nullopt);
    remindPlanExpiry(UserSubscription{});
    EXPECT_TRUE(stack.shown().isEmpty());
}

TEST(PlanExpiryReminderTest, OncePerEndTimeAcrossRefreshesAndRestartsAndAgainForARenewal) {
    NotificationStack stack;
    UserController& user = *stack.account.user;
    // The user controller's listener runs on every published subscription.
    const UserSubscription soon = stack.endingIn(2 * 86400);
    // Publishing already triggers the reminder through the listener, so the direct call that
    // follows is a second request for the same end. One notification must come of the two.
    user.publishSubscription(soon);
    remindPlanExpiry(soon);
    stack.account.settle();
    EXPECT_EQ(stack.shown(), QStringList{NotificationStack::expiryShown(2)});
    EXPECT_EQ(stack.notifiedFor(), *soon.expiredAt);

    // The new service knows nothing of the earlier post. Only the end time in storage stops a
    // repeat.
    stack.start();
    remindPlanExpiry(soon);
    stack.account.settle();
    EXPECT_EQ(stack.facility.shown.size(), 1);

    // Renewed to 10 days: nothing now, once when that end comes within three days.
    const UserSubscription renewed = stack.endingIn(10 * 86400);
    user.publishSubscription(renewed);
    stack.account.settle();
    EXPECT_EQ(stack.facility.shown.size(), 1);
    // Seven of the ten days pass, which leaves exactly three, so the renewed end is now due. The
    // two calls that follow come before anything settles and must still post once.
    stack.account.envelope.time->advance(std::chrono::hours(24 * 7));
    remindPlanExpiry(renewed);
    remindPlanExpiry(renewed);
    stack.account.settle();
    // The first entry is the reminder for the old end, so it is skipped.
    EXPECT_EQ(stack.shown().mid(1), QStringList{NotificationStack::expiryShown(3)});
    EXPECT_EQ(stack.notifiedFor(), *renewed.expiredAt);
}

TEST(PlanExpiryReminderTest, AFailedInitialisationStillRecordsTheEnd) {
    NotificationStack stack;
    stack.facility.failInit = true;
    // The stack's constructor has already started one service, so the count is reset to cover only
    // the run below.
    stack.facility.initializations = 0;
    LocalNotifications& notifications = stack.start();
    EXPECT_FALSE(notifications.ready());
    EXPECT_EQ(stack.account.logged("notification init failed"), QStringList{"[W] notification init failed"});
    const UserSubscription soon = stack.endingIn(3600);
    remindPlanExpiry(soon);
    stack.account.settle();
    EXPECT_TRUE(stack.facility.shown.isEmpty());
    // The end is stored even though nothing could be shown, so it counts as announced from here
    // on.
    EXPECT_EQ(stack.notifiedFor(), *soon.expiredAt);
    // One initialisation for the run, however often it is asked for.
    stack.account.drive(notifications.ensureInitialized());
    // A service that is not ready logs that it skipped the request and does not try to initialise
    // again.
    stack.account.drive(notifications.requestPermission());
    EXPECT_EQ(stack.facility.initializations, 1);
    EXPECT_EQ(stack.account.logged("notification permission"),
              QStringList{"[W] notification permission skipped: plugin not ready"});
}

TEST(LocalNotificationsTest, ThePermissionAnswerIsWhetherTheServerAnswers) {
    // The last case has no facility but a server that would answer, which shows that availability
    // is decided first.
    const struct {
        bool available;
        bool answers;
        QString line;
    } cases[] = {{true, true, "[I] notification permission result: true"},
                 {true, false, "[I] notification permission result: false"},
                 {false, true, "[W] notification permission skipped: no macOS impl"}};
    for (const auto& c : cases) {
        NotificationStack stack;
        // Both flags are set before `start`, because the service made by the constructor has
        // already run with the defaults.
        stack.facility.available = c.available;
        stack.facility.serverAnswers = c.answers;
        LocalNotifications& notifications = stack.start();
        stack.account.drive(notifications.requestPermission());
        EXPECT_EQ(stack.account.logged("notification permission"), QStringList{c.line});
        // Without a session bus there is nothing to post to, and nothing fails.
        notifications.show(1, "t", "b");
        stack.account.settle();
        EXPECT_EQ(stack.facility.shown.size(), c.available ? 1 : 0);
    }
}

TEST(LocalNotificationsTest, AFailedPostIsLoggedAndTheCallerGoesOn) {
    NotificationStack stack;
    // The service is already initialised here, so only the post itself fails. The warning is its
    // one trace, and no exception reaches the caller.
    stack.facility.failShow = true;
    stack.notifications->show(2, "t", "b");
    stack.account.settle();
    EXPECT_EQ(stack.account.logged("notification show failed"), QStringList{"[W] notification show failed"});
}

TEST(PartnerForceDirectTest, FollowsTheUserRecordUntilTheSessionClearAndReloadsTheCatalogue) {
    NotificationStack stack;
    // The flag is process-wide and may hold a value from an earlier test.
    forceDirectFlag().set(false);
    PlanApi plans(*stack.account.envelope.api);
    PlanRepository repository(plans);
    stack.account.signIn();
    ServiceRegistry::instance().put<PlanCatalogController>(std::make_shared<PlanCatalogController>(repository));
    // Waiting for the controller's first fetch makes the later counts exact: each change of the
    // flag below adds one request, to 2 and then 3.
    ASSERT_TRUE(
        stack.account.waitFor([&] { return stack.account.envelope.requestsTo(PlanApi::kFetchPath).size() == 1; }));

    const auto recordOf = [](WireJson json) { return UserInfo::fromJson(json); };
    stack.account.user->publishUserInfo(recordOf({{"email", "a@b.c"}, {"partner", {{"force_direct", 1}}}}));
    EXPECT_TRUE(forceDirectFlag().value());
    // The flag is also written to storage, not only held in memory.
    EXPECT_TRUE(stack.account.storage->getBool("partner.force_direct", false));
    ASSERT_TRUE(
        stack.account.waitFor([&] { return stack.account.envelope.requestsTo(PlanApi::kFetchPath).size() == 2; }));

    // JSON true counts too; a text does not, and neither does no "partner".
    EXPECT_TRUE(recordOf({{"partner", {{"force_direct", true}}}}).partnerForceDirect);
    EXPECT_FALSE(recordOf({{"partner", {{"force_direct", "1"}}}}).partnerForceDirect);
    EXPECT_FALSE(recordOf({{"partner", 1}}).partnerForceDirect);
    stack.account.user->publishUserInfo(recordOf({{"email", "a@b.c"}}));
    EXPECT_FALSE(forceDirectFlag().value());
    EXPECT_TRUE(stack.account.storage->contains("partner.force_direct"));
    // The default is true here, so a false result can only come from a stored value. A record
    // without a partner writes false and keeps the key.
    EXPECT_FALSE(stack.account.storage->getBool("partner.force_direct", true));
    ASSERT_TRUE(
        stack.account.waitFor([&] { return stack.account.envelope.requestsTo(PlanApi::kFetchPath).size() == 3; }));

    // Set once more so that the session clear has something to undo.
    stack.account.user->publishUserInfo(recordOf({{"email", "a@b.c"}, {"partner", {{"force_direct", 1}}}}));
    EXPECT_TRUE(forceDirectFlag().value());
    stack.account.session->clearSessionData();
    EXPECT_FALSE(forceDirectFlag().value());
    // Clearing the session removes the key altogether, where the record above left a stored false.
    EXPECT_FALSE(stack.account.storage->contains("partner.force_direct"));
    // The controller was built over `repository`, a local of this test, so it leaves the registry
    // before that goes out of scope.
    ServiceRegistry::instance().remove<PlanCatalogController>();
}
