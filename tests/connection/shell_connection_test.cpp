#include "connection/apple_vpn_bridge.h"
#include "connection/connect_stack.h"
#include "connection/system_extension_service.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_translations.h"
#include "fake_helper.h"
#include "fake_service.h"
#include "nodes/nodes_test_support.h"
#include "shell/apple_vpn_stand_in.h"
#include "shell/linux_native_host.h"
#include "support/fake_time.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"
#include "support/event_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

using S = VpnStatus;

// The client's bridge against the real Linux shell in this process (its
// helper socket played by FakeHelper), on fake time.
class ShellConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(support.isValid());
        // The variable is set only around the shell's construction and channel registration, so
        // the fake helper's directory has to be picked up within these lines. Clearing it
        // afterwards keeps it from reaching later tests in the process.
        qputenv("VESK_HELPER_SOCKET_DIR", helper.directory().toUtf8());
        shell = std::make_unique<LinuxNativeHost>();
        shell->registerChannels();
        qunsetenv("VESK_HELPER_SOCKET_DIR");
        // The shell becomes the global host before the bridge is built, so the bridge finds it
        // from its first call on.
        NativeHost::setInstance(shell.get());
        bridge = std::make_unique<AppleVpnBridge>();
        // The lambdas write into lists of the fixture and have no context object, so these
        // connections last as long as the bridge itself.
        QObject::connect(bridge.get(), &AppleVpnBridge::statusChanges,
                         [this](VpnStatus status) { statuses << status; });
        QObject::connect(bridge.get(), &AppleVpnBridge::failures,
                         [this](const TunFailure& failure) { failures << failure; });
    }
    void TearDown() override {
        // Teardown undoes SetUp backwards. The bridge goes first because the status and failure
        // lists are declared after it and would otherwise be destroyed while it could still emit
        // into them. The global pointer is cleared before the shell it refers to is deleted.
        bridge.reset();
        NativeHost::setInstance(nullptr);
        shell.reset();
    }

    // Runs the task to its end, pumping the helper's socket and the zero timers.
    template <typename T>
    void drive(QCoro::Task<T> task) {
        // The probe owns the task and records its completion. A task that has not ended within the
        // 5 s limit fails the assertion, which returns from this helper only: the calling test
        // carries on. The closing zero advance runs timers that became due as the task finished.
        TaskProbe<T> probe(std::move(task));
        waitUntil([&probe] { return probe.isDone(); }, 5s, *time);
        ASSERT_TRUE(probe.isDone());
        time->advance(0ms);
    }

    // Starts the task and lets what answers at once run; the task may go on
    // waiting on fake time.
    std::unique_ptr<TaskProbe<void>> begin(QCoro::Task<> task) {
        // Twenty rounds alternate up to 5 ms of real event processing with a zero step of the fake
        // clock, so a socket answer can trigger a zero timer and the reverse. No fake delay
        // elapses. The caller must keep the returned probe alive, since it holds the task that may
        // still be suspended.
        auto probe = std::make_unique<TaskProbe<void>>(std::move(task));
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            time->advance(0ms);
        }
        return probe;
    }

    struct CurlRun {
        int exitCode = -1;
        QByteArray output;
    };
    // curl as another program uses the proxy; the mixed port is served in
    // this process, so the event loop runs while curl does.
    static CurlRun curl(const QStringList& arguments) {
        // Proxy variables from the developer's environment are removed in both spellings. A
        // no_proxy entry could otherwise make curl bypass the port under test, and the others
        // could send it elsewhere.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "ALL_PROXY", "NO_PROXY"})
            environment.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("curl"), QStringList{"--silent", "--max-time", "10"} + arguments);
        QElapsedTimer waited;
        waited.start();
        // A plain blocking wait would deadlock: curl waits for a proxy whose sockets are served by
        // this thread. Each turn therefore gives the event loop and the process a few
        // milliseconds. curl gives up by itself after 10 s, ahead of the loop's 15 s limit.
        while (process.state() != QProcess::NotRunning && waited.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            process.waitForFinished(5);
        }
        CurlRun run;
        // A crashed curl has no meaningful exit code, so it is reported as -1, which no check for
        // success accepts.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = process.readAllStandardOutput();
        return run;
    }

    static ConnectRequest request(TunnelMode mode, QString base) {
        ConnectRequest request;
        request.nodeId = 9;
        request.sealedPayload = WireJson{{"v", 2}, {"e", "E"}, {"c", "C"}};
        request.baseConfig = std::move(base);
        request.tunnelMode = mode;
        // Listening on port 0 makes the system choose an unused port. The probe server closes when
        // the function returns, which releases the number for the mixed port to bind.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        request.mixedPort = probe.serverPort();
        return request;
    }

    // The clock is declared first so that it is destroyed last, after everything that may hold
    // timers on it.
    ScopedFakeTime time;
    ScopedSupportDir support;
    FakeHelper helper;
    std::unique_ptr<LinuxNativeHost> shell;
    std::unique_ptr<AppleVpnBridge> bridge;
    QList<VpnStatus> statuses;
    QList<TunFailure> failures;
};

}  // namespace

