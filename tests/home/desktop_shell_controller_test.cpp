/*
 * Runs the desktop shell controller against scripted native answers and recording fakes for the
 * window, the tray and the URL opener. A test scripts the answers and tray flags, calls init, then
 * acts through the controller or a window event and compares the recorded calls, the stored launch
 * choice and the controller's flags. What init depends on has to be set before it, and clearCalls
 * after it leaves only the native calls of the action under test. Table tests build a new stack
 * for each row, so no stored choice or recorded call passes from one row to the next.
 */
#include "desktop_shell_stack.h"

#include "account/ui/profile_sections.h"
#include "connection/ui/setting_switch_row.h"
#include "connection/ui/settings_rows.h"

#include "core/app_translations.h"
#include "core/ui/frame/window_drag_area.h"
#include "home/launch_minimized.h"
#include "support/widget_events.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// The settings page expected to open when the system wants the user's approval for the login item.
constexpr char kPane[] = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";

class DesktopShellControllerTest : public ::testing::Test {
protected:
    DesktopShellStack s;
};

// The native answer: a text, nothing, or a platform error.
struct Answer {
    // Left invalid for a call that succeeds but answers nothing; script ignores it when fails is
    // set.
    QVariant value;
    bool fails = false;
};
Answer says(const char* text) {
    return {QString::fromLatin1(text), false};
}
// A successful call with an empty result. The controller has to treat it apart from kFailure: both
// leave the login item off, but only the failure is expected to log a warning.
const Answer kNoAnswer{QVariant(), false};
const Answer kFailure{QVariant(), true};

// Sets what the next calls of the method get, so it has to run before the step that makes the
// call. A failure carries the code E_LOGIN and the message "refused".
void script(DesktopShellStack& s, const char* method, const Answer& answer) {
    if (answer.fails)
        s.stack.host.fail(DesktopShellStack::kVpn, method, "E_LOGIN", "refused");
    else
        s.stack.host.answer(DesktopShellStack::kVpn, method, answer.value);
}
}  // namespace

