/*
 * Checks when the home controller reloads its data and when it may show popups. A test enters the
 * shell through HomeStack, which runs the start-up, then moves fake time and sends resumes, window
 * events or tab changes. The outcome is read from what the fakes recorded: the ordered names of
 * the loads, the popup steps, the toasts and the log lines. Start-up leaves time stamps behind, so
 * the age of the last load decides what a later resume does. Tests that walk a table rebuild the
 * whole stack for each case, because stamps and once-only popups would otherwise carry over.
 */
#include "home_stack.h"

#include "api/api_errors.h"
#include "core/app_translations.h"
#include "shop/plan_api.h"
#include "shop/plan_catalog_controller.h"
#include "shop/plan_repository.h"

#include <QPointer>

#include <chrono>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The lists are compared in order, so the sequence of the calls is part of the expectation. The
// critical load leaves out checkin and coupons.
const QStringList kCriticalLoads{"notices", "activity", "tickets", "events"};
const QStringList kFullLoads{"notices", "checkin", "activity", "tickets", "events", "coupons"};
// A start-up that finds account data in place makes the same six loads as a full refresh, but in
// another order. One without data runs the full refresh and so matches kFullLoads.
const QStringList kStartupLoads{"notices", "checkin", "activity", "coupons", "tickets", "events"};

// Builds the whole log line, so the order and spelling of the flags are checked too. The tour is
// reported as intro. Sign-in, an unfinished start-up and an open sheet have no flag.
QString deferred(const char* route, bool intro, bool foreground, bool dialog) {
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("[I] popup deferred: route=") + QString::fromLatin1(route) + " intro=" + flag(intro) +
           " fg=" + flag(foreground) + " dialog=" + flag(dialog);
}

// The stack is held by pointer so that a test can call TearDown and SetUp itself and begin a table
// case with new controllers and a new clock.
class HomeControllerTest : public ::testing::Test {
protected:
    void SetUp() override { m_stack = std::make_unique<HomeStack>(); }
    void TearDown() override { m_stack.reset(); }

    HomeStack& h() { return *m_stack; }
    // The node list answers every refresh with the same two nodes.
    void nodesAnswer() {
        h().stack.useNodes({testNode(7, "JP", true, "Tokyo 7"), testNode(8, "SG", true, "Singapore 8")});
        for (int i = 0; i < 20; ++i)
            h().stack.repository.answerNodes(
                {testNode(7, "JP", true, "Tokyo 7"), testNode(8, "SG", true, "Singapore 8")});
    }
    // Signed in with account data, the shell entered and its start-up done.
    HomeController& startedHome() {
        // The account data and the node list must be ready before enterShell, because entering the
        // shell already runs the start-up.
        h().signInWithData();
        nodesAnswer();
        HomeController& home = h().enterShell();
        EXPECT_TRUE(home.isBootstrapped());
        // Only the records are cleared. The controller keeps the time stamps of its start-up, so
        // jumps in the tests count from there.
        h().calls.clear();
        h().popups->steps.clear();
        return home;
    }
    // Waits (real time, no fake time) until the home controller is idle.
    void untilIdle(HomeController& home) {
        // The result of the wait is not checked here, so a controller that stays busy shows up in
        // the caller's own expectations.
        h().stack.waitFor([&] { return !home.busy(); });
        h().settle();
    }

private:
    std::unique_ptr<HomeStack> m_stack;
};

