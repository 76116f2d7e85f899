#include "helper_process_fixture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

TEST_F(HelperProcessTest, TermOrIntWhileWatchingTurnsEveryProxyOffBeforeTheHelperExits) {
    // Each signal gets a new helper and client, since the previous helper has exited by the end of
    // a round.
    for (const int signal : {SIGTERM, SIGINT}) {
        startHelper();
        const auto client = connectedApplication();
        ASSERT_TRUE(client->request("set 127.0.0.1 7890").value("ok").toBool()) << signal;
        // Shows that a proxy was really on, without which the check after the exit would prove
        // nothing.
        ASSERT_TRUE(m_tool.state().service("USB LAN")->secureWeb.enabled) << signal;

        ASSERT_EQ(kill(m_helper.pid(), signal), 0);
        ASSERT_TRUE(m_helper.process().waitForFinished(20000)) << signal;
        EXPECT_EQ(m_helper.process().exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(m_helper.process().exitCode(), 0) << signal;
        EXPECT_TRUE(allProxiesOff(m_tool.state())) << signal;
        EXPECT_TRUE(client->waitForEvent("lost", 10s)) << signal;
    }
}

TEST_F(HelperProcessTest, ASecondSignalEndsTheHelperAtOnceWhileItsClearIsStillRunning) {
    startHelper();
    const auto client = connectedApplication();
    ASSERT_TRUE(client->request("set 127.0.0.1 7890").value("ok").toBool());
    // The clear's first command waits until the test lets it go.
    const ToolGate gate(m_dir.path() + "/gate");
    NetworksetupFault held;
    held.verb = "-setwebproxystate";
    held.gate = gate.path();
    m_tool.addFault(held);

    ASSERT_EQ(kill(m_helper.pid(), SIGTERM), 0);
    // The second signal must arrive in the middle of the clear, so wait until the held command is
    // the last one logged. Index 1 is the verb, as index 0 is the program.
    ASSERT_TRUE(m_tool.waitUntil(
        [](const NetworksetupState& state) {
            return !state.log.empty() && argumentOf(state.log.back(), 1) == "-setwebproxystate";
        },
        20s));
    ASSERT_EQ(kill(m_helper.pid(), SIGTERM), 0);
    ASSERT_TRUE(m_helper.process().waitForFinished(20000));
    EXPECT_EQ(m_helper.process().exitStatus(), QProcess::NormalExit);
    // With SIGTERM being 15 this is 143. Together with NormalExit it means that the helper exited
    // by itself with this code and was not killed by the signal.
    EXPECT_EQ(m_helper.process().exitCode(), 128 + SIGTERM);
    // Gone while its clear was still running: the held command had not finished.
    EXPECT_TRUE(m_tool.state().service("Wi-Fi")->web.enabled);
    // That tool run outlives the helper; it is done once it has written.
    gate.open();
    EXPECT_TRUE(
        m_tool.waitUntil([](const NetworksetupState& state) { return !state.service("Wi-Fi")->web.enabled; }, 20s));
}

TEST_F(HelperProcessTest, TermWhileAnAdmissionHashesALargeExecutableClearsAndExitsWithoutWaitingForIt) {
    const QString large = largeClientWithUntrueDigest("large", kLargeExecutableSize);
    startHelper();
    const auto application = connectedApplication();
    ASSERT_TRUE(application->request("set 127.0.0.1 7890").value("ok").toBool());
    const auto client = startClient(large);
    client->send("probe");
    // 64 << 20 is 67108864 bytes, or 64 MiB, enough to show that the helper is in the middle of
    // the file when the signal comes.
    ASSERT_TRUE(waitUntilHelperRead(64 << 20)) << "the helper never started hashing";

    ASSERT_EQ(kill(m_helper.pid(), SIGTERM), 0);
    // Hashing the rest would take far longer than this.
    ASSERT_TRUE(m_helper.process().waitForFinished(10000));
    EXPECT_EQ(m_helper.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_helper.process().exitCode(), 0);
    EXPECT_TRUE(allProxiesOff(m_tool.state()));
}
