/*
 * Checks what the VPN connection controller and the system-extension service do when a start
 * fails, an attempt drops or an approval is pending: which dialog opens, whether a connect follows
 * and what is reported. A test scripts the host channel's answers, connects or runs the start-up
 * check, moves time with advance, and then counts host calls, dialogs and reports. Tests that loop
 * over cases call TearDown and SetUp at the head of each pass, so each case gets a new
 * ConnectionStack. The service registry, the navigator and the dialog presenter are reached
 * through global access points, so their set-up has to come before the code that uses them.
 */
#include "connection_stack.h"

#include "connection/system_extension_service.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/service_registry.h"
#include "core/timer_service.h"
#include "support/task_runner.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The address expected among the opened ones when the helper dialog is answered with "open".
constexpr char kLoginItems[] = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";

// The route the app shows, as the start-up check of the system extension reads it.
class RouteNavigator final : public AppNavigator {
public:
    // Registers itself as the global navigator for as long as it lives. The destructor clears the
    // pointer again, so no later case reaches a destroyed object.
    RouteNavigator() { AppNavigator::setInstance(this); }
    ~RouteNavigator() override { AppNavigator::setInstance(nullptr); }
    void push(const QString&, const QVariant&) override {}
    // Completes at once with an empty result; the other navigation calls do nothing. Only the
    // route field decides what the app appears to show.
    QCoro::Task<QVariant> pushForResult(const QString&, const QVariant&) override { co_return QVariant(); }
    void replace(const QString&, const QVariant&) override {}
    void replaceAll(const QString&, const QVariant&) override {}
    void pop(const QVariant&) override {}
    bool canPop() const override { return false; }
    QString currentRouteName() const override { return route; }
    QVariantMap currentRouteParameters() const override { return {}; }
    // Starts on the splash; the test assigns another route to leave it.
    QString route = QStringLiteral("/splash");
};

// Keeps the order of the buttons, so comparing the lists also checks their order.
QStringList labelsOf(const ConnectionChoice& choice) {
    QStringList labels;
    for (const ConnectionChoice::Button& button : choice.buttons) labels << button.label;
    return labels;
}

class FailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Needed because the tests call SetUp repeatedly on the same fixture object, where the
        // times of the previous case would still be listed.
        dialogOpenedAt.clear();
        stack = std::make_unique<ConnectionStack>();
        // An account is signed in and a single node is offered before any test connects.
        stack->account.signIn();
        stack->useNodes({testNode(7, "JP", true, "Tokyo 7")});
    }
    void TearDown() override {
        // Set only in tests that called registerSysex. The registry entry goes first, so the next
        // case cannot find this service, and the reset pointer makes a further TearDown skip the
        // block.
        if (sysex) {
            ServiceRegistry::instance().remove<SystemExtensionService>();
            sysex.reset();
        }
        stack.reset();
    }
    ConnectionStack& s() { return *stack; }
    VpnConnectionController& vpn() { return *stack->vpn; }

    // The direct-distribution build's system-extension service, in the given state.
    void registerSysex(const char* wireState) {
        // Both calls answer with the same state, so activating the extension does not change what
        // the service is told. The answers are in place before the service is created.
        s().host.answer(kAppleChannel, "sysex.status", QString::fromLatin1(wireState));
        s().host.answer(kAppleChannel, "sysex.activate", QString::fromLatin1(wireState));
        sysex = std::make_shared<SystemExtensionService>();
        ServiceRegistry::instance().put<SystemExtensionService>(sysex);
    }
    // The approval dialog: answers after two seconds, noting when it opened.
    void answerSysexDialog(std::optional<SysexGateOutcome> outcome) {
        ConnectionUi::setSysexDialogPresenter(
            [this, outcome](SystemExtensionService&) -> QCoro::Task<std::optional<SysexGateOutcome>> {
                // Noted as soon as the presenter is called, before the two seconds of the answer
                // begin.
                dialogOpenedAt << Clock::instance().monotonic();
                // The inner lambda is the coroutine and captures nothing; the outcome is a
                // parameter and therefore copied into the coroutine frame. A capture would live in
                // the temporary lambda object, which is gone by the time the sleep ends.
                return [](std::optional<SysexGateOutcome> answer) -> QCoro::Task<std::optional<SysexGateOutcome>> {
                    co_await TimerService::instance().sleepFor(2s);
                    co_return answer;
                }(outcome);
            });
    }
    // Counts the start calls that reached the host, failed ones included.
    int starts(const char* method = "tun.start") { return int(s().host.callsTo(kAppleChannel, method).size()); }
    int statusDrops() { return int(s().failures->triggers().count("status_drop")); }

    std::unique_ptr<ConnectionStack> stack;
    std::shared_ptr<SystemExtensionService> sysex;
    QList<std::chrono::milliseconds> dialogOpenedAt;
};

}  // namespace

