/*
 * Drives the start-up popups, which are the new-user coupon prompt, the wallet announcement and
 * the unread notices, over real services and a fake service. A test prepares the fake or the
 * storage on a fresh stack, signs in, drives a popup's task, then compares what the presenters
 * recorded with the stored values and the request counts. Two stored entries decide whether a
 * coupon is shown: the prompt's mark of account and activity, and the list of announced codes. The
 * prompt adds its claimed code to that list and the announcement reads it, so the order of the two
 * calls changes the result.
 */
#include "referral/startup_popups_stack.h"

#include "core/app_translations.h"
#include "shop/coupon.h"

#include <gtest/gtest.h>

namespace {
constexpr char kClaimPath[] = "/api/v1/app/activity/coupon/claim";
// Both keys come from the constants of the production classes, so a test that writes or reads
// storage directly touches the same entry as the service.
const QString kPromptedKey = QString::fromLatin1(ActivityService::kCouponPromptedKey);
const QString kAnnouncedKey = QString::fromLatin1(CouponWalletController::kAnnouncedCodesKey);

QStringList codesOf(const std::optional<QStringList>& codes) {
    return codes.value_or(QStringList{QStringLiteral("<none>")});
}

// The new-user coupon activity of the fake service, claimed with `coupon`.
void holdCoupon(StartupPopupsStack& stack, FakeJson coupon) {
    // The fake takes its activities as a whole list, so the defaults are copied, the one entry is
    // changed and the list is set back; the other activities keep their default progress.
    FakeJson list = stack.activities.fake().defaultActivities();
    for (FakeJson& activity : list)
        if (activity["type"] == "new_user_coupon") activity["progress"] = {{"state", "claimed"}, {"coupon", coupon}};
    stack.activities.fake().setActivities(std::move(list));
}
}  // namespace

TEST(StartupPopupsTest, TheFirstPromptClaimsMarksRecordsAndShowsTheCouponOnce) {
    StartupPopupsStack stack;
    stack.signIn();
    // Read before the prompt, so that the end of the claimed coupon can be measured from the
    // moment of the claim.
    const qint64 now = stack.activities.envelope.time->epochSeconds();
    stack.drive(stack.popups.promptNewUserCoupon());

    ASSERT_EQ(stack.shown.size(), 1);
    const ShownCouponDialog& dialog = stack.shown.first();
    EXPECT_EQ(dialog.coupon.code, QStringLiteral("NEWUSER45"));
    // 45 minutes are 2700 seconds. A missing end would count as 0 and give a large negative
    // difference, so the check fails instead of reading an empty optional.
    EXPECT_EQ(dialog.coupon.endedAt.value_or(0) - now, 45 * 60);
    EXPECT_FALSE(dialog.title.has_value());
    EXPECT_FALSE(dialog.body.has_value());
    EXPECT_EQ(stack.activities.requests(kClaimPath), 1);
    // The mark joins the account's uuid and the activity's id, 305 for the coupon activity of the
    // fake, with a colon.
    EXPECT_EQ(stack.storage().getString(kPromptedKey), stack.uuid() + QStringLiteral(":305"));
    ASSERT_TRUE(stack.activities.activity->currentNewUserCoupon());
    EXPECT_EQ(stack.activities.activity->currentNewUserCoupon()->code, QStringLiteral("NEWUSER45"));
    // The prompt also records its code as announced, which keeps a later announcement from showing
    // the same coupon again.
    EXPECT_EQ(codesOf(stack.wallet->loadAnnouncedCodes()), QStringList{QStringLiteral("NEWUSER45")});

    stack.drive(stack.popups.promptNewUserCoupon());
    EXPECT_EQ(stack.shown.size(), 1) << "the mark stops a second prompt";
    EXPECT_EQ(stack.activities.requests(kClaimPath), 1);
}

