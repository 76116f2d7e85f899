#include "connection/system_proxy_tamper_check.h"
#include "helper_test_env.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"
#include "platform/platform_exception.h"
#include "proxy_monitor.h"
#include "shell/linux_native_host.h"
#include "support/task_runner.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A port nothing listens on right now: the shell really binds the mixed
// port, and the suites run side by side.
int freeLoopbackPort() {
    // Listening on port 0 lets the system choose a free port. The probe is destroyed on return and
    // gives the port back, which is what lets the shell bind the same number later.
    QTcpServer probe;
    // If even the probe cannot listen, a fixed number keeps the result a usable port rather than
    // 0, which compat.start refuses.
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 7890;
    return probe.serverPort();
}

// The smallest configuration the shell's system-proxy start accepts: the
// mixed inbound at the port and the sealed proxy outbound first.
QString mixedConfig(int port) {
    // The two raw strings join into one JSON text with a single placeholder. Port 7890 gives
    // "listen_port":7890, a number without quotes.
    return QString(R"({"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":%1}],)"
                   R"("outbounds":[{"type":"sealed","tag":"proxy","node_id":1,"v":1,"e":"","c":""}]})")
        .arg(port);
}

// The shell, signed like the application, in a process of its own: its
// system-proxy methods go through the real helper to the stand-in tool.
class ShellSystemProxyTest : public ::testing::Test {
protected:
    // The order matters: the tool's services and the key must exist before the helper starts, and
    // the helper before the shell. A failed ASSERT here makes the test framework skip the test
    // body, so tests can rely on both processes running.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_tool.setServices({StandInTool::service("Wi-Fi"), StandInTool::service("USB LAN")});
        m_teamKey = m_kit.makeKey("team");
        ASSERT_TRUE(m_helper.start(m_dir.path() + "/run", m_teamKey, m_tool.toolPath()))
            << m_helper.diagnostics().toStdString();
        m_environment = QProcessEnvironment::systemEnvironment();
        // This is the directory the helper was started with, so both sides meet at the same
        // socket.
        m_environment.insert("VESK_HELPER_SOCKET_DIR", m_dir.path() + "/run");
        // The shell's simulated tunnel side keeps its files there.
        m_environment.insert("VESK_APP_SUPPORT_DIR", m_dir.path() + "/support");
        // The shell copy is signed with the key named "team", the same one whose value the helper
        // received in m_teamKey.
        m_shellPath = m_kit.clientCopy("veskvpn", QString("team"), "com.veskvpn.veskvpn", "Q7ZT2M9KXD",
                                       HelperTestPrograms::shellClient());
        ASSERT_TRUE(m_shell.start(m_shellPath, m_helper.socketPath(), m_environment));
        // Drops the commands run during set-up, so a test's log begins with its own calls.
        m_tool.clearLog();
    }

    // The helper ends as by SIGKILL, leaving whatever it had set.
    void killHelper(HelperProcess& helper) {
        // On Unix QProcess::kill sends SIGKILL, so the helper runs no clean-up of its own. Waiting
        // for the exit keeps a following startHelper from overlapping with the old process.
        helper.process().kill();
        helper.process().waitForFinished(5000);
    }
    // A helper started again on the same socket, as the service manager would.
    bool startHelper(HelperProcess& helper) {
        // Directory, key and tool are those of SetUp, so a shell that is already running finds the
        // new helper where the old one was. Tests call killHelper first.
        return helper.start(m_dir.path() + "/run", m_teamKey, m_tool.toolPath());
    }
    // The next start of the shell.
    bool startShellAgain() {
        m_shell.kill();
        return m_shell.start(m_shellPath, m_helper.socketPath(), m_environment);
    }

    // Builds one request line, such as: shell compat.stop {}. Compact JSON has no line breaks, so
    // the arguments stay on that line. The reply holds "result" on success, or "error" with a code
    // and a message.
    QJsonObject call(const QString& method, const QJsonObject& arguments = {}) {
        return m_shell.request("shell " + method + " " +
                               QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    }

    QJsonObject start() { return start(m_port); }
    // The port goes in twice, as the mixed inbound's listen_port and as the separate argument.
    QJsonObject start(int port) {
        return call("compat.start", {{"ipv6", false}, {"configJson", mixedConfig(port)}, {"port", port}});
    }

    bool pointsAtUs(const NetworksetupState& state) const { return pointsAtUs(state, m_port); }
    // True only if all three proxies of every listed service are on and at this port. One service
    // that is off makes it false, so tests with a disabled service check services one by one. An
    // empty list gives true.
    static bool pointsAtUs(const NetworksetupState& state, qint64 port) {
        const ProxySetting ours{true, "127.0.0.1", port};
        for (const NetworkService& service : state.services) {
            if (service.web != ours || service.secureWeb != ours || service.socks != ours) return false;
        }
        return true;
    }

    // Declared first because the tool and the signing kit take its path in their initializers.
    // Members are destroyed in reverse order, so the directory outlives everything that uses it.
    QTemporaryDir m_dir;
    StandInTool m_tool{m_dir.path()};
    SigningKit m_kit{m_dir.path()};
    HelperProcess m_helper;
    QString m_teamKey;
    QProcessEnvironment m_environment;
    QString m_shellPath;
    TestClient m_shell;
    // The framework builds a new fixture for each test, so each test picks its own port and keeps
    // it throughout, also across restarts of the shell or helper.
    int m_port = freeLoopbackPort();
};