// With nothing stored, the start tries to switch the login item on only if the status says it is
// not there yet. Anything but "enabled" in reply stores false. For example, "notFound" followed by
// "requiresApproval" gives one call with true and a stored false. With a stored choice, the start
// only switches off an item that is enabled against a stored false; it does not switch one on.
TEST_F(DesktopShellControllerTest, TheStartReconcilesTheLoginItemWithTheStoredChoice) {
    struct Case {
        const char* what;
        std::optional<bool> stored;
        Answer status;
        // Scripted even for rows that expect no call, so a needless login.setEnabled would get a
        // normal answer and show up in the comparison with sets.
        Answer setAnswer;
        // The arguments login.setEnabled should receive, in order; empty means it must not be
        // called.
        QList<bool> sets;
        // Empty means the start wrote nothing. A fresh start that succeeds leaves the choice
        // unset, so it still counts as the default and not as a decision of the user.
        std::optional<bool> storedAfter;
        bool available;
        // Null leaves the log unchecked for that row.
        const char* warning;
    };
    const Case cases[] = {
        {"fresh, not registered, enabled",
         std::nullopt,
         says("notRegistered"),
         says("enabled"),
         {true},
         std::nullopt,
         true,
         nullptr},
        {"fresh, other status, approval asked",
         std::nullopt,
         says("notFound"),
         says("requiresApproval"),
         {true},
         false,
         true,
         nullptr},
        {"fresh, other status, refused",
         std::nullopt,
         says("notRegistered"),
         says("notRegistered"),
         {true},
         false,
         true,
         nullptr},
        {"fresh, the switch fails",
         std::nullopt,
         says("notRegistered"),
         kFailure,
         {true},
         false,
         true,
         "login.setEnabled failed"},
        {"fresh, the switch answers nothing",
         std::nullopt,
         says("notRegistered"),
         kNoAnswer,
         {true},
         false,
         true,
         nullptr},
        {"fresh, approval pending", std::nullopt, says("requiresApproval"), says("enabled"), {}, false, true, nullptr},
        {"fresh, unavailable", std::nullopt, says("unavailable"), says("enabled"), {}, std::nullopt, false, nullptr},
        {"stored off, unavailable", false, says("unavailable"), says("enabled"), {}, false, false, nullptr},
        {"no status at all", true, kNoAnswer, says("enabled"), {}, true, false, nullptr},
        {"the status fails", true, kFailure, says("enabled"), {}, true, false, "login.status failed: "},
        {"stored off, enabled", false, says("enabled"), says("notRegistered"), {false}, false, true, nullptr},
        {"stored on, enabled", true, says("enabled"), says("enabled"), {}, true, true, nullptr},
        {"stored off, not registered", false, says("notRegistered"), says("enabled"), {}, false, true, nullptr},
    };
    for (const Case& c : cases) {
        DesktopShellStack each;
        // The choice has to be in storage before init reads it. An empty optional writes nothing,
        // which is what makes a row "fresh".
        if (c.stored) each.drive(each.stack.storage.write(DesktopShellController::kLaunchAtStartupKey, *c.stored));
        script(each, "login.status", c.status);
        script(each, "login.setEnabled", c.setAnswer);
        each.init();
        EXPECT_EQ(each.loginSets(), c.sets) << c.what;
        EXPECT_EQ(each.storedChoice(), c.storedAfter) << c.what;
        // An unset choice reads as on, hence value_or(true): a fresh start with an unavailable
        // login item stores nothing and still reports true.
        EXPECT_EQ(each.shell->launchAtStartup(), c.storedAfter.value_or(true)) << c.what;
        EXPECT_EQ(each.shell->loginItemAvailable(), c.available) << c.what;
        EXPECT_TRUE(each.urls.opened.isEmpty()) << c.what << ": the start never opens the settings";
        if (c.warning) {
            EXPECT_FALSE(each.warnings(c.warning).isEmpty()) << c.what;
        }
        // The tray offers the switch only while the system has login items.
        QStringList ids;
        for (const TrayMenuItem& item : each.shell->buildTrayMenu()) ids << item.id;
        EXPECT_EQ(ids.contains("launch_at_startup"), c.available) << c.what;
        // Separators are menu items too and add their ids to the list, so dropping the switch
        // takes two entries away: 5 becomes 3.
        EXPECT_EQ(ids.size(), c.available ? 5 : 3) << c.what << ": the switch goes with its separator";
    }
}

// Switching on keeps true only if the system answers "enabled"; any other answer or a failure in
// the table ends with false stored. Switching off ends with false whatever comes back, even
// "enabled".
TEST_F(DesktopShellControllerTest, TheUsersSwitchStoresFirstAndFallsBackWhenTheSystemSaysNo) {
    struct Case {
        const char* what;
        bool value;
        Answer answer;
        // A plain bool, unlike in the start's table, because a choice made by the user is stored
        // in each case.
        bool storedAfter;
        bool paneOpened;
    };
    const Case cases[] = {
        {"on, enabled", true, says("enabled"), true, false},
        {"on, approval needed", true, says("requiresApproval"), false, true},
        {"on, unavailable", true, says("unavailable"), false, false},
        {"on, failing", true, kFailure, false, false},
        {"off, whatever the answer", false, says("enabled"), false, false},
        {"off, failing", false, kFailure, false, false},
    };
    for (const Case& c : cases) {
        DesktopShellStack each;
        each.loginStatus("enabled");
        each.init();
        // Scripted after init so that this answer reaches only the user's switch and not a call of
        // the start.
        script(each, "login.setEnabled", c.answer);
        // Forgets the native calls of init, so loginSets holds just the one made by the switch.
        each.stack.host.clearCalls();
        each.drive(each.shell->setLaunchAtStartup(c.value));
        EXPECT_EQ(each.loginSets(), QList<bool>{c.value}) << c.what;
        EXPECT_EQ(each.storedChoice(), c.storedAfter) << c.what;
        EXPECT_EQ(each.shell->launchAtStartup(), c.storedAfter) << c.what;
        // The settings page opens only when approval is needed. An unavailable or failing login
        // item falls back without opening it, since approval would not help there.
        EXPECT_EQ(each.urls.opened, c.paneOpened ? QList<QUrl>{QUrl(kPane)} : QList<QUrl>()) << c.what;
    }
}

