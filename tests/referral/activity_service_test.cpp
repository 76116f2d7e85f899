/*
 * Tests the activity service against a fake server: loading activities and grants, joining
 * refreshes, announcing new grants in a dialog, choosing and hiding the new-user coupon, resetting
 * and failing. Each test changes what the fake will answer, drives a refresh to its end and reads
 * the service, the stored keys and the recorded dialogs. The first refresh matters to the reward
 * tests, because it records the existing grants as known and only later ones can open a dialog.
 * Time limits are tested on the stack's fake clock, while delayed answers take real time.
 */
#include "activity_stack.h"

#include "account/user_controller.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/local_storage.h"
#include "shop/coupon_api.h"
#include "shop/coupon_wallet_controller.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class ActivityServiceTest : public ::testing::Test {
protected:
    void SetUp() override { stack.signIn(); }

    ActivityService& service() { return *stack.activity; }
    void refresh() { stack.drive(service().refresh()); }
    LocalStorage& storage() { return *stack.account.storage; }
    // The default of -1 tells a key that was not written from a stored grant id.
    qint64 celebratedId() { return storage().getInt(ActivityService::kCelebratedIdKey, -1); }
    bool celebratedSet() { return storage().getBool(ActivityService::kCelebratedSetKey, false); }
    int fetches() const { return stack.requests(kActivityFetchPath); }
    QString generic() const { return appText(QStringLiteral("activity.center.rewardArrived.generic")); }
    QString subtitleNaming(const QString& name) const {
        return appText(QStringLiteral("activity.center.rewardArrived.subtitle"), {{QStringLiteral("name"), name}});
    }
    // The fake's activities, with the new-user coupon activity's progress replaced.
    void useCouponProgress(FakeJson progress) {
        // Starts from the defaults on each call, so one table case leaves nothing behind for the
        // next.
        FakeJson activities = stack.fake().defaultActivities();
        // The progress is moved into the matching activity, so this relies on the default list
        // holding a single new_user_coupon entry.
        for (FakeJson& activity : activities)
            if (activity["type"] == "new_user_coupon") activity["progress"] = std::move(progress);
        stack.fake().setActivities(std::move(activities));
    }
    // Coupon end times must be built from the fake clock, since the fake service runs on it too.
    qint64 now() { return stack.envelope.time->epochSeconds(); }

    ActivityStack stack;
};

TEST_F(ActivityServiceTest, ARefreshLoadsTheActivitiesAndTheFirstPageOfGrantsSideBySide) {
    EXPECT_FALSE(service().loaded());
    refresh();
    EXPECT_TRUE(service().loaded());
    EXPECT_FALSE(service().loading());
    EXPECT_FALSE(service().errorText());
    // The order is checked as well as the set: the lines below, and the visibility test, find
    // activities by position, with the coupon activity last.
    QList<ActivityType> types;
    for (const Activity& activity : service().activities()) types << activity.type;
    EXPECT_EQ(types, (QList<ActivityType>{ActivityType::rechargeBonus, ActivityType::purchaseGift,
                                          ActivityType::purchaseCashback, ActivityType::inviteReward,
                                          ActivityType::newUserCoupon}));
    const Activity& recharge = service().activities().first();
    EXPECT_EQ(recharge.progress.rechargeTiers, (QList<RechargeTier>{{10000, 1500}, {30000, 6000}, {50000, 12000}}));
    const Activity& gift = service().activities().at(1);
    // Both checks must stop the test on failure, since the next lines dereference what they test.
    ASSERT_TRUE(gift.rewards);
    ASSERT_NE(gift.rewards->fallback(), nullptr);
    EXPECT_EQ(gift.rewards->fallback()->kind, ActivityRewardKind::balanceCents);
    EXPECT_EQ(service().activities().at(3).progress.milestones.size(), 3);
    EXPECT_EQ(service().activities().last().progress.state, NewUserCouponState::available);
    EXPECT_FALSE(service().currentNewUserCoupon()) << "the fake's coupon activity holds no coupon";
    EXPECT_EQ(service().grants().size(), 10);
    // Grants come newest first, so the first of the ten is the highest id.
    EXPECT_EQ(service().grants().first().id, 1025);

    EXPECT_EQ(stack.envelope.requestsTo(kActivityFetchPath).first().opened, (FakeJson{{"channel", "direct"}}));
    EXPECT_EQ(stack.envelope.requestsTo(kActivityGrantsPath).first().opened,
              (FakeJson{{"current", 1}, {"page_size", 10}}));
}