bool bypassListsCleared(const NetworksetupState& state) {
    for (const NetworkService& service : state.services) {
        if (!service.bypassDomains.empty()) return false;
    }
    return true;
}

}  // namespace

TEST_F(ShellSystemProxyTest, StartSetsAndStopClearsTheSystemProxyThroughTheHelper) {
    EXPECT_EQ(call("helper.status").value("result").toString(), "enabled");
    const QJsonObject started = start();
    EXPECT_TRUE(started.contains("result")) << QJsonDocument(started).toJson().toStdString();
    EXPECT_TRUE(m_shell.waitForEvent("status", 2s, QString("connecting")));
    EXPECT_TRUE(m_shell.waitForEvent("status", 2s, QString("connected")));
    EXPECT_TRUE(pointsAtUs(m_tool.state()));

    EXPECT_TRUE(call("compat.stop").contains("result"));
    // Read at once, without waiting: by the time stop replies, the proxies must already be off.
    EXPECT_TRUE(allProxiesOff(m_tool.state()));
    EXPECT_TRUE(m_shell.waitForEvent("status", 2s, QString("disconnecting")));
    EXPECT_TRUE(m_shell.waitForEvent("status", 2s, QString("disconnected")));
}

TEST_F(ShellSystemProxyTest, TheHelpersTamperReportBecomesTheStatusTextAndRestoreSetsAgain) {
    ASSERT_TRUE(start().contains("result"));
    // Only the secure web proxy changes, on both services; the web and SOCKS proxies still point
    // at the shell. That alone must be enough for the "tampered" status, which arrives without a
    // further call from the test.
    for (const char* service : {"Wi-Fi", "USB LAN"}) m_tool.changeSecureWebProxy(service, "10.9.9.9", 3128);
    EXPECT_TRUE(m_shell.waitForEvent("status", 3s, QString("tampered")));

    EXPECT_TRUE(call("compat.restoreProxy").contains("result"));
    EXPECT_TRUE(pointsAtUs(m_tool.state()));
}

TEST_F(ShellSystemProxyTest, SetProxyForServiceSetsThatServiceOnlyAndATamperedOneStaysSo) {
    ASSERT_TRUE(start().contains("result"));
    // Another program takes Wi-Fi's web proxy; then a new adapter appears.
    const ProxySetting elsewhere{true, "10.9.9.9", 3128};
    m_tool.update([&](NetworksetupState& state) {
        state.service("Wi-Fi")->web = elsewhere;
        state.services.push_back(StandInTool::service("USB 10/100 LAN"));
    });
    // Cleared after the foreign change, so the log checked below holds only what
    // setProxyForService causes.
    m_tool.clearLog();
    EXPECT_TRUE(
        call("compat.setProxyForService", {{"service", "USB 10/100 LAN"}, {"port", m_port}}).contains("result"));

    const NetworksetupState state = m_tool.state();
    const ProxySetting ours{true, "127.0.0.1", m_port};
    // This reference points into the local copy of the state, so that copy must stay alive as long
    // as it is used.
    const NetworkService& added = *state.service("USB 10/100 LAN");
    EXPECT_EQ(added.web, ours);
    EXPECT_EQ(added.secureWeb, ours);
    EXPECT_EQ(added.socks, ours);
    EXPECT_EQ(state.service("Wi-Fi")->web, elsewhere) << "nothing is repaired by itself";
    for (const QString& line : m_tool.changeCommandLines())
        EXPECT_TRUE(line.contains("USB 10/100 LAN")) << line.toStdString();
    // The client's check still finds the change.
    setNetworksetupToolPath(HelperTestPrograms::networksetup());
    const QStringList services = runTask(listProxiedNetworkServices());
    EXPECT_EQ(services, (QStringList{"Wi-Fi", "USB LAN", "USB 10/100 LAN"}));
    EXPECT_FALSE(runTask(verifySystemProxy(services, m_port)));
    setNetworksetupToolPath({});

    // The two failures differ in kind: "Modem" is a well-formed name that fails when the proxy is
    // to be set, while an empty name is refused as an argument.
    const QJsonObject unknown = call("compat.setProxyForService", {{"service", "Modem"}, {"port", m_port}});
    EXPECT_EQ(unknown.value("error").toObject().value("code").toString(), "compat_set_proxy_failed");
    const QJsonObject refused = call("compat.setProxyForService", {{"service", ""}, {"port", 7890}});
    EXPECT_EQ(refused.value("error").toObject().value("code").toString(), "invalid_arguments");
}

