#include "helper_process_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>

TEST_F(HelperProcessTest, TermOrIntWhileWatchingTurnsEveryProxyOffBeforeTheHelperExits) {
    for (const int signal : {SIGTERM, SIGINT}) {
        startHelper();
        const auto client = connectedApplication();
        ASSERT_TRUE(client->request("set 127.0.0.1 7890").value("ok").toBool()) << signal;
        ASSERT_TRUE(m_tool.state().service("USB LAN")->secureWeb.enabled) << signal;

        ASSERT_EQ(kill(m_helper.pid(), signal), 0);
        ASSERT_TRUE(m_helper.process().waitForFinished(5000)) << signal;
        EXPECT_EQ(m_helper.process().exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(m_helper.process().exitCode(), 0) << signal;
        EXPECT_TRUE(allProxiesOff(m_tool.state())) << signal;
        EXPECT_TRUE(client->waitForEvent("lost", 2s)) << signal;
    }
}

TEST_F(HelperProcessTest, ASecondSignalEndsTheHelperAtOnceWhileItsClearIsStillRunning) {
    startHelper();
    const auto client = connectedApplication();
    ASSERT_TRUE(client->request("set 127.0.0.1 7890").value("ok").toBool());
    NetworksetupFault slow;
    slow.verb = "-setwebproxystate";
    slow.delayMs = 4000;
    m_tool.addFault(slow);

    ASSERT_EQ(kill(m_helper.pid(), SIGTERM), 0);
    ASSERT_TRUE(m_tool.waitUntil([](const NetworksetupState& state) {
        return !state.log.empty() && argumentOf(state.log.back(), 1) == "-setwebproxystate";
    }));
    ASSERT_EQ(kill(m_helper.pid(), SIGTERM), 0);
    ASSERT_TRUE(m_helper.process().waitForFinished(3000));
    EXPECT_EQ(m_helper.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_helper.process().exitCode(), 128 + SIGTERM);
    // Gone while its clear was still running: the slow command had not finished.
    EXPECT_TRUE(m_tool.state().service("Wi-Fi")->web.enabled);
    // That tool run outlives the helper; it is done once it has written.
    EXPECT_TRUE(
        m_tool.waitUntil([](const NetworksetupState& state) { return !state.service("Wi-Fi")->web.enabled; }, 10s));
}