TEST_F(DesktopShellControllerTest, TurningLaunchAtStartupOffStoresItBeforeTheSystemAnswers) {
    s.loginStatus("enabled");
    s.init();
    // The answer takes 2 s, far longer than the 5 ms settled below, so the checks in between see
    // the controller while the system call is still pending.
    s.stack.host.answer(DesktopShellStack::kVpn, "login.setEnabled", "notRegistered", 2s);
    int changes = 0;
    QObject listening;
    QObject::connect(s.shell.get(), &DesktopShellController::launchAtStartupChanged, &listening,
                     [&changes] { ++changes; });
    // Held in a probe instead of driven to its end, because the test has to look at the state
    // halfway.
    TaskProbe<void> switching(s.shell->setLaunchAtStartup(false));
    s.stack.settle(5ms);
    ASSERT_FALSE(switching.isDone());
    EXPECT_FALSE(s.shell->launchAtStartup());
    // One signal for the whole change so far: the listeners hear of it before the system has
    // answered.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s.storedChoice(), false);
    s.advance(2s);
    EXPECT_TRUE(switching.isDone());
}

TEST_F(DesktopShellControllerTest, AMinimisedStartNeverAsksForTheLoginLaunchAndEndsHidden) {
    // The stack owns the controller, so this pointer gets a deleter that does nothing; otherwise
    // it would be deleted twice.
    auto registered = std::shared_ptr<DesktopShellController>(s.shell.get(), [](DesktopShellController*) {});
    // Neither launchedMinimized nor startDesktopShell is handed a controller, so it is registered
    // before they run.
    ServiceRegistry::instance().put<DesktopShellController>(registered);
    const bool minimized = s.drive(launchedMinimized({"veskvpn", "--minimized"}));
    EXPECT_TRUE(minimized);
    // The command line flag settles the question by itself, without asking the system how the app
    // was launched.
    EXPECT_EQ(s.callsTo("login.launchedAtLogin"), 0);

    s.drive(startDesktopShell(minimized));
    EXPECT_FALSE(s.window.shown);
    EXPECT_EQ(s.window.calls.filter("hide").size(), 1);
    EXPECT_FALSE(s.shell->windowVisible());
    // The dock hides at init and again with the window.
    EXPECT_EQ(s.dockCalls(), (QList<bool>{false, false}));
    s.advance(150ms);
    EXPECT_TRUE(FakeTrayBackend::labelsOf(s.tray.contextMenu()).contains(appText("tray.menu.show")));
    // Released by the registry, the controller takes the tray icon away.
    ServiceRegistry::instance().remove<DesktopShellController>();
    EXPECT_FALSE(s.tray.hasIcon());
}

TEST_F(DesktopShellControllerTest, ANormalStartShowsTheDockAndListensToTheWindow) {
    s.init();
    EXPECT_TRUE(s.shell->initialized());
    EXPECT_EQ(s.dockCalls(), QList<bool>{true});
    EXPECT_TRUE(s.window.hasListener(s.shell.get()));
    EXPECT_TRUE(s.tray.hasIcon());
    // Closing undoes what init set up while the controller object stays alive, so the window must
    // drop it as a listener or it would go on sending it events.
    s.shell->close();
    EXPECT_FALSE(s.window.hasListener(s.shell.get()));
    EXPECT_FALSE(s.tray.hasIcon()) << "the tray icon goes with the controller";
}

TEST_F(DesktopShellControllerTest, AnInitThatFailsBeforeTheTrayLeavesNoTrayAndIsLogged) {
    // Init touches the window before the tray, so a failing window stops it before any tray call
    // or login.status.
    s.window.failing = true;
    s.init();
    EXPECT_FALSE(s.shell->initialized());
    EXPECT_EQ(s.warnings("desktop shell init failed").size(), 1);
    EXPECT_TRUE(s.tray.calls.isEmpty());
    EXPECT_EQ(s.callsTo("login.status"), 0) << "the remaining steps are skipped";
    // Watchers were never made: changes set nothing on the tray.
    s.window.failing = false;
    s.connectIn(TunnelMode::tun);
    s.shell->updateTrayIcon();
    s.advance(200ms);
    EXPECT_TRUE(s.tray.calls.isEmpty());
}