// Follows one system proxy session and fixes the order of its side effects: the port is bound and
// the helper told about it by the time start ends, while connected is checked after another 300
// ms. Repeated connecting and disconnecting entries are part of the expected sequence; the bridge
// does not merge equal neighbours.
TEST_F(ShellConnectionTest, ASystemProxyConnectionComesUpAndGoesDownInOrder) {
    const ConnectRequest connect = request(TunnelMode::systemProxy, R"({"outbounds":[{"type":"direct"}]})");
    drive(bridge->start(connect));
    EXPECT_EQ(helper.calls, QStringList{QString("setProxy 127.0.0.1 %1").arg(connect.mixedPort)});
    EXPECT_TRUE(shell->appleVpn()->isMixedPortBound());
    time->advance(300ms);
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::connecting, S::connected}));
    EXPECT_TRUE(bridge->isTamperCheckRunning());
    EXPECT_TRUE(QFile::exists(support.path() + "/core/config.json"));

    drive(bridge->stop());
    time->advance(100ms);
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::connecting, S::connected, S::disconnecting, S::disconnecting,
                                  S::disconnected}));
    // Only the last call is compared because the list still holds the setProxy call of the start.
    EXPECT_EQ(helper.calls.last(), "clearProxy");
    EXPECT_FALSE(shell->appleVpn()->isMixedPortBound());
    EXPECT_TRUE(failures.isEmpty());
}

// Walks the extension from activation through approval before starting a tunnel. Activation
// returns while the state is still activating, 500 ms later it waits for approval, and the
// approval reaches the service at once, without advancing the clock.
TEST_F(ShellConnectionTest, ATunConnectionNeedsTheApprovedExtensionAndThenComesUpAndGoesDownInOrder) {
    SystemExtensionService sysex;
    sysex.onInit();
    drive(sysex.activate());
    EXPECT_EQ(sysex.state(), SysexStatus::activating);
    time->advance(500ms);
    EXPECT_EQ(sysex.state(), SysexStatus::pendingApproval);
    shell->appleVpn()->approveSysex();
    EXPECT_EQ(sysex.state(), SysexStatus::installed);

    // The rule set must be on disk before the start, because the test later expects the same bytes
    // in the provider's own directory. The configuration names it by a relative path, which
    // corresponds to the core directory used here.
    ASSERT_TRUE(QDir().mkpath(support.path() + "/core"));
    QFile ruleSet(support.path() + "/core/geosite-cn.srs");
    ASSERT_TRUE(ruleSet.open(QIODevice::WriteOnly));
    ruleSet.write("SRS");
    ruleSet.close();
    drive(bridge->start(request(TunnelMode::tun, R"({"route":{"rule_set":[
        {"tag":"geosite-cn","type":"local","format":"binary","path":"geosite-cn.srs"}]}})")));
    EXPECT_TRUE(shell->appleVpn()->profileInstalled());
    // The watchdog covers the gap between the end of the start call and the connected status:
    // armed here, disarmed once connected arrives.
    EXPECT_TRUE(bridge->isWatchdogArmed());
    time->advance(300ms);
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::connecting, S::connected}));
    EXPECT_FALSE(bridge->isWatchdogArmed());
    QFile received(support.path() + "/native/provider/geosite-cn.srs");
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), QByteArray("SRS"));

    drive(bridge->stop());
    time->advance(100ms);
    // Skips the three statuses already checked for the start, leaving only those of the stop.
    EXPECT_EQ(statuses.mid(3), (QList<S>{S::disconnecting, S::disconnecting, S::disconnected}));
    TaskProbe<StopCause> cause(bridge->lastStopCause());
    EXPECT_EQ(cause.result(), StopCause::appRequested());
    EXPECT_TRUE(failures.isEmpty());
    sysex.onClose();
}