// Fake time decides whether a running refresh is joined. At 1 s of age the second call shares the
// first one's request; at 31 s it starts its own.
TEST_F(ActivityServiceTest, OnlyARunningRefreshYoungerThanThirtySecondsIsJoined) {
    // The delay keeps the first refresh running while the second one is started.
    stack.delayNext(kActivityFetchPath, FakeAnswer::ok(stack.fake().activities()), 300ms);
    TaskProbe<void> first(service().refresh());
    stack.envelope.time->advance(1s);
    TaskProbe<void> second(service().refresh());
    EXPECT_TRUE(service().loading());
    ASSERT_TRUE(stack.account.waitFor([&] { return first.isDone() && second.isDone(); }));
    EXPECT_FALSE(first.hasFailed());
    EXPECT_FALSE(second.hasFailed());
    EXPECT_EQ(fetches(), 1);
    // No fake time has passed since the refresh above ended, so this shows that having finished,
    // not age, allows a new fetch.
    refresh();
    EXPECT_EQ(fetches(), 2) << "a finished refresh never holds the next one off";

    stack.delayNext(kActivityFetchPath, FakeAnswer::ok(stack.fake().activities()), 300ms);
    TaskProbe<void> old(service().refresh());
    // Waits until the request has reached the fake, so the old refresh is surely under way before
    // the clock jumps.
    ASSERT_TRUE(stack.account.waitFor([&] { return fetches() == 3; }));
    stack.envelope.time->advance(31s);
    TaskProbe<void> beside(service().refresh());
    ASSERT_TRUE(stack.account.waitFor([&] { return old.isDone() && beside.isDone(); }));
    // Two earlier fetches, one from the old refresh and one from the refresh beside it make 4;
    // joining would have left 3.
    EXPECT_EQ(fetches(), 4) << "a refresh running for 30 s or more is not joined";
}