TEST_F(HomeControllerTest, StartUpStampsBothLoadsSoAResumeWaitsAndThenRunsTheLighterLoad) {
    struct Case {
        const char* name;
        std::chrono::milliseconds monotonicAfterStart;
        // The wall clock moved by this meanwhile (set back or forward).
        std::chrono::seconds wallShift;
        QStringList loads;
        bool refreshesUser;
    };
    // The limits differ at their edge: a load is due at exactly 30 s, while the full load needs
    // more than 30 min, so 30 min sharp still gives the lighter one. The last two cases show that
    // the wall clock plays no part: 10 s plus two hours reads as 7210 s there, and still nothing
    // runs.
    const Case cases[] = {
        {"29.9 s after start-up", 29'900ms, 0s, {}, false},
        {"30.0 s after start-up", 30'000ms, 0s, kCriticalLoads, true},
        {"30 min after the full load", 30min, 0s, kCriticalLoads, true},
        {"30 min and 1 ms after it", 30min + 1ms, 0s, kFullLoads, true},
        {"31 s, the wall clock set back an hour", 31s, -3600s, kCriticalLoads, true},
        {"10 s, the wall clock set forward two hours", 10s, 7200s, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp once for the test, so the present stack is taken
        // down before a new one is made.
        TearDown();
        SetUp();
        HomeController& home = startedHome();
        // The start-up may have asked for the user already, so only requests beyond this count
        // belong to the resume.
        const int before = h().userInfoRequests();
        FakeTime& time = *h().stack.envelope.time;
        time.advance(c.monotonicAfterStart);
        // Set after the advance, so the shift comes on top of the time that really passed: 31 s
        // and an hour back leaves the wall clock before the start-up.
        if (c.wallShift.count() != 0) time.setWallTime(time.now().addSecs(c.wallShift.count()));
        h().resume();
        untilIdle(home);
        EXPECT_EQ(h().calls, c.loads);
        EXPECT_EQ(h().userInfoRequests() > before, c.refreshesUser);
        EXPECT_FALSE(home.busy());
        EXPECT_TRUE(h().stack.toasts.shown.isEmpty());
    }
}

TEST_F(HomeControllerTest, AnOldFullRefreshMakesTheResumeRefreshSilentlyAndLogItsFailure) {
    struct Case {
        const char* name;
        std::chrono::milliseconds noticesDelay;
        std::optional<std::string> noticesFailure;
        QString line;
    };
    const Case cases[] = {
        {"past the 60 s limit", 61s, std::nullopt, "[W] silent full refresh failed: timeout"},
        {"a failing load", 0ms, "notices down", "[W] silent full refresh failed: notices down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        HomeController& home = startedHome();
        QList<bool> busy;
        // The context object for the connection. It is declared after the list, so it is destroyed
        // first and the lambda cannot write to a list that is gone.
        QObject recording;
        QObject::connect(&home, &HomeController::busyChanged, &recording, [&busy](bool value) { busy << value; });
        h().notices->load.delay = c.noticesDelay;
        h().notices->load.failure = c.noticesFailure;
        // More than 30 min since the start-up's full load, so the resume chooses the full refresh.
        h().jump(31min);
        h().resume();
        // coupons comes last in a full load, so once it is recorded the others have been started
        // too, even with notices held back. Moving time sooner could let the limit pass before the
        // loads are under way.
        h().stack.waitFor([&] { return h().calls.contains("coupons"); });
        if (c.noticesDelay.count() > 0) h().jump(61s);
        untilIdle(home);
        EXPECT_EQ(h().calls, kFullLoads);
        EXPECT_EQ(h().logLines("refresh failed"), QStringList{c.line});
        EXPECT_TRUE(h().stack.toasts.shown.isEmpty());
        // One rise and one fall: the failure ends the busy state once and does not leave the
        // loading bar on.
        EXPECT_EQ(busy, (QList<bool>{true, false}));
    }
}

TEST_F(HomeControllerTest, AFullRefreshFailureToastsOnceUnlessSilentAndAlwaysEndsIdle) {
    struct Case {
        const char* name;
        bool silent;
        bool timeout;
        QStringList toasts;
        QStringList lines;
    };
    const QString timeoutToast = "error: " + appText("error.timeout");
    const QString errorToast = "error: " + apiErrorMessage(std::runtime_error("activities down"));
    // Each kind of failure is tried aloud and silently. Aloud it gives one toast and no log line;
    // silently it gives one log line and no toast.
    const Case cases[] = {
        {"time-out", false, true, {timeoutToast}, {}},
        {"silent time-out", true, true, {}, {"[W] silent full refresh failed: timeout"}},
        {"failure", false, false, {errorToast}, {}},
        {"silent failure", true, false, {}, {"[W] silent full refresh failed: activities down"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        HomeController& home = startedHome();
        if (c.timeout)
            h().activity->load.delay = 90s;
        else
            h().activity->load.failure = "activities down";
        const std::optional<UserInfo> shown = h().stack.account.user->userInfo();
        // The probe starts the refresh without waiting for its end, so the busy state can be
        // looked at in between.
        TaskProbe<bool> refreshing(home.refresh(c.silent));
        EXPECT_TRUE(home.busy()) << "the shell's loading bar shows meanwhile";
        if (c.timeout) {
            // The held load takes 90 s, so only the 60 s limit can end the refresh. At 59 s it is
            // still running, and at 61 s it is over.
            h().jump(59s);
            EXPECT_FALSE(refreshing.isDone());
            EXPECT_TRUE(home.busy());
            h().jump(2s);
        }
        h().stack.waitFor([&] { return refreshing.isDone(); });
        ASSERT_TRUE(refreshing.isDone());
        EXPECT_FALSE(refreshing.result());
        EXPECT_FALSE(home.busy());
        EXPECT_EQ(h().stack.toasts.shown, c.toasts);
        EXPECT_EQ(h().logLines("refresh failed"), c.lines);
        EXPECT_EQ(h().stack.account.user->userInfo().has_value(), shown.has_value()) << "the data shown stays";
        EXPECT_TRUE(h().popups->steps.isEmpty()) << "only a successful refresh starts a popup pass";
    }
}

// The account refresh answers false when its requests fail (it never
// fails itself): the full refresh fails with it, so no "refreshed" follows.
TEST_F(HomeControllerTest, AFailedAccountRefreshFailsTheFullRefresh) {
    struct Case {
        const char* name;
        QList<const char*> failing;
        bool silent;
        QStringList toasts;
        QStringList lines;
    };
    const QString busy = QStringLiteral("Account service busy");
    // Three failing requests still give a single toast, and one failing request out of the three
    // is enough to fail the whole refresh.
    const Case cases[] = {
        {"all three requests",
         {UserApi::kInfoPath, UserApi::kSubscribePath, UserApi::kStatPath},
         false,
         {"error: " + busy},
         {}},
        {"the statistics, silent", {UserApi::kStatPath}, true, {}, {"[W] silent full refresh failed: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        HomeController& home = startedHome();
        for (const char* path : c.failing)
            h().stack.envelope.service.setAnswer(QString::fromLatin1(path),
                                                 FakeAnswer::error(503, QStringLiteral("APP_BUSY"), busy), 1);
        TaskProbe<bool> refreshing(home.refresh(c.silent));
        h().stack.waitFor([&] { return refreshing.isDone(); });
        ASSERT_TRUE(refreshing.isDone());
        EXPECT_FALSE(refreshing.result());
        EXPECT_FALSE(home.busy());
        EXPECT_EQ(h().stack.toasts.shown, c.toasts);
        const QStringList lines = h().logLines("refresh failed");
        // Asserted and not just expected, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Only the start of the line is fixed here; the request's own message is looked for
            // separately, since other text may stand around it.
            EXPECT_TRUE(lines[i].startsWith(c.lines[i])) << lines[i].toStdString();
            EXPECT_TRUE(lines[i].contains(busy)) << "the request's own error: " << lines[i].toStdString();
        }
        EXPECT_TRUE(h().popups->steps.isEmpty()) << "only a successful refresh starts a popup pass";
    }
}

TEST_F(HomeControllerTest, ACriticalLoadPastItsLimitOnlyLogsAndTheLateListStillLands) {
    HomeController& home = startedHome();
    // The node list takes longer than the 60 s limit, so the refresh gives up while this request
    // is still on its way.
    h().stack.repository.delay = 70s;
    const qsizetype fetches = h().stack.repository.calls.size();
    h().jump(31s);
    h().resume();
    // The fetch has to be under way before time moves on; otherwise its 70 s would not start until
    // after the jump.
    h().stack.waitFor([&] { return h().stack.repository.calls.size() > fetches; });
    EXPECT_TRUE(home.busy());
    h().jump(61s);
    untilIdle(home);
    EXPECT_FALSE(home.busy());
    EXPECT_EQ(h().logLines("refresh failed"), QStringList{"[W] silent critical refresh failed: timeout"});
    EXPECT_TRUE(h().stack.toasts.shown.isEmpty());
    EXPECT_TRUE(h().calls.isEmpty()) << "the loads after the node list wait for it";
    // The request was not cancelled: its answer still arrives and publishes.
    h().jump(10s);
    h().stack.waitFor([&] { return h().calls == kCriticalLoads; });
    EXPECT_EQ(h().calls, kCriticalLoads);
}

TEST_F(HomeControllerTest, AFailingCoreBundleIsLoggedAndTheRefreshStillSucceeds) {
    HomeController& home = startedHome();
    h().stack.envelope.service.setAnswer(QStringLiteral("/api/v1/app/core-config/fetch"),
                                         FakeAnswer::error(500, "APP_INTERNAL", "core store down"));
    // The stack owns the service, so the shared pointer gets a deleter that does nothing.
    ServiceRegistry::instance().put<CoreConfigService>(
        std::shared_ptr<CoreConfigService>(&h().stack.coreConfig, [](CoreConfigService*) {}));
    const bool answered = h().drive(home.refresh());
    // Taken out before the checks: an ASSERT that fails leaves the test at once, and the entry
    // would stay in the shared registry pointing at a destroyed stack.
    ServiceRegistry::instance().remove<CoreConfigService>();
    EXPECT_TRUE(answered);
    const QStringList lines = h().logLines("core-config refresh failed (non-fatal)");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("[W] core-config refresh failed (non-fatal) | "))
        << lines.first().toStdString();
    EXPECT_TRUE(h().stack.toasts.shown.isEmpty());
    EXPECT_EQ(h().popups->steps, QStringList{"announce"}) << "a successful refresh starts a popup pass";
}

TEST_F(HomeControllerTest, AfterAPurchaseTheNextResumeFindsTheStampsOfItsRefresh) {
    HomeController& home = startedHome();
    // Makes the start-up's full load older than 30 min. If the purchase's refresh left no stamp,
    // the resumes below would run a full load.
    h().jump(31min);
    FakeTime& time = *h().stack.envelope.time;
    // Read before the call. Fake time does not move by itself during the refresh, so the recorded
    // purchase time can be compared exactly.
    const qint64 purchasedAt = time.epochMs();
    h().drive(home.refreshAfterPurchase());
    EXPECT_EQ(h().stack.serverList.lastPurchaseAt(), std::optional<qint64>(purchasedAt));
    EXPECT_TRUE(h().stack.serverList.recentlyPurchased());
    EXPECT_EQ(h().calls, kFullLoads);

    h().calls.clear();
    // 29 s after the purchase is under the 30 s limit and nothing runs; the 2 s added below make
    // it 31 s, and the lighter load is due.
    h().jump(29s);
    h().resume();
    EXPECT_TRUE(h().calls.isEmpty()) << "the purchase's refresh counts as the last load";
    h().jump(2s);
    h().resume();
    untilIdle(home);
    EXPECT_EQ(h().calls, kCriticalLoads) << "and as the last full refresh";
}

TEST_F(HomeControllerTest, SignedOutTheStartUpIsSkippedNothingRunsOnResumeAndTheGateIsShut) {
    HomeController& home = h().enterShell();
    EXPECT_EQ(h().logLines("home bootstrap"), QStringList{"[W] home bootstrap skipped: logged out"});
    EXPECT_FALSE(home.isBootstrapped());
    const int requests = h().userInfoRequests();
    // Long enough for a full load if somebody were signed in, so the empty call list is due to the
    // missing account and not to the time limits.
    h().jump(31min);
    h().resume();
    h().window.notifyFocus();
    h().settle();
    EXPECT_TRUE(h().calls.isEmpty());
    EXPECT_EQ(h().userInfoRequests(), requests);
    EXPECT_FALSE(home.canShowPopup());
    EXPECT_TRUE(h().popups->steps.isEmpty());
}

TEST_F(HomeControllerTest, AFirstStartWithoutDataRefreshesAndOnlyThePassAfterTheStartUpShowsPopups) {
    // Signed in but without account data, unlike signInWithData, so the start-up has to run a full
    // refresh first.
    h().stack.account.signIn();
    nodesAnswer();
    h().notices->popupNotices = 2;
    HomeController& home = h().enterShell();
    h().stack.waitFor([&] { return home.isBootstrapped(); });
    h().settle();
    EXPECT_TRUE(h().stack.account.user->userInfo().has_value());
    EXPECT_EQ(h().calls, kFullLoads);
    EXPECT_EQ(h().logLines("popup deferred"), QStringList{deferred("/shell", false, true, false)})
        << "the refresh's own pass finds the start-up unfinished";
    // This is the pass that follows the finished start-up, and it shows the steps in their fixed
    // order: unread notices, coupon, announcement.
    EXPECT_EQ(h().popups->steps, (QStringList{"unread", "coupon", "announce"}));
    EXPECT_TRUE(home.unreadPopupShown());
    EXPECT_TRUE(home.newUserCouponPrompted());
    EXPECT_FALSE(home.isPopupRunning());
}

TEST_F(HomeControllerTest, AFirstStartWhoseRefreshFailsToastsAndStillFinishesTheStartUp) {
    h().stack.account.signIn();
    nodesAnswer();
    h().tickets->load.failure = "tickets down";
    HomeController& home = h().enterShell();
    h().stack.waitFor([&] { return home.isBootstrapped(); });
    h().settle();
    EXPECT_EQ(h().stack.toasts.shown, QStringList{"error: " + apiErrorMessage(std::runtime_error("tickets down"))});
    // The failed refresh starts no pass of its own, so these steps come from the end of the
    // start-up. There is no unread step because no popup notices were set.
    EXPECT_EQ(h().popups->steps, (QStringList{"coupon", "announce"}));
}

TEST_F(HomeControllerTest, OnlyPausedAndDetachedTakeTheAppOutOfTheForeground) {
    HomeController& home = startedHome();
    const std::pair<AppLifecycleState, bool> cases[] = {
        {AppLifecycleState::inactive, true},  {AppLifecycleState::hidden, true},  {AppLifecycleState::paused, false},
        {AppLifecycleState::detached, false}, {AppLifecycleState::resumed, true},
    };
    for (const auto& [state, foreground] : cases) {
        SCOPED_TRACE(enumText(state).toStdString());
        // Returning to resumed first gives each state the same starting point, so a result cannot
        // be left over from the state before it.
        h().stack.lifecycle->moveTo(AppLifecycleState::resumed);
        h().stack.lifecycle->moveTo(state);
        EXPECT_EQ(home.inForeground(), foreground);
        EXPECT_EQ(home.canShowPopup(), foreground);
    }
}

TEST_F(HomeControllerTest, ThePopupGateChecksItsConditionsInOrderAndTheDeferredLineNamesFour) {
    struct Case {
        const char* name;
        bool signedIn = true;
        bool bootstrapped = true;
        bool paused = false;
        bool tour = false;
        const char* route = "/shell";
        bool dialog = false;
        bool sheet = false;
        // None: the gate is open.
        std::optional<QString> line;
    };
    // The signed-out, not bootstrapped and sheet cases expect the same text: their conditions
    // close the gate but have no flag in the line, which then reads like that of an open gate.
    const Case cases[] = {
        {"open", true, true, false, false, "/shell", false, false, std::nullopt},
        {"signed out", false, false, false, false, "/shell", false, false, deferred("/shell", false, true, false)},
        {"not bootstrapped", true, false, false, false, "/shell", false, false, deferred("/shell", false, true, false)},
        {"paused", true, true, true, false, "/shell", false, false, deferred("/shell", false, false, false)},
        {"tour active", true, true, false, true, "/shell", false, false, deferred("/shell", true, true, false)},
        {"a route over the shell", true, true, false, false, "/orders", false, false,
         deferred("/orders", false, true, false)},
        {"a dialog", true, true, false, false, "/shell", true, false, deferred("/shell", false, true, true)},
        {"a sheet", true, true, false, false, "/shell", false, true, deferred("/shell", false, true, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.signedIn) {
            h().signInWithData();
            nodesAnswer();
        }
        // Without its start hook the controller never finishes a start-up.
        std::shared_ptr<HomeController> idle;
        HomeController* home = nullptr;
        if (c.bootstrapped) {
            home = &h().enterShell();
        } else {
            // Made through the registry without entering the shell. The shared pointer has to live
            // as long as home, which only borrows the controller.
            idle = HomeController::fromRegistry();
            home = idle.get();
        }
        h().popups->steps.clear();
        // Counted and skipped below, so a deferral logged while the case was being prepared is not
        // taken for the one under test.
        const int deferredBefore = int(h().logLines("popup deferred").size());
        if (c.paused) h().stack.lifecycle->moveTo(AppLifecycleState::paused);
        h().tour->showing = c.tour;
        h().navigator.route = QString::fromLatin1(c.route);
        h().navigator.dialogOpen = c.dialog;
        h().navigator.sheetOpen = c.sheet;
        EXPECT_EQ(home->canShowPopup(), !c.line);
        // Called directly and not through a tab or focus event, so exactly one pass meets the
        // gate.
        h().drive(home->runStartupPopups());
        const QStringList lines = h().logLines("popup deferred").mid(deferredBefore);
        if (c.line) {
            EXPECT_EQ(lines, QStringList{*c.line});
            EXPECT_TRUE(h().popups->steps.isEmpty());
        } else {
            EXPECT_TRUE(lines.isEmpty());
            EXPECT_EQ(h().popups->steps, QStringList{"announce"}) << "the coupon prompt ran once already";
        }
        EXPECT_FALSE(home->isPopupRunning());
    }
}

TEST_F(HomeControllerTest, EveryChangeOfTheShellsTabStartsOnePopupPass) {
    startedHome();
    MainShellController& shell = h().shell();
    // The steps are never cleared, so the lists grow. Choosing tab 1 a second time is no change
    // and adds nothing, which is why the first two lists are equal.
    const std::pair<int, QStringList> steps[] = {
        {1, {"announce"}}, {1, {"announce"}}, {3, {"announce", "announce"}}, {0, {"announce", "announce", "announce"}}};
    for (const auto& [tab, expected] : steps) {
        shell.switchTab(tab);
        h().settle();
        EXPECT_EQ(h().popups->steps, expected) << tab;
    }
}

TEST_F(HomeControllerTest, TheShellsPlanCatalogueLoadsAndRunsAPopupPassWhenItIsMade) {
    startedHome();
    ServiceRegistry& registry = ServiceRegistry::instance();
    PlanApi api(*h().stack.envelope.api);
    PlanRepository repository(api);
    registry.put<PlanRepository>(std::shared_ptr<PlanRepository>(&repository, [](PlanRepository*) {}));
    // The first request makes the catalogue, so the repository must be registered before this
    // line. The interface below has to lead to the same object and not to a second one.
    PlanCatalogController& plans = registry.get<PlanCatalogController>();
    EXPECT_EQ(dynamic_cast<PlanCatalogController*>(&registry.get<PlanCatalogInterface>()), &plans);
    h().settle();
    EXPECT_EQ(h().popups->steps, QStringList{"announce"});
    EXPECT_TRUE(h().stack.waitFor([&] { return plans.status() == PageState::loaded; }));
    EXPECT_TRUE(plans.hasPlan(3));
    // The route's scope releases the catalogue before its repository goes.
    h().scope.leave();
    // The repository is a local variable and the registry outlives this test, so the entry must be
    // gone before the function returns.
    registry.remove<PlanRepository>();
}

TEST_F(HomeControllerTest, APopupPassRunsAloneAndAsksTheGateBeforeEachStep) {
    h().notices->popupNotices = 1;
    // Each popup stays open for a second of fake time, which holds the pass at its first step
    // while other triggers arrive.
    h().popups->showFor = 1s;
    h().signInWithData();
    nodesAnswer();
    HomeController& home = h().enterShell();
    EXPECT_TRUE(home.isPopupRunning());
    // A tab change and a focus event would each start a pass of their own; with one already
    // running they must neither start nor queue another.
    h().shell().switchTab(1);
    h().window.notifyFocus();
    h().settle();
    EXPECT_EQ(h().popups->steps, QStringList{"unread"}) << "a pass while one runs does nothing";
    // Each second closes one popup and lets the next step begin: the unread notices, then the
    // coupon, then the announcement.
    h().jump(1s);
    h().jump(1s);
    h().jump(1s);
    EXPECT_EQ(h().popups->steps, (QStringList{"unread", "coupon", "announce"}));
    EXPECT_FALSE(home.isPopupRunning());

    // The unread popup and the coupon prompt once per controller.
    h().popups->steps.clear();
    h().shell().switchTab(2);
    h().jump(1s);
    EXPECT_EQ(h().popups->steps, QStringList{"announce"});

    // A failing step ends the pass; the next one runs again.
    h().popups->showFor = 0ms;
    h().popups->failure = "popup broke";
    // The probe keeps the failure for inspection. What matters next is that the running mark is
    // cleared on this way out as well, or no later pass could start.
    TaskProbe<void> failing(home.runStartupPopups());
    h().settle();
    ASSERT_TRUE(failing.hasFailed());
    EXPECT_FALSE(home.isPopupRunning());
    h().popups->failure.reset();
    h().popups->steps.clear();
    h().drive(home.runStartupPopups());
    EXPECT_EQ(h().popups->steps, QStringList{"announce"});
}

TEST_F(HomeControllerTest, AStepThatOpensADialogEndsThePassWithoutALine) {
    struct Case {
        const char* opensDialog;
        QStringList steps;
    };
    const Case cases[] = {
        {"unread", {"unread"}},
        {"coupon", {"unread", "coupon"}},
        {"announce", {"unread", "coupon", "announce"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opensDialog);
        TearDown();
        SetUp();
        h().notices->popupNotices = 1;
        // Set before the shell is entered, because the start-up's own pass is the one being
        // tested. The step name is captured by value, so the hook does not depend on the loop
        // variable.
        h().popups->whileShowing = [this, step = QString::fromLatin1(c.opensDialog)](const QString& shown) {
            if (shown == step) h().navigator.dialogOpen = true;
        };
        h().signInWithData();
        nodesAnswer();
        HomeController& home = h().enterShell();
        EXPECT_EQ(h().popups->steps, c.steps);
        // The gate was open when the pass began, so being stopped between steps does not count as
        // a deferral. After announce there is no further step to stop.
        EXPECT_TRUE(h().logLines("popup deferred").isEmpty());
        EXPECT_FALSE(home.isPopupRunning());
    }
}

TEST_F(HomeControllerTest, TheUnreadPopupWaitsForNoticesAndShowsOnce) {
    HomeController& home = startedHome();
    EXPECT_FALSE(home.unreadPopupShown()) << "nothing to show at start-up";
    // The earlier pass found no notices and did not use up the unread popup. Now the first pass
    // shows it and the second does not; the coupon prompt was already spent at start-up.
    h().notices->popupNotices = 3;
    h().drive(home.runStartupPopups());
    h().drive(home.runStartupPopups());
    EXPECT_EQ(h().popups->steps, (QStringList{"unread", "announce", "announce"}));
}

TEST_F(HomeControllerTest, TheControllerHearsTheAppTheWindowAndTheTabOnlyWhileRegistered) {
    HomeController& home = startedHome();
    EXPECT_TRUE(h().window.hasListener(&home));
    // Just over the 30 s limit, so the focus event has a critical load to trigger.
    h().jump(31s);
    h().window.notifyFocus();
    untilIdle(home);
    EXPECT_EQ(h().calls, kCriticalLoads) << "window focus is a resume";
    EXPECT_EQ(h().popups->steps, QStringList{"announce"});

    h().window.notifyMinimize();
    h().window.notifyRestore();
    h().window.notifyClose();
    h().settle();
    EXPECT_EQ(h().popups->steps, QStringList{"announce"}) << "no other window event is handled here";

    // Leaves the shell on a tab other than the first, so that tab 0 at the end of the test proves
    // that a new shell controller was made.
    h().shell().switchTab(2);
    QPointer<HomeController> released(&home);
    h().scope.leave();
    // The pointer clears itself when the object is destroyed. From here on the reference may be
    // used for nothing but its address.
    EXPECT_TRUE(released.isNull());
    EXPECT_FALSE(h().window.hasListener(&home));
    h().calls.clear();
    // Enough for a full load, so silence after the resume and the focus event shows that neither
    // still reaches a controller.
    h().jump(31min);
    h().resume();
    h().window.notifyFocus();
    h().settle();
    EXPECT_TRUE(h().calls.isEmpty());

    // The next shell makes fresh controllers.
    h().calls.clear();
    HomeController& again = h().enterShell();
    EXPECT_TRUE(again.isBootstrapped());
    EXPECT_EQ(h().calls, kStartupLoads);
    EXPECT_EQ(h().shell().currentTab(), 0);
}

}  // namespace