TEST_F(FailureTest, ASystemExtensionFailureOpensTheGateAndAProceedConnectsOneSecondLater) {
    struct Case {
        const char* name;
        std::optional<SysexGateOutcome> answer;
        int startsAfter;
    };
    // The first start always happens and fails, so 1 means that no further connect followed and 2
    // that "proceed" caused one more.
    for (const Case& c : {Case{"proceed", SysexGateOutcome::proceed, 2}, Case{"abort", SysexGateOutcome::abort, 1},
                          Case{"closed without an answer", std::nullopt, 1}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        registerSysex("pendingApproval");
        answerSysexDialog(c.answer);
        s().host.fail(kAppleChannel, "tun.start", "tun_sysex_approval", "the extension waits for approval");
        s().connect();
        s().settle();
        ASSERT_EQ(dialogOpenedAt.size(), 1);
        EXPECT_EQ(s().logLines("sysex tun failure: sysexApprovalRequired").size(), 1);
        // Replaces the scripted failure while the dialog is still open, so a second start would
        // succeed instead of opening the gate again.
        s().host.answer(kAppleChannel, "tun.start", QVariant());
        s().advance(2s);
        EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
        // The dialog answers at 2 s and the connect is due one second later, at 3 s. The checks
        // bracket that moment: one start at 2.9 s, and the final count at 3.1 s.
        s().advance(900ms);
        EXPECT_EQ(starts(), 1) << "the connect waits one second after the answer";
        s().advance(200ms);
        s().settle(50ms);
        EXPECT_EQ(starts(), c.startsAfter);
        EXPECT_TRUE(s().failures->reports.isEmpty()) << "the gate files no report";
    }
}

TEST_F(FailureTest, TheStartFailedDialogFollowsWhereTheAppRunsAndBecomesAToastWithoutAScreen) {
    struct Case {
        const char* name;
        const char* executable;
        bool screen;
        const char* title;
        QStringList labels;
        std::optional<QString> answer;
    };
    const QString close = appText("common.close");
    const QString compat = appText("vpn.tun.macos.switch_compat");
    // Only the executable path differs between the first two cases, and it alone changes the title
    // and adds the button for the Applications folder. In the last case the title is null because
    // it is never read.
    const Case cases[] = {
        {"from the Downloads folder",
         "/Users/nora/Downloads/VeskVPN.app/Contents/MacOS/VeskVPN",
         true,
         "vpn.tun.macos.not_in_apps.title",
         {appText("vpn.tun.macos.open_apps_folder"), compat, close},
         QStringLiteral("finder")},
        {"from the Applications folder",
         "/Applications/VeskVPN.app/Contents/MacOS/VeskVPN",
         true,
         "vpn.tun.macos.failed.title",
         {compat, close},
         std::nullopt},
        {"without a screen", "/Applications/VeskVPN.app/Contents/MacOS/VeskVPN", false, nullptr, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Set before connecting, since the failure dialog depends on where the app runs.
        vpn().setExecutablePath(QString::fromLatin1(c.executable));
        s().screens.screen = c.screen;
        s().screens.choiceAnswers.push_back(c.answer);
        s().host.fail(kAppleChannel, "tun.start", "tun_start_failed", "the provider stopped");
        s().connect();
        s().advance(10ms, 1ms);
        // The report is waited for rather than expected at once, and the lines below read its
        // first entry.
        ASSERT_TRUE(s().waitFor([&] { return !s().failures->reports.isEmpty(); }));
        EXPECT_EQ(s().failures->reports.first().trigger, "tun_failure");
        EXPECT_EQ(s().failures->reports.first().reason, QString("the provider stopped"));
        // Leaves the pass here: without a screen there is no choice to inspect, and the null title
        // must not reach appText.
        if (!c.screen) {
            EXPECT_TRUE(s().screens.choices.isEmpty());
            EXPECT_EQ(s().toasts.shown, QStringList{"error: " + appText("vpn.tun.start_failed")});
            continue;
        }
        ASSERT_EQ(s().screens.choices.size(), 1);
        EXPECT_EQ(s().screens.choices.first().title, appText(c.title));
        EXPECT_EQ(labelsOf(s().screens.choices.first()), c.labels);
        // Only the Downloads case has an answer, "finder", and it opens the folder; closing the
        // dialog opens nothing.
        EXPECT_EQ(s().screens.opened, c.answer ? QStringList{"file:///Applications/"} : QStringList{});
        s().advance(2s);
        EXPECT_EQ(starts(), 1) << "neither opening the folder nor closing connects again";
    }
}

TEST_F(FailureTest, AFailedAttemptWithoutAFailureIsReportedTwoSecondsLaterUnlessAFailureCameWithinThirtySeconds) {
    // In this mode the start goes through compat.start, which is the call made to fail further
    // down.
    vpn().setTunnelMode(TunnelMode::systemProxy);
    // An attempt that ends with no error from the host. An ASSERT in a lambda leaves only the
    // lambda, so the test itself would go on.
    const auto dropWhileConnecting = [&] {
        s().connect();
        s().event("connecting");
        s().event("disconnected");
        ASSERT_EQ(vpn().status(), VpnStatus::disconnected);
    };

    dropWhileConnecting();
    // The report is due 2 s after the drop: none at 1.9 s, one by 2.1 s.
    s().advance(1900ms);
    EXPECT_EQ(statusDrops(), 0);
    s().advance(200ms);
    ASSERT_TRUE(s().waitFor([&] { return statusDrops() == 1; }));

    // A start failure of its own, then a drop 10 s later: the failure covers it.
    s().host.fail(kAppleChannel, "compat.start", "compat_port_unavailable", "in use");
    s().connect();
    s().advance(1s);
    ASSERT_EQ(vpn().status(), VpnStatus::disconnected);
    // The start succeeds again from here on. Otherwise the next attempt would be a new start
    // failure, not a plain drop.
    s().host.answer(kAppleChannel, "compat.start", QVariant());
    // Together with the second above, the drop comes 10 s after the failing connect, inside the
    // thirty seconds. The 3 s that follow outlast the 2 s delay, so an unchanged count means the
    // report was withheld.
    s().advance(9s);
    dropWhileConnecting();
    s().advance(3s);
    EXPECT_EQ(statusDrops(), 1);

    // 31 s after the failure a drop is reported again.
    s().advance(19s);
    // The advances since the failing connect add up to 1 + 9 + 3 + 19 = 32 s, so the failure no
    // longer covers a drop. The unreported drop at 10 s lies only 22 s back, which shows that a
    // drop does not prolong the window.
    dropWhileConnecting();
    s().advance(2100ms);
    EXPECT_TRUE(s().waitFor([&] { return statusDrops() == 2; }));
}

TEST_F(FailureTest, TheHelperApprovalIsAskedOncePerRunAndDismissingItIsStored) {
    struct Case {
        const char* name;
        std::optional<QString> answer;
        QStringList opened;
        bool dismissed;
    };
    const Case cases[] = {
        {"open", QStringLiteral("open"), {kLoginItems}, false},
        {"dismiss", QStringLiteral("dismiss"), {}, true},
        {"tapped outside", std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        vpn().setTunnelMode(TunnelMode::systemProxy);
        s().host.answer(kAppleChannel, "helper.status", "requiresApproval");
        s().screens.choiceAnswers.push_back(c.answer);
        // Connects twice while the helper still needs approval; the single dialog expected
        // afterwards shows that the second connection did not ask again.
        for (int connection = 0; connection < 2; ++connection) {
            s().connect();
            s().event("connecting");
            s().event("connected");
            s().advance(10ms, 1ms);
            s().settle();
            // The probe holds the running disconnect task while the host's "disconnected" event
            // arrives.
            TaskProbe<void> stopping(vpn().disconnect());
            s().event("disconnected");
        }
        ASSERT_EQ(s().screens.choices.size(), 1);
        const ConnectionChoice& dialog = s().screens.choices.first();
        EXPECT_EQ(dialog.title, appText("compat.helper.requires_approval.title"));
        EXPECT_EQ(labelsOf(dialog), (QStringList{appText("compat.helper.requires_approval.open"),
                                                 appText("compat.helper.requires_approval.dismiss")}));
        EXPECT_EQ(s().screens.opened, c.opened);
        // Only the explicit "dismiss" is stored. Tapping outside also ends the dialog without
        // opening anything, but leaves the stored value false.
        EXPECT_EQ(s().storage.getBool("compat.helper_approval_dismissed"), c.dismissed);
    }

    // A helper that needs no approval at first is asked about again at the
    // next connection; a stored dismissal asks nothing.
    for (const bool dismissedBefore : {false, true}) {
        SCOPED_TRACE(dismissedBefore);
        TearDown();
        SetUp();
        // Written before the first connection, so the stored dismissal already applies to the
        // whole run.
        if (dismissedBefore) s().account.drive(s().storage.write("compat.helper_approval_dismissed", true));
        vpn().setTunnelMode(TunnelMode::systemProxy);
        s().host.answer(kAppleChannel, "helper.status", "enabled");
        for (int connection = 0; connection < 2; ++connection) {
            s().connect();
            s().event("connecting");
            s().event("connected");
            s().advance(10ms, 1ms);
            s().settle();
            TaskProbe<void> stopping(vpn().disconnect());
            s().event("disconnected");
            // Changes the answer after the first connection, so only the second one meets a helper
            // that needs approval. The one dialog then expected shows that an "enabled" answer
            // does not use up the question for the run.
            s().host.answer(kAppleChannel, "helper.status", "requiresApproval");
        }
        EXPECT_EQ(s().screens.choices.size(), dismissedBefore ? 0 : 1);
    }
}

TEST_F(FailureTest, TheStartUpCheckWaitsForTheRouteToLeaveTheSplashBeforeTheGate) {
    struct Case {
        const char* name;
        const char* state;
        TunnelMode mode;
        std::optional<std::chrono::milliseconds> routeLeavesAt;
        std::optional<std::chrono::milliseconds> dialogAt;
    };
    // An empty routeLeavesAt means that the splash stays, an empty dialogAt that no dialog may
    // open. With the splash staying, the dialog still opens after 30 s.
    const Case cases[] = {
        {"waiting for approval", "pendingApproval", TunnelMode::tun, 1200ms, 1500ms},
        {"needs a restart", "needsReboot", TunnelMode::tun, 0ms, 0ms},
        {"the splash never goes", "pendingApproval", TunnelMode::tun, std::nullopt, 30000ms},
        {"installed", "installed", TunnelMode::tun, 0ms, std::nullopt},
        {"system-proxy mode", "pendingApproval", TunnelMode::systemProxy, 0ms, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        RouteNavigator navigator;
        // A route that leaves at zero has to be set before the check starts, so that its first
        // look no longer finds the splash.
        if (c.routeLeavesAt && c.routeLeavesAt->count() == 0) navigator.route = QStringLiteral("/shell");
        vpn().setTunnelMode(c.mode);
        registerSysex(c.state);
        answerSysexDialog(SysexGateOutcome::abort);
        // The dialog times are compared as differences from this moment, so the clock need not
        // start at zero.
        const std::chrono::milliseconds start = Clock::instance().monotonic();
        TaskProbe<void> checking(sysex->checkAtStartup());
        // Moves time in steps of 100 ms and stops early once the check is done. The limit of 31 s
        // lies just past the longest wait for a dialog, 30 s.
        for (std::chrono::milliseconds at{0}; at <= 31s && !checking.isDone(); at += 100ms) {
            if (c.routeLeavesAt && at >= *c.routeLeavesAt) navigator.route = QStringLiteral("/shell");
            s().envelope.time->advance(100ms);
            s().settle(1ms);
        }
        // A dialog that opens at 30 s is answered at 32 s, after the loop has ended; these 3 s let
        // the check finish.
        s().advance(3s);
        EXPECT_TRUE(checking.isDone());
        if (!c.dialogAt) {
            EXPECT_TRUE(dialogOpenedAt.isEmpty());
            continue;
        }
        ASSERT_EQ(dialogOpenedAt.size(), 1);
        const std::chrono::milliseconds openedAfter = dialogOpenedAt.first() - start;
        // The route that leaves at 1200 ms must give a dialog from 1500 ms up to, but not
        // including, 1700 ms. The 200 ms allow for two steps of the loop.
        EXPECT_GE(openedAfter, *c.dialogAt);
        EXPECT_LT(openedAfter, *c.dialogAt + 200ms);
    }
}