// Three scripted sessions share one bridge, so the failure list is cleared between them and
// statuses are judged by their last entry. The scripts cover a missing approval, a provider that
// never settles and a drop after a good connection.
TEST_F(ShellConnectionTest, TheShellsScriptsDriveTheBridgesFailureBranches) {
    shell->appleVpn()->setSysexWireState("installed");
    // Without the extension's approval the start fails with its code.
    shell->appleVpn()->setSysexWireState("pendingApproval");
    // The failure is checked before any fake time has passed, with the task possibly still
    // waiting. The final disconnected status is looked for only after another 800 ms.
    auto refused = begin(bridge->start(request(TunnelMode::tun, "{}")));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].kind, TunFailureKind::sysexApprovalRequired);
    time->advance(800ms);
    EXPECT_EQ(statuses.last(), S::disconnected);

    // A provider that only reasserts: extended once, then the watchdog fails it.
    shell->appleVpn()->setSysexWireState("installed");
    shell->appleVpn()->setNextConnect(AppleVpnStandIn::NextConnect::reassert, "dial tcp: i/o timeout");
    failures.clear();
    drive(bridge->start(request(TunnelMode::tun, "{}")));
    // At 30 s the extension granted to a reasserting provider still hides the problem. By 90 s in
    // total exactly one failure must have been reported, carrying the provider's last state and
    // the core's log ring as diagnostics.
    time->advance(30s);
    EXPECT_TRUE(failures.isEmpty());
    time->advance(60s);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].diagnostics->value("ne_status"), "reasserting");
    EXPECT_EQ(failures[0].diagnostics->value("core_ring"), "ok");
    time->advance(1s);
    EXPECT_EQ(statuses.last(), S::disconnected);

    // A drop with a stop reason, after a normal connect.
    failures.clear();
    // The scripted reassertion applied to one connect only: this start comes up normally although
    // nothing resets the script.
    drive(bridge->start(request(TunnelMode::tun, "{}")));
    time->advance(300ms);
    ASSERT_EQ(statuses.last(), S::connected);
    // Raw reason 15 translates to sleep, which counts as an expected stop. The session therefore
    // ends as disconnected with no failure, while the cause and the core's text stay available
    // through the bridge's two queries.
    shell->appleVpn()->drop(15, "provider", "network went to sleep");
    time->advance(0ms);
    EXPECT_EQ(statuses.last(), S::disconnected);
    TaskProbe<StopCause> cause(bridge->lastStopCause());
    EXPECT_EQ(cause.result(), (StopCause{"sleep", "provider", true}));
    TaskProbe<std::optional<QString>> coreError(bridge->lastCoreError());
    EXPECT_EQ(coreError.result(), QString("network went to sleep"));
    EXPECT_TRUE(failures.isEmpty());
}

// Sends real curl traffic through the mixed port. A page served on loopback must arrive by each of
// four proxy methods, and targets elsewhere must be refused by the proxy.
TEST_F(ShellConnectionTest, TheSystemProxyPortCarriesHttpAndSocksTrafficToLoopbackOnly) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        << "curl is needed (scripts/install-deps.sh installs it)";
    FakeService service;
    FakeEndpoint* web = service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress::LocalHost);
    ASSERT_NE(web, nullptr);
    service.config().setRuleSet(QStringLiteral("page"), QByteArray("a page of the fake service"));
    const QString page =
        QStringLiteral("http://%1:%2/rule-sets/page.srs").arg(web->address().toString()).arg(web->port());

    const ConnectRequest connect = request(TunnelMode::systemProxy, R"({"outbounds":[{"type":"direct"}]})");
    drive(bridge->start(connect));
    time->advance(300ms);
    ASSERT_EQ(bridge->status(), S::connected);
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(connect.mixedPort);
    const QString socks = QStringLiteral("127.0.0.1:%1").arg(connect.mixedPort);

    struct Case {
        const char* name;
        QStringList arguments;
    };
    // Plain -x makes curl send an ordinary request with the full URL to the proxy, while
    // --proxytunnel forces CONNECT even for http. With --socks5-hostname curl passes the host on
    // as text; with --socks5 it resolves the host itself and passes an address.
    const Case carried[] = {
        {"plain HTTP forwarding", {"-x", http, page}},
        {"HTTP CONNECT", {"--proxytunnel", "-x", http, page}},
        {"SOCKS5 with the host name", {"--socks5-hostname", socks, page}},
        {"SOCKS5 with the address", {"--socks5", socks, page}},
    };
    for (const Case& c : carried) {
        SCOPED_TRACE(c.name);
        const CurlRun run = curl(c.arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, QByteArray("a page of the fake service"));
    }
    // One request per case, four in all, shows that each page really came from the service through
    // the proxy.
    EXPECT_EQ(service.requestsTo(QStringLiteral("/rule-sets/page.srs")).size(), 4);

    // This address belongs to a range reserved for documentation, so no real host is contacted
    // even if the proxy let the request out.
    const QString outside = QStringLiteral("http://192.0.2.10:8080/");
    // curl exits with 0 on a 403 answer, so the body is discarded and the status code printed for
    // the check. The CONNECT and SOCKS attempts below fail before a page is exchanged, which shows
    // as a nonzero exit code instead.
    const CurlRun forwarded = curl({"-o", "/dev/null", "-w", "%{http_code}", "-x", http, outside});
    EXPECT_EQ(forwarded.output, QByteArray("403"));
    const CurlRun tunnelled = curl({"--proxytunnel", "-x", http, outside});
    EXPECT_NE(tunnelled.exitCode, 0);
    const CurlRun named = curl({"--socks5-hostname", socks, QStringLiteral("http://example.com/")});
    EXPECT_NE(named.exitCode, 0);
    const CurlRun socksOutside = curl({"--socks5", socks, outside});
    EXPECT_NE(socksOutside.exitCode, 0);
    EXPECT_TRUE(socksOutside.output.isEmpty());

    drive(bridge->stop());
    time->advance(100ms);
    EXPECT_NE(curl({"-x", http, page}).exitCode, 0) << "the port is closed with the session";
}