TEST_F(ShellSystemProxyTest, AServiceWithDisabledInItsNameIsProxiedAndTheCheckReadsFine) {
    // The text "(disabled by IT)" is part of a service's name and must not be read as its state.
    // The service that is really disabled is the one built with false.
    m_tool.setServices({StandInTool::service("Wi-Fi"), StandInTool::service("USB adapter (disabled by IT)"),
                        StandInTool::service("Bluetooth PAN", false)});
    ASSERT_TRUE(start().contains("result"));
    const NetworksetupState state = m_tool.state();
    const ProxySetting ours{true, "127.0.0.1", m_port};
    EXPECT_EQ(state.service("USB adapter (disabled by IT)")->secureWeb, ours);
    EXPECT_EQ(state.service("Wi-Fi")->secureWeb, ours);
    EXPECT_FALSE(state.service("Bluetooth PAN")->secureWeb.enabled) << "a service marked with \"*\" is left alone";

    setNetworksetupToolPath(HelperTestPrograms::networksetup());
    const QStringList services = runTask(listProxiedNetworkServices());
    EXPECT_EQ(services, (QStringList{"Wi-Fi", "USB adapter (disabled by IT)"}));
    // The disabled service is not in the list, so its switched-off proxy does not fail the check.
    EXPECT_TRUE(runTask(verifySystemProxy(services, m_port)));
    setNetworksetupToolPath({});
}

TEST_F(ShellSystemProxyTest, AStartThatFailsHalfWayLeavesEveryProxyOff) {
    NetworksetupFault fault;
    fault.verb = "-setsocksfirewallproxy";
    fault.service = "USB LAN";
    fault.exitStatus = 4;
    fault.output = "** Error: The parameters were not valid.\n";
    m_tool.addFault(fault);
    const QJsonObject failed = start();
    EXPECT_EQ(failed.value("error").toObject().value("code").toString(), "compat_set_proxy_failed");
    EXPECT_TRUE(
        failed.value("error").toObject().value("message").toString().contains("-setsocksfirewallproxy USB LAN"));
    // Wi-Fi was set completely and USB LAN half before the failure.
    EXPECT_TRUE(m_tool.commandLines().contains(QString("-setsocksfirewallproxystate Wi-Fi on")));
    EXPECT_TRUE(allProxiesOff(m_tool.state()));
    EXPECT_EQ(m_shell.eventCount("status", QString("connected")), 0);
    QTcpServer again;
    // The shell process is still running here, so binding the port works only if the failed start
    // closed its listener.
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, quint16(m_port))) << "the mixed port was given back";
}

TEST_F(ShellSystemProxyTest, ClearAndResetHelperSwitchTheProxyOff) {
    ASSERT_TRUE(start().contains("result"));
    EXPECT_TRUE(call("compat.clearProxy").contains("result"));
    EXPECT_TRUE(allProxiesOff(m_tool.state()));

    // Clearing the proxy does not stop the shell's session, so restoreProxy still works without
    // another start. With no session it fails with compat_not_running, as the last test shows.
    ASSERT_TRUE(call("compat.restoreProxy").contains("result"));
    ASSERT_TRUE(pointsAtUs(m_tool.state()));
    EXPECT_TRUE(call("compat.resetHelper").contains("result"));
    EXPECT_TRUE(allProxiesOff(m_tool.state()));
    // The shell reconnects on its next call.
    EXPECT_EQ(call("helper.status").value("result").toString(), "enabled");
}