TEST_F(ActivityServiceTest, TheRewardDialogShowsOnlyGrantsGrantedSinceTheRecordedOne) {
    // The first grants seen on this machine are taken as known.
    refresh();
    EXPECT_TRUE(stack.dialogs.isEmpty());
    EXPECT_TRUE(celebratedSet());
    EXPECT_EQ(celebratedId(), 1024) << "the newest granted one; 1025 is pending";

    struct NewGrant {
        const char* name;
        const char* type;
        FakeJson value;
        int status;
    };
    // One step of a running sequence: the grants to add, the id recorded after the refresh, and
    // the dialog's subtitle and values. An empty subtitle means that no dialog may open.
    struct Case {
        const char* name;
        QList<NewGrant> grants;
        qint64 recorded;
        std::optional<QString> subtitle;
        QStringList values;
    };
    // The cases build on each other and cannot be reordered, because the fake hands out the next
    // id to each added grant. Case 1 adds 1026, case 2 adds 1027 and 1028, and the coupon is 1029.
    // The next two grants, 1030 and 1031, have status 2 and 0, so the record stays at 1029. The
    // last grant is therefore 1032.
    const Case cases[] = {
        {"one balance grant of a named activity",
         {{"Spring", "balance", 1500, 1}},
         1026,
         subtitleNaming(QStringLiteral("Spring")),
         {u'+' + formatMoneyWithCurrency(1500)}},
        {"two new grants, in ascending id",
         {{"Spring", "plan_days", 7, 1}, {"Invite friends", "traffic_gb", "2", 1}},
         1028,
         subtitleNaming(generic()),
         {u'+' + appText(QStringLiteral("activity.checkin.unit.days"), {{QStringLiteral("n"), QStringLiteral("7")}}),
          QStringLiteral("+2.00 GB")}},
        {"only a coupon: recorded, nothing shown",
         {{"Welcome coupon", "coupon", "WELCOME", 1}},
         1029,
         std::nullopt,
         {}},
        {"a revoked and a pending grant with higher ids move nothing",
         {{"Spring", "balance", 900, 2}, {"Spring", "balance", 900, 0}},
         1029,
         std::nullopt,
         {}},
        {"a grant without a name shows its kind",
         {{"", "traffic_percent", 12.5, 1}},
         1032,
         subtitleNaming(generic()),
         {QStringLiteral("+12.5%")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list only grows, so it is cleared to let the size check count this case's dialogs
        // alone.
        stack.dialogs.clear();
        for (const NewGrant& grant : c.grants)
            stack.fake().addGrant(stack.currentEmail, QString::fromLatin1(grant.name), QString::fromLatin1(grant.type),
                                  grant.value, grant.status);
        refresh();
        // The record moves even when no dialog opens: the coupon raises it from 1028 to 1029, so a
        // later refresh does not consider that grant again.
        EXPECT_EQ(celebratedId(), c.recorded);
        if (!c.subtitle) {
            EXPECT_TRUE(stack.dialogs.isEmpty());
            continue;
        }
        // Two new grants still share one dialog, with one label each.
        ASSERT_EQ(stack.dialogs.size(), 1);
        const ActivityUi::RewardDialogContent& shown = stack.dialogs.first();
        EXPECT_EQ(shown.title, appText(QStringLiteral("activity.center.rewardArrived.title")));
        EXPECT_EQ(shown.subtitle, *c.subtitle);
        // The empty text stays generic even when the subtitle names the activity.
        EXPECT_EQ(shown.emptyText, generic());
        QStringList values;
        for (const ActivityRewardLabel& label : shown.labels) values << label.valueText;
        // Compared as an ordered list, so the days of grant 1027 must come before the traffic of
        // 1028, although the server sends the newest first.
        EXPECT_EQ(values, c.values);
    }
    // Nothing new: nothing shown again.
    stack.dialogs.clear();
    refresh();
    EXPECT_TRUE(stack.dialogs.isEmpty());
}

// The label is built from a parsed grant without any refresh. Several wire types share an icon and
// a title, and a type the client does not know, here "gems", gets the gift card and the unknown
// title.
TEST_F(ActivityServiceTest, ARewardLabelTakesItsIconByKindAndItsTitleFromTheActivity) {
    struct Case {
        const char* type;
        FakeJson value;
        char16_t icon;
        const char* fallbackTitle;
    };
    const Case cases[] = {
        {"balance", 500, RewardGlyph::accountBalanceWallet, "activity.center.reward.label.balance"},
        {"balance_percent", 5, RewardGlyph::accountBalanceWallet, "activity.center.reward.label.balance"},
        {"plan_days", 7, RewardGlyph::schedule, "activity.center.reward.label.planDays"},
        {"traffic", 1024, RewardGlyph::bolt, "activity.center.reward.label.traffic"},
        {"coupon", "X", RewardGlyph::localOffer, "activity.center.reward.coupon"},
        {"gems", 3, RewardGlyph::cardGiftcard, "activity.center.reward.unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Has no activity_name, so the title must fall back to the one for the reward's kind.
        FakeJson wire = {{"id", 1}, {"reward_type", c.type}, {"reward_value", c.value}, {"status", 1}};
        ActivityGrant grant = ActivityGrant::fromJson(wire);
        ActivityRewardLabel label = ActivityService::rewardLabel(grant);
        EXPECT_EQ(label.icon, c.icon);
        EXPECT_EQ(label.title, appText(QString::fromLatin1(c.fallbackTitle)));
        // Checks only that the label uses the shared formatter; the texts themselves are spelled
        // out in the dialog test.
        EXPECT_EQ(label.valueText, rewardValueText(grant.reward));
        EXPECT_EQ(label.tone, RewardTone::primary);
        // The same grant with a name: the activity's name now wins over the kind's title.
        wire["activity_name"] = "Spring";
        EXPECT_EQ(ActivityService::rewardLabel(ActivityGrant::fromJson(wire)).title, QStringLiteral("Spring"));
    }
}

TEST_F(ActivityServiceTest, TheCurrentCouponIsTheFirstCouponActivitysWhileItHasNotExpired) {
    struct Case {
        const char* name;
        FakeJson coupon;
        bool published;
    };
    // The end time is compared with the fake clock: now - 1 is expired and now + 3600 is live. A
    // coupon without an end does not expire, and one with an empty code is not published.
    const Case cases[] = {
        {"ended a second ago", {{"code", "WELCOME"}, {"type", 1}, {"value", 500}, {"ended_at", now() - 1}}, false},
        {"ends in an hour", {{"code", "WELCOME"}, {"type", 2}, {"value", 20}, {"ended_at", now() + 3600}}, true},
        {"no end", {{"code", "WELCOME"}, {"type", 1}, {"value", 500}}, true},
        {"no code", {{"code", ""}, {"type", 1}, {"value", 500}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useCouponProgress({{"state", "available"}, {"coupon", c.coupon}});
        refresh();
        EXPECT_EQ(service().currentNewUserCoupon().has_value(), c.published);
        if (c.published) {
            EXPECT_EQ(service().currentNewUserCoupon()->code, QStringLiteral("WELCOME"));
        }
    }
}

// A claimed activity stays listed only while its coupon can still be used. The coupon's own end
// time is checked, and so is its state in the wallet once that is loaded.
TEST_F(ActivityServiceTest, AClaimedCouponActivityIsListedUntilItsCouponIsGoneExpiredOrSpent) {
    CouponApi couponApi(*stack.envelope.api);
    auto wallet = std::make_shared<CouponWalletController>(couponApi, storage());
    // The activity service was built without a wallet, so the registry is how the two are brought
    // together here.
    ServiceRegistry::instance().put<CouponWalletController>(wallet);
    struct Case {
        const char* name;
        FakeJson progress;
        std::optional<const char*> walletState;
        bool listed;
    };
    const FakeJson live = {{"code", "WELCOME"}, {"type", 1}, {"value", 500}, {"ended_at", now() + 3600}};
    // An unloaded wallet proves nothing about the coupon, so the live claimed one stays listed.
    // Only a loaded wallet that says "used" hides it.
    const Case cases[] = {
        {"available, no coupon", {{"state", "available"}}, std::nullopt, true},
        {"claimed without a coupon", {{"state", "claimed"}}, std::nullopt, false},
        {"claimed, coupon ended",
         {{"state", "claimed"}, {"coupon", {{"code", "WELCOME"}, {"ended_at", now() - 1}}}},
         std::nullopt,
         false},
        {"claimed, wallet not loaded", {{"state", "claimed"}, {"coupon", live}}, std::nullopt, true},
        {"claimed, used in the loaded wallet", {{"state", "claimed"}, {"coupon", live}}, "used", false},
        {"claimed, available in the loaded wallet", {{"state", "claimed"}, {"coupon", live}}, "available", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a wallet loaded by one case would still be loaded in the next, and the
        // cases with no wallet state would not test what they name.
        wallet->reset();
        if (c.walletState) {
            stack.envelope.service.shop().wallet(stack.currentEmail).coupons = FakeJson::array(
                {{{"code", "WELCOME"}, {"name", "Welcome"}, {"type", 1}, {"value", 500}, {"state", *c.walletState}}});
            stack.drive(wallet->refresh());
            ASSERT_TRUE(wallet->loaded());
        }
        useCouponProgress(c.progress);
        refresh();
        const QList<Activity> visible = service().visibleActivities();
        // The fake has five activities, so hiding the coupon one leaves four.
        EXPECT_EQ(visible.size(), c.listed ? 5 : 4);
        // The coupon activity is last in the list, so looking at the last entry shows whether it
        // was the one hidden.
        EXPECT_EQ(visible.last().type == ActivityType::newUserCoupon, c.listed);
    }
    // The wallet was made over couponApi, a local of this test, so the global registry must not
    // keep it after the test ends.
    ServiceRegistry::instance().remove<CouponWalletController>();
}

TEST_F(ActivityServiceTest, AResetDuringALoadDropsItsResultAndKeepsTheCelebratedKeys) {
    refresh();
    // Written first so that its removal by reset() can be seen below.
    stack.drive(storage().write(ActivityService::kCouponPromptedKey, WireJson(true)));
    stack.delayNext(kActivityFetchPath, FakeAnswer::ok(stack.fake().activities()), 300ms);
    TaskProbe<void> refreshing(service().refresh());
    // The reset has to fall while the request is open, so the test waits for the second fetch to
    // arrive.
    ASSERT_TRUE(stack.account.waitFor([&] { return fetches() == 2; }));
    // Each reset raises the generation by one, which lets work begun earlier be told from work of
    // the current session.
    const int generation = service().generation();
    service().reset();
    EXPECT_EQ(service().generation(), generation + 1);
    EXPECT_TRUE(service().activities().isEmpty());
    EXPECT_TRUE(service().grants().isEmpty());
    EXPECT_FALSE(service().loaded());
    EXPECT_FALSE(service().loading());
    // The reset does not leave the caller hanging: the old refresh still completes, but without
    // applying its answer.
    ASSERT_TRUE(stack.account.waitFor([&] { return refreshing.isDone(); }));
    // Lets any remaining work run first, so the checks below would catch a late change.
    stack.account.settle();
    EXPECT_TRUE(service().activities().isEmpty()) << "the ended session's answer applies nothing";
    EXPECT_FALSE(service().loaded());
    // The prompt key goes with the session, but the celebrated keys stay. If they were lost, the
    // next refresh would take its grants as known again and announce none of them.
    EXPECT_FALSE(storage().contains(ActivityService::kCouponPromptedKey));
    EXPECT_TRUE(celebratedSet());
    EXPECT_EQ(celebratedId(), 1024);
    refresh();
    EXPECT_EQ(fetches(), 3) << "the reset forgot the running refresh";
    EXPECT_TRUE(service().loaded());
}

// Each case runs failure, success, failure on a freshly reset service. A failed refresh completes
// normally and reports through errorText() only while nothing is loaded, but it logs a warning
// both times.
TEST_F(ActivityServiceTest, AFailedFirstLoadSetsTheErrorTextALaterOneKeepsTheData) {
    struct Case {
        const char* name;
        const char* path;
        FakeAnswer answer;
    };
    // Failing grants alone are enough to leave the service unloaded, since a refresh needs both
    // parts. The last case is a 200 answer that cannot be parsed, because the name is a number,
    // and it counts as a failure too.
    const Case cases[] = {
        {"the activities fail", kActivityFetchPath,
         FakeAnswer::error(500, QStringLiteral("SERVER_ERROR"), QStringLiteral("busy"))},
        {"the grants fail", kActivityGrantsPath,
         FakeAnswer::error(500, QStringLiteral("SERVER_ERROR"), QStringLiteral("busy"))},
        {"an activity with a numeric name", kActivityFetchPath,
         FakeAnswer::ok(FakeJson::array({{{"id", 1}, {"name", 5}}}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().reset();
        // The log is kept across the cases, so the expected warnings are counted from here.
        const qsizetype warnings = stack.account.logged("[W] activity refresh fail: ").size();
        // The answer is set for one request, so the refresh after the failed one succeeds.
        stack.envelope.service.setAnswer(QString::fromLatin1(c.path), c.answer, 1);
        refresh();
        EXPECT_FALSE(service().loaded());
        EXPECT_FALSE(service().loading());
        ASSERT_TRUE(service().errorText());
        EXPECT_FALSE(service().errorText()->isEmpty());
        EXPECT_EQ(stack.account.logged("[W] activity refresh fail: ").size(), warnings + 1);

        refresh();
        ASSERT_TRUE(service().loaded());
        EXPECT_FALSE(service().errorText()) << "a success clears it";
        // A copy taken before the second failure, to compare with what the service holds after it.
        const QList<Activity> loaded = service().activities();
        stack.envelope.service.setAnswer(QString::fromLatin1(c.path), c.answer, 1);
        refresh();
        EXPECT_TRUE(service().loaded());
        EXPECT_EQ(service().activities(), loaded);
        EXPECT_FALSE(service().errorText()) << "no error text once something is loaded";
        EXPECT_EQ(stack.account.logged("[W] activity refresh fail: ").size(), warnings + 2);
    }
}

TEST_F(ActivityServiceTest, ABalanceGrantThatARefreshFindsReloadsTheBalance) {
    // Without the reward event (a missed poll, an open activity centre), the
    // refresh that finds the grant is how the client learns the balance moved.
    refresh();
    // Loads the user info first, so there is a balance to compare with.
    stack.drive(stack.account.user->refresh(true));
    ASSERT_TRUE(stack.account.user->userInfo());
    const qint64 before = stack.account.user->userInfo()->balance;
    stack.fake().reward(stack.currentEmail, 1500);
    refresh();
    ASSERT_EQ(stack.dialogs.size(), 1);
    // The reload can finish after the refresh that started it, so the new balance is waited for.
    EXPECT_TRUE(stack.account.waitFor([&] { return stack.account.user->userInfo()->balance == before + 1500; }))
        << "the balance stayed at " << stack.account.user->userInfo()->balance;
}

TEST_F(ActivityServiceTest, AnActivityRewardEventShowsTheNewGrant) {
    // Records the existing grants as known. If the reward came before this first refresh, it would
    // be taken as known too and no dialog would open.
    refresh();
    stack.fake().reward(stack.currentEmail, 1500);
    // Gives the test nothing to wait on, so the dialog itself is waited for.
    refreshUserAndActivity();
    ASSERT_TRUE(stack.account.waitFor([&] { return !stack.dialogs.isEmpty(); }));
    EXPECT_EQ(stack.dialogs.first().subtitle, subtitleNaming(QStringLiteral("Spring recharge bonus")));
}

}  // namespace