TEST(StartupPopupsTest, OnlyThisAccountsMarkForTheActivityStopsThePrompt) {
    struct Case {
        const char* name;
        std::function<WireJson(const QString& uuid)> stored;
        int shown;
        bool rewritten;
    };
    // A mark in text form counts only if both halves match, so a foreign uuid or activity 17 still
    // lets the prompt through. A bare integer names no account: 305 stops the prompt for whoever
    // is signed in, and 17 does not.
    const QList<Case> cases{
        {"another account's mark", [](const QString&) { return WireJson("0b1c2d3e:305"); }, 1, true},
        {"this account, another activity", [](const QString& uuid) { return WireJson((uuid + ":17").toStdString()); },
         1, true},
        {"the older integer form", [](const QString&) { return WireJson(305); }, 0, true},
        {"this account's mark", [](const QString& uuid) { return WireJson((uuid + ":305").toStdString()); }, 0, true},
        {"another activity's integer", [](const QString&) { return WireJson(17); }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupPopupsStack stack;
        stack.signIn();
        // Written after the sign-in, because two of the cases build their mark from the uuid of
        // the signed-in account.
        stack.drive(stack.storage().write(kPromptedKey, c.stored(stack.uuid())));
        stack.drive(stack.popups.promptNewUserCoupon());
        EXPECT_EQ(stack.shown.size(), c.shown);
        // All five cases end with the same mark, including the bare 305 that showed nothing: it is
        // replaced by the form with the uuid.
        EXPECT_EQ(stack.storage().getString(kPromptedKey), stack.uuid() + QStringLiteral(":305"));
    }
}

TEST(StartupPopupsTest, ACouponAlreadyOverIsNotShownAndWritesNoMark) {
    StartupPopupsStack stack;
    const qint64 now = stack.activities.envelope.time->epochSeconds();
    // The coupon ended one second before the fake time, so it is over by the smallest step the
    // clock has.
    holdCoupon(stack, {{"code", "OLD1"}, {"type", 1}, {"value", 500}, {"started_at", now - 7200},
                       {"ended_at", now - 1}});
    stack.signIn();
    stack.drive(stack.popups.promptNewUserCoupon());
    EXPECT_TRUE(stack.shown.isEmpty());
    EXPECT_FALSE(stack.storage().contains(kPromptedKey));
    EXPECT_EQ(stack.activities.requests(kClaimPath), 0) << "a held coupon is never claimed";
}

TEST(StartupPopupsTest, AHeldCouponWithoutAnEndIsShownWithoutAClaim) {
    StartupPopupsStack stack;
    // No `ended_at` here: a missing end means the coupon does not run out, so it is shown. Type 2
    // is read as a percentage, which the check on `percent` relies on.
    holdCoupon(stack, {{"code", "KEEP10"}, {"type", 2}, {"value", 10}});
    stack.signIn();
    stack.drive(stack.popups.promptNewUserCoupon());
    ASSERT_EQ(stack.shown.size(), 1);
    EXPECT_EQ(stack.shown.first().coupon.code, QStringLiteral("KEEP10"));
    EXPECT_TRUE(stack.shown.first().coupon.percent);
    EXPECT_EQ(stack.activities.requests(kClaimPath), 0);
}

TEST(StartupPopupsTest, AFailedClaimIsLoggedAndShowsNothing) {
    StartupPopupsStack stack;
    // Only the next claim fails. The prompt has to swallow the error, leave one warning in the log
    // and write no mark, since a mark would stop later prompts for a coupon the account never got.
    stack.activities.fake().failNextClaims(1);
    stack.signIn();
    stack.drive(stack.popups.promptNewUserCoupon());
    EXPECT_TRUE(stack.shown.isEmpty());
    EXPECT_FALSE(stack.storage().contains(kPromptedKey));
    EXPECT_EQ(stack.log.lines().filter(QStringLiteral("[W] new-user coupon claim fail: ")).size(), 1);
}

TEST(StartupPopupsTest, TheFirstAnnouncementOnlyRecordsAndALaterCouponIsAnnouncedOnce) {
    StartupPopupsStack stack;
    stack.signIn();
    stack.drive(stack.popups.announceCoupons());
    EXPECT_TRUE(stack.shown.isEmpty()) << "the first pass announces nothing";
    // With no list stored yet, the coupons already in the wallet are taken as known: their codes
    // are saved and no dialog opens.
    EXPECT_EQ(codesOf(stack.wallet->loadAnnouncedCodes()),
              (QStringList{"WELCOME20", "PRO15", "YEAR10"}));

    const qint64 now = stack.activities.envelope.time->epochSeconds();
    FakeShop& shop = stack.service().shop();
    // LATER2 is added first but ends a day after SOON1, so the check below tells the order by end
    // time from the order of adding. SOON1 also carries a limit list with one entry, which selects
    // the limited body.
    shop.addCoupon(stack.activities.currentEmail, "LATER2", "Two days", 1, 300, FakeJson::array(), now + 2 * 86'400);
    shop.addCoupon(stack.activities.currentEmail, "SOON1", "One day", 2, 5, FakeJson::array({3}), now + 86'400);
    stack.drive(stack.popups.announceCoupons());
    ASSERT_EQ(stack.shown.size(), 1) << "two new coupons, one announcement";
    EXPECT_EQ(stack.shown.first().coupon.code, QStringLiteral("SOON1")) << "the one ending first";
    EXPECT_EQ(stack.shown.first().title, QStringLiteral("One day"));
    EXPECT_EQ(stack.shown.first().body, appText(QStringLiteral("activity.newUserCoupon.dialog.bodyLimited")));
    // Both new codes are stored, in the order they were added, although only SOON1 was shown.
    // LATER2 is therefore never announced by a later pass.
    EXPECT_EQ(codesOf(stack.wallet->loadAnnouncedCodes()),
              (QStringList{"WELCOME20", "PRO15", "YEAR10", "LATER2", "SOON1"}));

    stack.drive(stack.popups.announceCoupons());
    EXPECT_EQ(stack.shown.size(), 1) << "both are recorded";
}

TEST(StartupPopupsTest, TheClaimedCouponIsNotAnnouncedInTheSameRun) {
    StartupPopupsStack stack;
    stack.signIn();
    // The prompt must run first. It stores NEWUSER45, so the list exists when the announcement
    // starts and that pass is no longer the silent first one; WELCOME20 then counts as new.
    stack.drive(stack.popups.promptNewUserCoupon());
    stack.drive(stack.popups.announceCoupons());
    ASSERT_EQ(stack.shown.size(), 2);
    EXPECT_EQ(stack.shown[0].coupon.code, QStringLiteral("NEWUSER45"));
    EXPECT_EQ(stack.shown[1].coupon.code, QStringLiteral("WELCOME20"))
        << "the recorded claim leaves the wallet's others fresh; the featured one ends first";
    EXPECT_EQ(stack.shown[1].title, QStringLiteral("Welcome 20% off"));
    EXPECT_FALSE(stack.shown[1].body.has_value()) << "no limits: the dialog's own body";
}

TEST(StartupPopupsTest, AWalletThatNeverLoadedAnnouncesNothing) {
    StartupPopupsStack stack;
    stack.signIn();
    stack.activities.failNext("/api/v1/app/coupon/mine");
    stack.drive(stack.popups.announceCoupons());
    EXPECT_TRUE(stack.shown.isEmpty());
    // The list stays unwritten rather than empty. An empty list would end the first pass, and the
    // next load would announce coupons the account has had all along.
    EXPECT_FALSE(stack.wallet->loadAnnouncedCodes().has_value());
}

TEST(StartupPopupsTest, TheAnnouncedCodesKeepTheLastEightyAndReadAnythingElseAsEmpty) {
    StartupPopupsStack stack;
    EXPECT_FALSE(stack.wallet->loadAnnouncedCodes().has_value()) << "never written";
    QStringList many;
    // 85 codes, C0 to C84, are five over the limit, so C0 to C4 are dropped and C5 to C84 remain.
    // Adding NEW makes 81, drops C5 and leaves C6 in front.
    for (int i = 0; i < 85; ++i) many << QStringLiteral("C%1").arg(i);
    stack.drive(stack.wallet->saveAnnouncedCodes(many));
    EXPECT_EQ(codesOf(stack.wallet->loadAnnouncedCodes()), many.mid(5));
    stack.drive(stack.wallet->recordAnnouncedCode(QStringLiteral("C84")));
    EXPECT_EQ(codesOf(stack.wallet->loadAnnouncedCodes()).size(), 80) << "a recorded code is not added again";
    stack.drive(stack.wallet->recordAnnouncedCode(QStringLiteral("NEW")));
    EXPECT_EQ(codesOf(stack.wallet->loadAnnouncedCodes()).last(), QStringLiteral("NEW"));
    EXPECT_EQ(codesOf(stack.wallet->loadAnnouncedCodes()).first(), QStringLiteral("C6"));

    for (const char* unreadable : {"not json", "{\"a\": 1}", "\"text\""}) {
        SCOPED_TRACE(unreadable);
        stack.drive(stack.storage().write(kAnnouncedKey, WireJson(unreadable)));
        EXPECT_EQ(codesOf(stack.wallet->loadAnnouncedCodes()), QStringList());
    }
}

TEST(StartupPopupsTest, TheUnreadPopupMarksOnlyTheViewedNoticesAndViewAllOpensTheCentre) {
    struct Case {
        UnreadPopupAction action;
        int viewed;
        int readAfter;
        QStringList pushes;
    };
    // The action decides whether the viewed notices count. A dismissed popup reports two of them
    // and still marks none as read, and only viewAll pushes a route.
    const QList<Case> cases{
        {UnreadPopupAction::viewAll, 2, 2, {"/notifications"}},
        {UnreadPopupAction::acknowledged, 1, 1, {}},
        {UnreadPopupAction::dismissed, 2, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(UnreadPopupAction(c.action) == UnreadPopupAction::viewAll ? "viewAll" : "other");
        StartupPopupsStack stack;
        stack.signIn();
        stack.drive(stack.notices->refresh());
        const int unread = static_cast<int>(stack.notices->popupNotices().size());
        // More than two are needed: the cases view up to two, and at least one notice must stay
        // unread to show that the rest is left alone.
        ASSERT_GT(unread, 2);
        // The presenter reads these two fields when it is called, so they must be set before the
        // popup is driven.
        stack.unreadAnswer = c.action;
        stack.viewedCount = c.viewed;
        stack.drive(stack.popups.showUnreadPopup());
        ASSERT_EQ(stack.offered.size(), 1);
        EXPECT_EQ(stack.offered.first().size(), unread);
        EXPECT_EQ(stack.notices->popupNotices().size(), unread - c.readAfter);
        EXPECT_EQ(stack.navigator.pushed, c.pushes);
    }
}

TEST(StartupPopupsTest, NoUnreadNoticesShowNoPopup) {
    StartupPopupsStack stack;
    stack.signIn();
    stack.drive(stack.notices->refresh());
    // The notices are loaded first and then marked, so the popup stays away because all are read
    // and not because the list was never fetched.
    stack.drive(stack.notices->markAllRead());
    stack.drive(stack.popups.showUnreadPopup());
    EXPECT_TRUE(stack.offered.isEmpty());
}

TEST(StartupPopupsTest, AWalletCouponOpensTheDialogWithItsNameAndTheLimitedBodyOnlyWhenLimited) {
    Coupon limited;
    limited.code = QStringLiteral("P3");
    limited.name = QStringLiteral("Pro only");
    limited.limitPlanIds = {3};
    limited.endedAt = 1000;
    const WalletCouponDialogContent forLimited = WalletCouponDialogContent::of(limited);
    EXPECT_EQ(forLimited.coupon.code, QStringLiteral("P3"));
    EXPECT_EQ(forLimited.coupon.endedAt, 1000);
    EXPECT_EQ(forLimited.title, QStringLiteral("Pro only"));
    EXPECT_EQ(forLimited.body, appText(QStringLiteral("activity.newUserCoupon.dialog.bodyLimited")));

    // A copy with the plan limit removed and a period limit added: either kind of limit alone is
    // enough for the limited body. Clearing the second list as well leaves the body empty.
    Coupon byPeriod = limited;
    byPeriod.limitPlanIds.clear();
    byPeriod.limitPeriods = {QStringLiteral("month_price")};
    EXPECT_TRUE(WalletCouponDialogContent::of(byPeriod).body.has_value());

    Coupon open = byPeriod;
    open.limitPeriods.clear();
    EXPECT_FALSE(WalletCouponDialogContent::of(open).body.has_value());
}