TEST_F(ShellSystemProxyTest, KillingTheShellClearsTheProxyItSet) {
    ASSERT_TRUE(start().contains("result"));
    ASSERT_TRUE(pointsAtUs(m_tool.state()));
    m_shell.kill();
    // No reply marks the end of the clean-up, so the state is polled. The helper is the only
    // process left that can clear the proxy once the shell is gone.
    EXPECT_TRUE(m_tool.waitUntil(allProxiesOff));
}

TEST_F(ShellSystemProxyTest, AHelperStartedAgainIsTakenUpAtTheNextStatusCallSoItClearsWhenTheShellDies) {
    ASSERT_TRUE(start().contains("result"));
    killHelper(m_helper);
    HelperProcess again;
    ASSERT_TRUE(startHelper(again)) << again.diagnostics().toStdString();

    // The tamper check asks for the helper's status every few seconds.
    EXPECT_EQ(call("helper.status").value("result").toString(), "enabled");
    ASSERT_TRUE(pointsAtUs(m_tool.state()));
    m_shell.kill();
    EXPECT_TRUE(m_tool.waitUntil(allProxiesOff)) << "the new helper knew nothing of the proxy";
}

TEST_F(ShellSystemProxyTest, AStopAfterTheHelperWasStartedAgainStillTurnsTheProxyOff) {
    ASSERT_TRUE(start().contains("result"));
    killHelper(m_helper);
    HelperProcess again;
    ASSERT_TRUE(startHelper(again)) << again.diagnostics().toStdString();
    // No status call comes between the restart and this one, so stop itself has to reach the new
    // helper.
    EXPECT_TRUE(call("compat.stop").contains("result"));
    EXPECT_TRUE(allProxiesOff(m_tool.state()));
}

TEST_F(ShellSystemProxyTest, TheNextStartClearsAProxyLeftOnItsPortAndTheBypassListWithIt) {
    ASSERT_TRUE(start().contains("result"));
    killHelper(m_helper);
    HelperProcess again;
    ASSERT_TRUE(startHelper(again)) << again.diagnostics().toStdString();
    // Another program's proxy on a loopback port that is served stays.
    QTcpServer otherProxy;
    // Keeps listening until the test ends, so this port counts as served while the shell's old
    // port does not.
    ASSERT_TRUE(otherProxy.listen(QHostAddress::LocalHost, 0));
    const ProxySetting theirs{true, "127.0.0.1", otherProxy.serverPort()};
    m_tool.update([&](NetworksetupState& state) {
        NetworkService other = StandInTool::service("Thunderbolt Bridge");
        other.web = other.secureWeb = other.socks = theirs;
        state.services.push_back(other);
    });
    // The order creates the leftover: the new helper started while the old shell still served the
    // port, and no call told it about the proxy. It therefore does not clear anything when that
    // shell is killed here.
    ASSERT_TRUE(startShellAgain());
    ASSERT_TRUE(m_tool.state().service("Wi-Fi")->secureWeb.enabled) << "left on a port nobody serves";

    const QJsonObject cleared = call("compat.clearLeftoverProxy", {{"port", m_port}});
    EXPECT_EQ(cleared.value("result").toVariant().toStringList(), (QStringList{"Wi-Fi", "USB LAN"}))
        << QJsonDocument(cleared).toJson().toStdString();
    const NetworksetupState state = m_tool.state();
    for (const char* name : {"Wi-Fi", "USB LAN"}) {
        const NetworkService& service = *state.service(name);
        EXPECT_FALSE(service.web.enabled || service.secureWeb.enabled || service.socks.enabled) << name;
        EXPECT_TRUE(service.bypassDomains.empty()) << name;
    }
    EXPECT_EQ(state.service("Thunderbolt Bridge")->secureWeb, theirs);
    EXPECT_EQ(call("compat.clearLeftoverProxy", {{"port", m_port}}).value("result").toVariant().toStringList(),
              QStringList())
        << "nothing left the second time";
}

TEST_F(ShellSystemProxyTest, AHelperThatStartsWithNoClientClearsAProxyItSetOnAPortNobodyServes) {
    ASSERT_TRUE(start().contains("result"));
    killHelper(m_helper);
    // The helper goes first, so nobody reacts to the shell's death. The proxy then stays on while
    // its port is no longer served.
    m_shell.kill();
    ASSERT_TRUE(pointsAtUs(m_tool.state())) << "nobody was left to clear it";

    HelperProcess again;
    ASSERT_TRUE(startHelper(again)) << again.diagnostics().toStdString();
    // Checked without waiting: the leftover must be gone by the time the helper's start returns.
    EXPECT_TRUE(allProxiesOff(m_tool.state()));
    EXPECT_TRUE(bypassListsCleared(m_tool.state()));
    EXPECT_TRUE(again.diagnostics().contains("cleared a system proxy left on 127.0.0.1:" + QString::number(m_port) +
                                             ", which nothing serves: Wi-Fi, USB LAN"))
        << again.diagnostics().toStdString();
}