TEST_F(DesktopShellControllerTest, TheCloseButtonOfTheDeveloperBuildHidesAtOnceAndKeepsTheConnection) {
    s.stack.account.signIn();
    s.stack.useNodes(nodeList({"JP"}, 2));
    s.init();
    s.connectIn(TunnelMode::tun);
    // Without a live connection the later check that hiding keeps it would prove nothing.
    ASSERT_EQ(s.stack.vpn->status(), VpnStatus::connected);
    s.stack.host.clearCalls();

    s.window.notifyClose();
    // A window event gives back no task to wait for, so the handler gets a moment to run.
    s.stack.settle(5ms);
    EXPECT_EQ(s.closeDialogs, 0);
    EXPECT_FALSE(s.window.shown);
    EXPECT_EQ(s.dockCalls(), QList<bool>{false});
    EXPECT_FALSE(s.shell->windowVisible());
    EXPECT_EQ(s.stack.vpn->status(), VpnStatus::connected);
    EXPECT_TRUE(s.stack.host.callsTo(kAppleChannel, "tun.stop").isEmpty());
    EXPECT_FALSE(s.window.destroyed);
}

// Here the close button opens the dialog and its answer decides: empty changes nothing, true hides
// window and dock, false stops the tunnel and destroys the window.
TEST_F(DesktopShellControllerTest, OtherChannelsAskAndActOnTheAnswer) {
    struct Case {
        const char* what;
        std::optional<bool> answer;
        bool hidden;
        bool stopped;
        bool destroyed;
    };
    const Case cases[] = {
        {"dismissed", std::nullopt, false, false, false},
        {"keep running", true, true, false, false},
        {"quit while disconnected", false, false, true, true},
    };
    for (const Case& c : cases) {
        DesktopShellStack each;
        // Unless a channel is set, the stack behaves as the developer build, which hides at once
        // when it has a tray icon and would not open the dialog.
        AppConfig::setActiveChannelForTesting("macos_appstore");
        each.init();
        each.stack.host.clearCalls();
        each.closeAnswers.push_back(c.answer);
        each.drive(each.shell->onCloseRequested());
        EXPECT_EQ(each.closeDialogs, 1) << c.what;
        EXPECT_EQ(each.window.calls.contains("hide"), c.hidden) << c.what;
        EXPECT_EQ(each.dockCalls(), c.hidden ? QList<bool>{false} : QList<bool>()) << c.what;
        // Only hiding clears the flag. In the quit row the window is destroyed, but windowVisible
        // stays true.
        EXPECT_EQ(each.shell->windowVisible(), !c.hidden) << c.what;
        EXPECT_EQ(each.stack.host.callsTo(kAppleChannel, "tun.stop").size(), c.stopped ? 1 : 0) << c.what;
        EXPECT_EQ(each.window.destroyed, c.destroyed) << c.what;
        if (c.destroyed) {
            EXPECT_EQ(each.window.calls.last(), "destroy") << c.what << ": after the disconnect";
        }
    }
}

TEST_F(DesktopShellControllerTest, WindowEventsMoveTheDockOnlyWhenTheVisibilityChanges) {
    s.init();
    s.stack.host.clearCalls();
    // Focus while shown: no dock call.
    s.window.notifyFocus();
    s.stack.settle(5ms);
    EXPECT_TRUE(s.dockCalls().isEmpty());

    s.window.notifyMinimize();
    s.stack.settle(5ms);
    EXPECT_FALSE(s.shell->windowVisible());
    s.window.notifyRestore();
    s.stack.settle(5ms);
    EXPECT_TRUE(s.shell->windowVisible());
    s.drive(s.shell->hideWindow());
    s.window.notifyFocus();
    s.stack.settle(5ms);
    EXPECT_TRUE(s.shell->windowVisible()) << "a focus while hidden counts as shown";
    // Five events and one hide call give four dock calls at most: minimise false, restore true,
    // hide false, focus true. The first focus adds none because the window already counted as
    // shown.
    EXPECT_EQ(s.dockCalls(), (QList<bool>{false, true, false, true}));
}

