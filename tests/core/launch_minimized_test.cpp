/*
 * Checks the decision to start minimized and the hiding that goes with it. The command line is
 * looked at first, and the native host is asked only when the argument is absent. Tests that need
 * a host answer script it before the task starts, then advance fake time by zero so the task can
 * finish.
 */
#include "home/launch_minimized.h"
#include "platform/native_host.h"
#include "support/fake_native_host.h"
#include "support/fake_time.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
class LaunchMinimizedTest : public ::testing::Test {
protected:
    bool launched(QStringList arguments) {
        // Advancing by zero moves no clock but runs the work already due, so the result can be
        // read straight after.
        TaskProbe<bool> probe(launchedMinimized(std::move(arguments)));
        m_time->advance(0ms);
        return probe.result();
    }
    QStringList warnings() { return m_log.lines().filter("[W]"); }

    ScopedFakeTime m_time;
    // Built from the clock above, so it has to stay declared after m_time.
    LogCapture m_log{*m_time};
    FakeNativeHost m_host;
};
const QString kVpn = NativeHost::kVpnChannel;
}  // namespace

TEST_F(LaunchMinimizedTest, TheArgumentDecidesWithoutAskingTheNativeSide) {
    // The host would say false, so a true result can only come from the argument.
    m_host.answer(kVpn, "login.launchedAtLogin", false);
    EXPECT_TRUE(launched({"veskvpn", "--minimized"}));
    EXPECT_TRUE(m_host.calls().isEmpty());
}

TEST_F(LaunchMinimizedTest, OtherwiseALaunchAtLoginCounts) {
    struct Case {
        const char* what;
        std::function<void()> script;
        bool expected;
        bool warned;
    };
    const Case cases[] = {
        {"at login", [this] { m_host.answer(kVpn, "login.launchedAtLogin", true); }, true, false},
        {"not at login", [this] { m_host.answer(kVpn, "login.launchedAtLogin", false); }, false, false},
        {"no answer", [this] { m_host.answer(kVpn, "login.launchedAtLogin", QVariant()); }, false, false},
        {"failure", [this] { m_host.fail(kVpn, "login.launchedAtLogin", "E", "denied"); }, false, true},
        {"not implemented", [this] { m_host.notImplemented(kVpn, "login.launchedAtLogin"); }, false, true},
    };
    for (const Case& c : cases) {
        c.script();
        m_log.lines();
        // Warnings captured so far are counted first, so that only lines beyond them are charged
        // to this case.
        const QStringList before = warnings();
        EXPECT_EQ(launched({"veskvpn"}), c.expected) << c.what;
        const QStringList added = warnings().mid(before.size());
        EXPECT_EQ(added.size(), c.warned ? 1 : 0) << c.what;
        if (c.warned) {
            EXPECT_TRUE(added.value(0).startsWith("[W] login.launchedAtLogin failed: ")) << c.what;
        }
    }
}

TEST_F(LaunchMinimizedTest, HidingWithoutAWindowIsLogged) {
    TaskProbe<void> hide(hideForLaunchMinimized());
    m_time->advance(0ms);
    EXPECT_TRUE(hide.isDone());
    EXPECT_TRUE(warnings().contains("[W] hideForLaunchMinimized failed | no window"));
}