TEST_F(ShellSystemProxyTest, AHelperThatStartsWhileTheShellServesItsPortLeavesTheProxyOn) {
    ASSERT_TRUE(start().contains("result"));
    killHelper(m_helper);
    HelperProcess again;
    ASSERT_TRUE(startHelper(again)) << again.diagnostics().toStdString();
    // The shell is still alive and serves the port, which is the one difference from the previous
    // test and the reason the helper must leave the proxy alone.
    EXPECT_TRUE(pointsAtUs(m_tool.state()));
    // Entry 0 is Wi-Fi. Its bypass list must still be the one set at the start, since clearing a
    // leftover would empty it too.
    EXPECT_EQ(toStringList(m_tool.state().services[0].bypassDomains), ProxyMonitor::bypassDomains());
}

TEST_F(ShellSystemProxyTest, AStartTheHelperCannotCarryOutFailsWithItsText) {
    // The only service is disabled, so there is nothing to set a proxy on, and the start must fail
    // rather than report success.
    m_tool.setServices({StandInTool::service("Wi-Fi", false)});
    const QJsonObject failed = start();
    EXPECT_EQ(failed.value("error").toObject().value("code").toString(), "compat_set_proxy_failed");
    EXPECT_EQ(failed.value("error").toObject().value("message").toString(), "no active network services");
    EXPECT_EQ(m_shell.eventCount("status", QString("connected")), 0);

    const QJsonObject badPort = call("compat.start", {{"configJson", "{}"}, {"port", 0}});
    EXPECT_EQ(badPort.value("error").toObject().value("code").toString(), "invalid_arguments");
    // "[1]" is valid JSON, but an array where an object is needed.
    const QJsonObject badConfig = call("compat.start", {{"configJson", "[1]"}, {"port", 7890}});
    EXPECT_EQ(badConfig.value("error").toObject().value("code").toString(), "invalid_arguments");
    // The mixed inbound is in order here and matches the port; what the configuration lacks is the
    // outbound of type "sealed".
    const QJsonObject noSealed = call(
        "compat.start",
        {{"configJson", R"({"inbounds":[{"type":"mixed","listen":"127.0.0.1","listen_port":7890}]})"}, {"port", 7890}});
    EXPECT_EQ(noSealed.value("error").toObject().value("code").toString(), "invalid_arguments");
}

// Without a helper to talk to, in this process.
TEST(ShellSystemProxyWithoutHelper, StatusIsNotFoundAndCallsAreHelperErrors) {
    QTemporaryDir dir;
    // An empty directory holds no socket, so the host finds no helper. The variable is set only
    // while the host is built and registered, and then removed for later tests.
    qputenv("VESK_HELPER_SOCKET_DIR", dir.path().toUtf8());
    LinuxNativeHost host;
    host.registerChannels();
    qunsetenv("VESK_HELPER_SOCKET_DIR");
    MethodChannel& channel = host.methodChannel(NativeHost::kAppleVpnChannel);

    EXPECT_EQ(runTask(channel.invoke("helper.status")).toString(), "notFound");
    // Turns a call into the error code it throws, or "no error" if it returns, so each case below
    // is one comparison.
    const auto codeOf = [&](const QString& method, const QVariantMap& arguments) {
        try {
            runTask(channel.invoke(method, arguments));
        } catch (const PlatformException& error) {
            return error.code();
        }
        return QString("no error");
    };
    EXPECT_EQ(codeOf("compat.start", {{"configJson", mixedConfig(7890)}, {"port", 7890}}), "helper_unavailable");
    EXPECT_EQ(codeOf("compat.clearProxy", {}), "helper_unavailable");
    EXPECT_EQ(codeOf("compat.resetHelper", {}), "helper_unavailable");
    // Nothing was started, and that is reported ahead of the missing helper.
    EXPECT_EQ(codeOf("compat.restoreProxy", {}), "compat_not_running");
    // The port is text instead of a number. The same call with the number gets as far as the
    // missing helper, so arguments are checked before the helper is needed.
    EXPECT_EQ(codeOf("compat.start", {{"configJson", mixedConfig(7890)}, {"port", "7890"}}), "invalid_arguments");
    // Stopping needs no helper: nothing of ours can be set without one.
    EXPECT_EQ(codeOf("compat.stop", {}), "no error");
}