TEST_F(DesktopShellControllerTest, ShowingRestoresAMinimisedWindowAndAFailureIsLogged) {
    s.init();
    // Set on the window without an event, so the controller has heard nothing and must ask the
    // window itself to know that it has to restore it.
    s.window.minimized = true;
    s.drive(s.shell->showWindow());
    // Skips the one call recorded before showWindow. Restore comes first, then show and focus.
    EXPECT_EQ(s.window.calls.mid(1), (QStringList{"restore", "show", "focus"}));
    EXPECT_TRUE(s.shell->windowVisible());

    // Shown already: only the focus.
    s.window.calls.clear();
    s.drive(s.shell->showWindow());
    EXPECT_EQ(s.window.calls, QStringList{"focus"});

    // Both calls still run to their end under drive: the window's error is caught and logged once
    // for each and does not reach the caller.
    s.window.failing = true;
    s.drive(s.shell->showWindow());
    s.drive(s.shell->hideWindow());
    EXPECT_EQ(s.warnings("window show failed: the window is gone").size(), 1);
    EXPECT_EQ(s.warnings("window hide failed: the window is gone").size(), 1);
}

// A hidden window without a tray icon could not be brought back, so it stays shown and is
// minimised. windowVisible turns false all the same.
TEST_F(DesktopShellControllerTest, WithoutATrayIconShownAHideMinimisesTheWindowInstead) {
    struct Case {
        const char* what;
        bool available;
        // The tray exists but takes no icon. Only this case logs "tray install failed"; a missing
        // tray host is not treated as an error.
        bool refuseIcons;
    };
    const Case cases[] = {
        {"no tray host", false, false},
        {"the icon was refused", true, true},
    };
    for (const Case& c : cases) {
        DesktopShellStack each;
        each.tray.available = c.available;
        each.tray.refuseIcons = c.refuseIcons;
        each.init();
        EXPECT_EQ(each.warnings("tray install failed").size(), c.refuseIcons ? 1 : 0) << c.what;
        each.drive(each.shell->hideWindow());
        EXPECT_TRUE(each.window.shown) << c.what;
        EXPECT_TRUE(each.window.minimized) << c.what;
        EXPECT_FALSE(each.shell->windowVisible()) << c.what;
        // The close dialog's background answer and a hidden start go the same way.
        each.window.minimized = false;
        AppConfig::setActiveChannelForTesting("macos_appstore");
        each.closeAnswers.push_back(true);
        each.drive(each.shell->onCloseRequested());
        EXPECT_TRUE(each.window.minimized) << c.what;
        each.window.minimized = false;
        each.drive(hideForLaunchMinimized());
        EXPECT_TRUE(each.window.minimized) << c.what;
        EXPECT_TRUE(each.window.shown) << c.what;
    }
}

TEST_F(DesktopShellControllerTest, WithoutATrayIconTheCloseButtonAsksEvenInTheDeveloperBuild) {
    // Hiding would leave no way back but the taskbar and no way to quit: the
    // close button asks as the other channels do.
    struct Case {
        const char* what;
        bool available;
        bool refuseIcons;
        std::optional<bool> answer;
        // Expected only for the "keep running" answer; dismissing leaves the window as it was and
        // quitting destroys it.
        bool minimized;
        bool destroyed;
    };
    const Case cases[] = {
        {"no tray host, dismissed", false, false, std::nullopt, false, false},
        {"no tray host, keep running", false, false, true, true, false},
        {"no tray host, quit", false, false, false, false, true},
        {"the icon was refused, quit", true, true, false, false, true},
    };
    for (const Case& c : cases) {
        DesktopShellStack each;
        each.tray.available = c.available;
        each.tray.refuseIcons = c.refuseIcons;
        each.init();
        each.stack.host.clearCalls();
        each.closeAnswers.push_back(c.answer);
        each.window.notifyClose();
        each.stack.settle(5ms);
        // The dialog appears with no channel set, so it is the missing icon that makes the
        // developer build ask.
        EXPECT_EQ(each.closeDialogs, 1) << c.what;
        EXPECT_EQ(each.window.minimized, c.minimized) << c.what;
        EXPECT_FALSE(each.window.calls.contains("hide")) << c.what << ": never hidden without a tray";
        EXPECT_EQ(each.window.destroyed, c.destroyed) << c.what;
        // Follows minimising alone, so after a dismissal or a quit the flag is still true.
        EXPECT_EQ(each.shell->windowVisible(), !c.minimized) << c.what;
    }

    // With the tray shown the developer build still hides without asking.
    DesktopShellStack tray;
    tray.init();
    tray.window.notifyClose();
    tray.stack.settle(5ms);
    EXPECT_EQ(tray.closeDialogs, 0);
    EXPECT_FALSE(tray.window.shown);
}