// Occupies ten consecutive loopback ports, then starts a connection on the first of them. The
// core's bind error has to reach the user as a translated message with the port number, and the
// system proxy must stay untouched.
TEST_F(ShellConnectionTest, AllTenPortsHeldMakeTheStartFailWithTheCoresBindTextThatNamesThePort) {
    ScopedLocale locale(QStringLiteral("en_US"));
    ConnectRequest connect = request(TunnelMode::systemProxy, R"({"outbounds":[{"type":"direct"}]})");
    std::vector<std::unique_ptr<QTcpServer>> held;
    int base = 0;
    // Looks for ten neighbouring ports that can all be taken. If 24013 is busy, the block from
    // 24010 stops with three servers held; clearing them releases the ports and the search goes on
    // at 24020. A base of 0 means that no block was found. The servers stay alive until the test
    // ends, keeping the ports occupied.
    for (int from = 24000; from < 60000 && held.empty(); from += 10) {
        for (int port = from; port < from + 10; ++port) {
            auto server = std::make_unique<QTcpServer>();
            if (!server->listen(QHostAddress::LocalHost, quint16(port))) break;
            held.push_back(std::move(server));
        }
        if (held.size() == 10)
            base = from;
        else
            held.clear();
    }
    ASSERT_NE(base, 0);
    // The search gives up although ports beyond the ten held ones were never claimed, so its range
    // does not reach past them.
    TaskProbe<std::optional<int>> searching(findFreeLocalPort(base));
    for (int round = 0; round < 100 && !searching.isDone(); ++round) QCoreApplication::processEvents();
    ASSERT_TRUE(searching.isDone());
    EXPECT_EQ(searching.result(), std::nullopt) << "the connect flow leaves the bind to the core";
    // Replaces the free port that request picked with the first occupied one.
    connect.mixedPort = base;

    auto starting = begin(bridge->start(connect));
    ASSERT_EQ(failures.size(), 1);
    const QString expected = QStringLiteral("listen tcp 127.0.0.1:%1: bind: address already in use").arg(base);
    EXPECT_EQ(failures[0].detail, expected);
    EXPECT_TRUE(failures[0].compat);
    EXPECT_EQ(friendlyStartDetail(failures[0].detail),
              appText("vpn.compat.port_in_use", {{"port", QString::number(base)}}));
    EXPECT_TRUE(helper.calls.isEmpty()) << "no proxy is set for a port the core cannot serve";
    time->advance(800ms);
    EXPECT_EQ(statuses.last(), S::disconnected);
}

TEST_F(ShellConnectionTest, AStartAsksTheHelperThroughTheShellToClearWhatAnEarlierRunLeft) {
    // The helper is told which services still carry an old proxy, and the bridge must return
    // exactly those names. The call carries the loopback host and port to match against.
    helper.leftoverServices = {"Wi-Fi"};
    TaskProbe<QStringList> clearing(bridge->clearLeftoverProxy(2080));
    waitUntil([&clearing] { return clearing.isDone(); }, 5s, *time);
    ASSERT_TRUE(clearing.isDone());
    EXPECT_EQ(clearing.result(), QStringList{"Wi-Fi"});
    EXPECT_EQ(helper.calls, QStringList{"clearLeftoverProxy 127.0.0.1 2080"});

    // While a session runs its proxy is no leftover: the helper is not asked.
    const ConnectRequest connect = request(TunnelMode::systemProxy, R"({"outbounds":[{"type":"direct"}]})");
    drive(bridge->start(connect));
    // Drops the calls made by the start, so the empty list below speaks only about the clean-up
    // request.
    helper.calls.clear();
    TaskProbe<QStringList> during(bridge->clearLeftoverProxy(connect.mixedPort));
    waitUntil([&during] { return during.isDone(); }, 5s, *time);
    EXPECT_EQ(during.result(), QStringList());
    EXPECT_TRUE(helper.calls.isEmpty());
    drive(bridge->stop());
}