TEST_F(DesktopShellControllerTest, ADoubleClickOnTheTitleStripTogglesMaximisedWithoutTouchingTheDock) {
    s.init();
    s.stack.host.clearCalls();
    WindowDragArea area;
    area.resize(300, 28);
    // The order in which Qt delivers a double click: press, release, double click, release. The
    // releases pass no button because none is held any more.
    const auto doubleClick = [&area] {
        sendMouse(&area, QEvent::MouseButtonPress, QPointF(100, 14));
        sendMouse(&area, QEvent::MouseButtonRelease, QPointF(100, 14), Qt::NoButton);
        sendMouse(&area, QEvent::MouseButtonDblClick, QPointF(100, 14));
        sendMouse(&area, QEvent::MouseButtonRelease, QPointF(100, 14), Qt::NoButton);
    };
    doubleClick();
    EXPECT_TRUE(s.window.maximized);
    doubleClick();
    EXPECT_FALSE(s.window.maximized);
    // The filter matches parts of words, so "maximize" also finds "unmaximize"; the list shows one
    // of each, in that order.
    EXPECT_EQ(s.window.calls.filter("maximize"), (QStringList{"maximize", "unmaximize"}));
    EXPECT_TRUE(s.shell->windowVisible());
    EXPECT_TRUE(s.dockCalls().isEmpty());
}

// The profile's launch-at-startup row follows the controller's two flags and
// goes through its login-item call.
TEST_F(DesktopShellControllerTest, TheProfileSwitchFollowsTheLoginItemAndIsAbsentWhileItIsUnavailable) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The stack keeps ownership, so the registry's pointer must not delete the controller.
    registry.put<DesktopShellController>(
        std::shared_ptr<DesktopShellController>(s.shell.get(), [](DesktopShellController*) {}));
    s.loginStatus("enabled");
    s.init();
    {
        // Lives in its own block so that the section is gone before its controller leaves the
        // registry.
        ProfileSettingsSection section;
        ASSERT_TRUE(section.launchAtStartupRow());
        EXPECT_TRUE(section.launchAtStartupRow()->value());
        // The row starts on, so the click asks for false: one login call with false, and the row
        // then reads off.
        click(section.launchAtStartupRow());
        s.advance(50ms);
        EXPECT_EQ(s.loginSets(), QList<bool>{false}) << "the switch goes through the login-item call";
        // The row is fetched from the section again after the click instead of being kept in a
        // variable, so the check holds even if the section has built a new one.
        ASSERT_TRUE(section.launchAtStartupRow());
        EXPECT_FALSE(section.launchAtStartupRow()->value()) << "the row follows the stored choice";
    }
    registry.remove<DesktopShellController>();

    DesktopShellStack unavailable;
    registry.put<DesktopShellController>(
        std::shared_ptr<DesktopShellController>(unavailable.shell.get(), [](DesktopShellController*) {}));
    // Has to be scripted before init, which reads the status and sets the availability flag the
    // section goes by.
    unavailable.loginStatus("unavailable");
    unavailable.init();
    ProfileSettingsSection section;
    EXPECT_EQ(section.launchAtStartupRow(), nullptr);
    EXPECT_EQ(section.group()->rows().size(), 2) << "VPN settings and language only";
    registry.remove<DesktopShellController>();
}
