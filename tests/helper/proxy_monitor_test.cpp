#include "proxy_monitor.h"
#include "helper_test_env.h"
#include "proxy_monitor_error.h"
#include "serial_queue.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

constexpr char kHost[] = "127.0.0.1";
constexpr qint64 kPort = 7890;

class ProxyMonitorTest : public ::testing::Test {
protected:
    ProxyMonitorTest() {
        // The order matters: Wi-Fi comes first, so it is the service currentProxy looks at, and
        // the expected logs list its commands before those of USB LAN.
        m_tool.setServices({StandInTool::service("Wi-Fi"), StandInTool::service("USB LAN")});
        // The report may arrive on another thread than the test's, hence the atomic counter.
        m_monitor.setOnTampered([this] { ++m_tamperReports; });
    }

    // Monitor operations belong on the serial queue, where the poll's
    // verdicts run too.
    template <typename Work>
    auto onQueue(Work work) -> decltype(work()) {
        // The packaged task carries a result or an exception back: what `work` throws on the queue
        // is thrown again by get() here, which the try blocks and EXPECT_THROW rely on. get()
        // blocks until the task has run, so calling this from a task already on the queue would
        // wait forever.
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        m_queue.post([&task] { task(); });
        return result.get();
    }

    void watch(const QString& host, qint64 port) {
        // The three steps share one queue task, so no verdict can run between them. apply only
        // changes settings; the state says what to compare with, and polling starts last, once
        // both are in place.
        onQueue([&] {
            m_monitor.apply(host, port);
            m_monitor.setState(InternalState::watching(host, port));
            m_monitor.startWatching();
        });
        // Leaves the setup commands out of later comparisons. The poll may log new reads at once,
        // which is why tests with a running watch compare changeCommandLines and not the whole
        // log.
        m_tool.clearLog();
    }

    // Waits until the tool has read the secure-web proxy `count` more times.
    bool waitForPolls(int count, std::chrono::milliseconds limit = 3s) {
        // Entry 0 of a logged command is the tool's path, so the verb is argument 1.
        const auto reads = [](const NetworksetupState& state) {
            return std::count_if(state.log.begin(), state.log.end(), [](const std::vector<std::string>& command) {
                return argumentOf(command, 1) == "-getsecurewebproxy";
            });
        };
        const auto start = reads(m_tool.state());
        // `count` is a number of reads, not of poll rounds: where a round reads both services, 4
        // reads make two rounds. The start is taken from the log as it stands, so the log must not
        // be cleared during the wait.
        return m_tool.waitUntil([&](const NetworksetupState& state) { return reads(state) >= start + count; }, limit);
    }

    bool waitForTamperReports(int count, std::chrono::milliseconds limit = 3s) {
        QElapsedTimer timer;
        timer.start();
        while (m_tamperReports.load() < count && timer.elapsed() < limit.count()) QThread::msleep(5);
        // The counter is read once more after the loop, so a report that arrives right at the
        // limit still counts. True means at least `count` reports; a test that wants exactly one
        // has to check the number itself.
        return m_tamperReports.load() >= count;
    }

    // Declaration order is needed here: the tool lives in the directory, and the monitor takes the
    // queue and the tool's path. Destruction runs the other way round, so the monitor goes before
    // the queue it posts to.
    QTemporaryDir m_dir;
    StandInTool m_tool{m_dir.path()};
    SerialQueue m_queue{"test.queue"};
    // With a poll each 50 ms, the 3 s limits of the waits leave room for many rounds on a slow
    // machine.
    ProxyMonitor m_monitor{m_queue, m_tool.toolPath(), 50ms};
    std::atomic<int> m_tamperReports{0};
};

// Addresses come first, then the switches, then the bypass list. Whole lists are compared, so a
// changed order fails as surely as a missing command.
QStringList expectedApply(const QString& service, const QString& port) {
    return {
        "-setwebproxy " + service + " 127.0.0.1 " + port,
        "-setsecurewebproxy " + service + " 127.0.0.1 " + port,
        "-setsocksfirewallproxy " + service + " 127.0.0.1 " + port,
        "-setwebproxystate " + service + " on",
        "-setsecurewebproxystate " + service + " on",
        "-setsocksfirewallproxystate " + service + " on",
        "-setproxybypassdomains " + service + " " + ProxyMonitor::bypassDomains().join(' '),
    };
}

// Only the switches are touched; no command here rewrites an address or the bypass list.
QStringList expectedClear(const QString& service) {
    return {"-setwebproxystate " + service + " off", "-setsecurewebproxystate " + service + " off",
            "-setsocksfirewallproxystate " + service + " off"};
}

}  // namespace

TEST_F(ProxyMonitorTest, ActiveServicesSkipTheHeaderDisabledAndEmptyLinesAndTrimNames) {
    NetworksetupFault listing;
    listing.verb = "-listallnetworkservices";
    // With exit status 0 the fault is no failure: the call succeeds and just prints the scripted
    // listing.
    listing.exitStatus = 0;
    listing.output =
        "An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n*Bluetooth PAN\n\n USB LAN \t\n";
    m_tool.addFault(listing);

    EXPECT_EQ(m_monitor.activeServices(), (QStringList{"Wi-Fi", "USB LAN"}));
}

TEST_F(ProxyMonitorTest, OnlyTheHeaderAndNamesBeginningWithAnAsteriskAreLeftOut) {
    NetworksetupFault listing;
    listing.verb = "-listallnetworkservices";
    listing.exitStatus = 0;
    // The first line is dropped for its place, not its wording, and an asterisk counts only at the
    // start of a name: of the three names left, only "*Wi-Fi" goes.
    listing.output = "A first line of any kind\nUSB adapter (disabled by IT)\nEthernet*2\n*Wi-Fi\n";
    m_tool.addFault(listing);
    EXPECT_EQ(m_monitor.activeServices(), (QStringList{"USB adapter (disabled by IT)", "Ethernet*2"}));
}

TEST_F(ProxyMonitorTest, AServiceWhoseNameSaysDisabledIsSetReadAndClearedLikeAnyOther) {
    m_tool.setServices({StandInTool::service("Wi-Fi"), StandInTool::service("Ethernet disabled")});

    onQueue([&] { m_monitor.apply(kHost, kPort); });
    EXPECT_EQ(m_tool.state().service("Ethernet disabled")->secureWeb, (ProxySetting{true, kHost, kPort}));
    // One reading per active service, so 2 shows that the word in the name did not get the service
    // skipped.
    EXPECT_EQ(m_monitor.readSecureWebProxies().size(), 2);
    onQueue([&] { m_monitor.clearProxies(); });
    EXPECT_TRUE(allProxiesOff(m_tool.state()));
}

TEST_F(ProxyMonitorTest, ApplyToServiceSetsThatOneServiceOnly) {
    watch(kHost, kPort);
    m_tool.update([](NetworksetupState& state) {
        // This foreign web proxy is the witness: applying to all services would overwrite it with
        // ours. The poll compares the secure-web proxy, which stays intact on Wi-Fi, so the watch
        // is not disturbed.
        state.service("Wi-Fi")->web = ProxySetting{true, "10.9.9.9", 3128};
        state.services.push_back(StandInTool::service("Thunderbolt Bridge"));
    });
    m_tool.clearLog();
    onQueue([&] { m_monitor.applyToService("Thunderbolt Bridge", kHost, kPort); });
    EXPECT_EQ(m_tool.changeCommandLines(), expectedApply("Thunderbolt Bridge", "7890"));
    EXPECT_EQ(m_tool.state().service("Wi-Fi")->web, (ProxySetting{true, "10.9.9.9", 3128}));
    EXPECT_TRUE(m_monitor.state().isWatching()) << "the watch goes on unchanged";

    try {
        // The name is missing from the listing, so the error is the monitor's own, with code 1,
        // and not the exit status of a failed command.
        onQueue([&] { m_monitor.applyToService("Modem", kHost, kPort); });
        ADD_FAILURE() << "a name that is no active service must fail";
    } catch (const ProxyMonitorError& error) {
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.localizedDescription(), "not an active network service: Modem");
    }
}

TEST_F(ProxyMonitorTest, WhatApplyToServiceSetsWhileIdleIsClearedLater) {
    // No watch is started here. The monitor still has to remember that it changed settings, or
    // stopAndClear would run nothing, as it does when nothing was applied.
    onQueue([&] { m_monitor.applyToService("USB LAN", kHost, kPort); });
    ASSERT_EQ(m_tool.state().service("USB LAN")->web, (ProxySetting{true, kHost, kPort}));
    onQueue([&] { m_monitor.stopAndClear(); });
    EXPECT_TRUE(allProxiesOff(m_tool.state()));
}

TEST_F(ProxyMonitorTest, ApplyRunsSevenCommandsPerServiceInOrder) {
    onQueue([&] { m_monitor.apply(kHost, kPort); });

    const QList<QStringList> log = m_tool.log();
    // One listing and 2 services times 7 commands make 15.
    ASSERT_EQ(log.size(), 15);
    EXPECT_EQ(log[0], (QStringList{m_tool.toolPath(), "-listallnetworkservices"}));
    EXPECT_EQ(log[1], (QStringList{m_tool.toolPath(), "-setwebproxy", "Wi-Fi", "127.0.0.1", "7890"}));
    // Each bypass domain is an argument of its own: tool path, verb, service name and 16 domains
    // make 19. Entries 7 and 14 are the last commands of the two services.
    EXPECT_EQ(log[7].size(), 19);
    EXPECT_EQ(log[14].size(), 19);
    EXPECT_EQ(m_tool.commandLines().mid(1), expectedApply("Wi-Fi", "7890") + expectedApply("USB LAN", "7890"));

    const NetworksetupState state = m_tool.state();
    for (const NetworkService& service : state.services) {
        const ProxySetting ours{true, kHost, kPort};
        EXPECT_EQ(service.web, ours);
        EXPECT_EQ(service.secureWeb, ours);
        EXPECT_EQ(service.socks, ours);
        EXPECT_EQ(toStringList(service.bypassDomains), ProxyMonitor::bypassDomains());
    }
    // Applying is not watching: that is the caller's decision.
    EXPECT_FALSE(m_monitor.state().isWatching());
    EXPECT_FALSE(m_monitor.isPolling());
}

TEST_F(ProxyMonitorTest, ApplyStopsAtTheFirstFailingCommandWithItsCommandLineAndOutput) {
    NetworksetupFault fault;
    fault.verb = "-setsocksfirewallproxy";
    fault.service = "USB LAN";
    fault.exitStatus = 14;
    fault.output = "boom";
    m_tool.addFault(fault);

    try {
        onQueue([&] { m_monitor.apply(kHost, kPort); });
        FAIL() << "apply did not fail";
    } catch (const ProxyMonitorError& error) {
        EXPECT_EQ(error.domain(), "ProxyMonitor");
        EXPECT_EQ(error.code(), 14);
        EXPECT_EQ(error.localizedDescription(),
                  m_tool.toolPath() + " -setsocksfirewallproxy USB LAN 127.0.0.1 7890 failed: boom");
    }
    // All seven commands of Wi-Fi, then three for USB LAN: the failing third one is logged as
    // well, and nothing runs after it.
    EXPECT_EQ(m_tool.commandLines().mid(1),
              expectedApply("Wi-Fi", "7890") + expectedApply("USB LAN", "7890").mid(0, 3));
    const NetworksetupState state = m_tool.state();
    // A failed apply does not roll back; the service finished before the failure keeps our proxy
    // and bypass list. Undoing that is left to a later clear.
    EXPECT_EQ(state.service("Wi-Fi")->socks, (ProxySetting{true, kHost, kPort}));
    EXPECT_EQ(toStringList(state.service("Wi-Fi")->bypassDomains), ProxyMonitor::bypassDomains());
}

TEST_F(ProxyMonitorTest, ApplyWithoutActiveServicesFailsAfterTheListingAlone) {
    // Both services exist but are disabled, so apply finds nothing to set and fails with its own
    // code 1 before any change.
    m_tool.setServices({StandInTool::service("Wi-Fi", false), StandInTool::service("USB LAN", false)});
    try {
        onQueue([&] { m_monitor.apply(kHost, kPort); });
        FAIL() << "apply did not fail";
    } catch (const ProxyMonitorError& error) {
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.localizedDescription(), "no active network services");
    }
    EXPECT_EQ(m_tool.commandLines(), QStringList{"-listallnetworkservices"});
}

TEST_F(ProxyMonitorTest, AFailingListingCountsAsNoServicesEverywhere) {
    NetworksetupFault fault;
    fault.verb = "-listallnetworkservices";
    fault.exitStatus = 3;
    m_tool.addFault(fault);

    EXPECT_TRUE(m_monitor.activeServices().isEmpty());
    // Only apply turns a failed listing into an error. The other three calls act as if there were
    // no services: an empty list, an empty reading and a clear that changes nothing.
    EXPECT_THROW(onQueue([&] { m_monitor.apply(kHost, kPort); }), ProxyMonitorError);
    EXPECT_EQ(m_monitor.currentProxy(), SecureWebProxyReading());
    onQueue([&] { m_monitor.clearProxies(); });
    // One listing from each of the four calls above, and no other command.
    EXPECT_EQ(m_tool.commandLines(), QStringList(4, "-listallnetworkservices"));
}

TEST_F(ProxyMonitorTest, ClearProxiesSwitchesOffOnlyTheThreeProxies) {
    onQueue([&] { m_monitor.apply(kHost, kPort); });
    m_tool.clearLog();
    onQueue([&] { m_monitor.clearProxies(); });

    EXPECT_EQ(m_tool.commandLines().mid(1), expectedClear("Wi-Fi") + expectedClear("USB LAN"));
    const NetworkService wifi = *m_tool.state().service("Wi-Fi");
    // Address and port stay in the settings with the switch off, so a later reader must look at
    // the switch and not only at the server.
    EXPECT_EQ(wifi.secureWeb, (ProxySetting{false, kHost, kPort}));
    EXPECT_EQ(toStringList(wifi.bypassDomains), ProxyMonitor::bypassDomains());
}

TEST_F(ProxyMonitorTest, ClearProxiesGoesOnPastFailingCommands) {
    NetworksetupFault fault;
    fault.verb = "-setwebproxystate";
    fault.exitStatus = 9;
    m_tool.addFault(fault);
    onQueue([&] { m_monitor.clearProxies(); });
    // One listing and 2 services times 3 switches make 7; giving up at the failing switch would
    // leave fewer.
    EXPECT_EQ(m_tool.commandLines().size(), 7);
}

TEST(ProxyMonitorParse, SecureWebProxyReadings) {
    struct Case {
        const char* output;
        std::optional<QString> host;
        qint64 port;
    };
    // A reading has a host only when the proxy is on, the server is not empty and the port is a
    // number above 0; otherwise the port is 0 too, even if its line was readable. A leading plus
    // is accepted, so "+7890" gives 7890, while twenty nines do not fit 64 bits and count as no
    // port.
    const Case cases[] = {
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 0\n", "127.0.0.1", 7890},
        {"Enabled: No\nServer: 127.0.0.1\nPort: 7890\n", std::nullopt, 0},
        {"Enabled: Yes\nServer:\nPort: 7890\n", std::nullopt, 0},
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: 0\n", std::nullopt, 0},
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: 7x\n", std::nullopt, 0},
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: +7890\n", "127.0.0.1", 7890},
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: -7890\n", std::nullopt, 0},
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: 99999999999999999999\n", std::nullopt, 0},
        {"Enabled: Yes\nServer: \t127.0.0.1  \nPort: \t7890 \n", "127.0.0.1", 7890},
        // Lines are tested untrimmed; a label later in a line means nothing.
        {"Enabled: Yes\n Server: 127.0.0.1\nPort: 7890\n", std::nullopt, 0},
        {"Enabled: Yes\nServer: 127.0.0.1\nProxy Port: 7890\n", std::nullopt, 0},
        // A carriage return is not trimmed, so the port does not read.
        {"Enabled: Yes\r\nServer: 127.0.0.1\r\nPort: 7890\r\n", std::nullopt, 0},
        // Later lines win.
        {"Enabled: No\nEnabled: Yes\nServer: a\nServer: b\nPort: 1\nPort: 2\n", "b", 2},
        {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const SecureWebProxyReading reading = ProxyMonitor::parseSecureWebProxy(QString::fromUtf8(c.output));
        EXPECT_EQ(reading.host, c.host) << c.output;
        EXPECT_EQ(reading.port, c.port) << c.output;
    }
}

TEST_F(ProxyMonitorTest, RunNetworksetupPassesArgumentsUnchangedAndMergesBothStreams) {
    // The list starts with the program itself, so printf can take the tool's place. It prints each
    // argument followed by a bar; a shell in between would split "a b", run $(id) and expand the
    // asterisk.
    EXPECT_EQ(m_monitor.runNetworksetup({"/usr/bin/printf", "%s|", "a b", "$(id)", "*"}), "a b|$(id)|*|");
    try {
        m_monitor.runNetworksetup({"/bin/sh", "-c", "printf 'out\\n'; printf 'err' >&2; exit 3"});
        FAIL() << "no error for exit status 3";
    } catch (const ProxyMonitorError& error) {
        EXPECT_EQ(error.code(), 3);
        // The message joins the arguments with single spaces and adds no quotes, so it is for
        // reading and cannot be split back into arguments.
        EXPECT_EQ(error.localizedDescription(),
                  "/bin/sh -c printf 'out\\n'; printf 'err' >&2; exit 3 failed: out\nerr");
    }
}

TEST_F(ProxyMonitorTest, OutputThatIsNotUtf8CountsAsEmpty) {
    // printf turns the octal escapes into bytes: \303\251 is c3 a9, a valid two-byte character.
    // \377 is ff, which UTF-8 never contains, and it costs the whole output, the leading "ok"
    // included.
    EXPECT_EQ(m_monitor.runNetworksetup({"/usr/bin/printf", "ok\\303\\251"}), QString::fromUtf8("ok\xc3\xa9"));
    EXPECT_EQ(m_monitor.runNetworksetup({"/usr/bin/printf", "ok\\377"}), "");
    // A sequence cut off at the end is not valid either.
    EXPECT_EQ(m_monitor.runNetworksetup({"/usr/bin/printf", "ok\\303"}), "");
}

TEST_F(ProxyMonitorTest, AToolThatCannotStartRaisesTheSystemError) {
    try {
        m_monitor.runNetworksetup({m_dir.path() + "/missing-tool", "-listallnetworkservices"});
        FAIL() << "no error for a missing tool";
    } catch (const ProxyMonitorError& error) {
        // The domain tells what the code means: an errno value here, but under "ProxyMonitor" the
        // tool's exit status or the monitor's own 1.
        EXPECT_EQ(error.domain(), "POSIX");
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.localizedDescription(), "No such file or directory");
    }
}

TEST_F(ProxyMonitorTest, CurrentProxyLooksAtTheFirstActiveServiceOnly) {
    // USB LAN holds a proxy, but Wi-Fi is listed first and has none, so the reading stays empty.
    m_tool.changeSecureWebProxy("USB LAN", kHost, kPort);
    EXPECT_EQ(m_monitor.currentProxy(), SecureWebProxyReading());
    m_tool.changeSecureWebProxy("Wi-Fi", "10.9.9.9", 3128);
    EXPECT_EQ(m_monitor.currentProxy(), (SecureWebProxyReading{"10.9.9.9", 3128}));
}

TEST_F(ProxyMonitorTest, StopAndClearAndResetWhileIdleRunNothing) {
    onQueue([&] { m_monitor.stopAndClear(); });
    onQueue([&] { m_monitor.reset(); });
    // Not even the listing runs. clearProxies differs: it lists the services whether or not
    // anything was applied.
    EXPECT_TRUE(m_tool.log().isEmpty());
}

TEST_F(ProxyMonitorTest, ResetAndStopAndClearWhileWatchingSwitchTheProxiesOff) {
    for (const bool useReset : {true, false}) {
        // Each pass needs a new watch, since the reset or clear of the pass before has ended it.
        watch(kHost, kPort);
        onQueue([&] { useReset ? m_monitor.reset() : m_monitor.stopAndClear(); });
        EXPECT_EQ(m_tool.changeCommandLines(), expectedClear("Wi-Fi") + expectedClear("USB LAN"));
        EXPECT_FALSE(m_monitor.state().isWatching());
        EXPECT_FALSE(m_monitor.isPolling());
        EXPECT_FALSE(m_tool.state().service("USB LAN")->secureWeb.enabled);
    }
}

TEST_F(ProxyMonitorTest, OneIntactServiceIsEnoughAndAllChangedIsReportedOnce) {
    watch(kHost, kPort);
    m_tool.changeSecureWebProxy("Wi-Fi", "10.9.9.9", 3128);
    // Four reads after the change give the poll time to see it; without the wait, a count of 0
    // would prove nothing.
    ASSERT_TRUE(waitForPolls(4));
    EXPECT_EQ(m_tamperReports.load(), 0);
    EXPECT_TRUE(onQueue([&] { return m_monitor.state(); }).isWatching());

    // A switched-off proxy counts as changed even though its host and port are still ours. With it
    // the last intact service is gone, and the verdict falls.
    m_tool.update([](NetworksetupState& state) { state.service("USB LAN")->secureWeb.enabled = false; });
    ASSERT_TRUE(waitForTamperReports(1));
    EXPECT_FALSE(onQueue([&] { return m_monitor.state(); }).isWatching());
    EXPECT_FALSE(onQueue([&] { return m_monitor.isPolling(); }));

    // The settings stay as they were found, and nothing polls any more.
    m_tool.clearLog();
    m_tool.changeSecureWebProxy("USB LAN", "10.8.8.8", 8080);
    // 300 ms are six poll intervals, so a poll still running would show up in the log.
    EXPECT_FALSE(waitForPolls(1, 300ms));
    EXPECT_EQ(m_tamperReports.load(), 1);
    EXPECT_EQ(m_tool.state().service("Wi-Fi")->secureWeb, (ProxySetting{true, "10.9.9.9", 3128}));
}

TEST_F(ProxyMonitorTest, NoActiveServiceIsNotTamperingButAServiceBackWithoutTheProxyIs) {
    watch(kHost, kPort);
    m_tool.update([](NetworksetupState& state) {
        for (NetworkService& service : state.services) service.enabled = false;
    });
    // Counts all log entries, not just listings. Nothing but the poll runs the tool here, so the
    // growing log shows that it goes on while no service is active.
    const auto listings = [](const NetworksetupState& state) { return state.log.size(); };
    ASSERT_TRUE(m_tool.waitUntil([&](const NetworksetupState& state) { return listings(state) >= 4; }));
    EXPECT_EQ(m_tamperReports.load(), 0);

    // Wi-Fi comes back with its secure-web proxy off while USB LAN stays disabled. The only active
    // service is then without our proxy, and that is enough for a report.
    m_tool.update([](NetworksetupState& state) {
        state.services[0].enabled = true;
        state.services[0].secureWeb.enabled = false;
    });
    EXPECT_TRUE(waitForTamperReports(1));
}

TEST_F(ProxyMonitorTest, AVerdictForAReplacedWatchIsDropped) {
    watch(kHost, kPort);
    // The queue is held by a task that replaces the watch once the poll has
    // seen every service pointing elsewhere; the poll's verdicts queue up
    // behind it and belong to the old watch.
    std::promise<void> pollsSeen;
    std::promise<void> replaced;
    std::future<void> seen = pollsSeen.get_future();
    m_queue.post([&] {
        seen.wait();
        // Port 7891 replaces 7890 on both services and overwrites the foreign settings too. The
        // new watch thus finds its own proxy intact, and only an outdated verdict could still
        // raise a report.
        m_monitor.apply(kHost, kPort + 1);
        m_monitor.setState(InternalState::watching(kHost, kPort + 1));
        m_monitor.startWatching();
        replaced.set_value();
    });
    m_tool.changeSecureWebProxy("Wi-Fi", "10.9.9.9", 3128);
    m_tool.changeSecureWebProxy("USB LAN", "10.9.9.9", 3128);
    // The queue is blocked until set_value, so onQueue must not be used before it. waitForPolls
    // looks only at the tool's state, and the poll's reads go on without the queue.
    ASSERT_TRUE(waitForPolls(4));
    pollsSeen.set_value();
    replaced.get_future().wait();

    // Further reads give the waiting verdicts their turn on the queue and show that the new watch
    // polls.
    ASSERT_TRUE(waitForPolls(4));
    EXPECT_EQ(m_tamperReports.load(), 0);
    EXPECT_EQ(onQueue([&] { return m_monitor.state(); }), InternalState::watching(kHost, kPort + 1));
}

TEST_F(ProxyMonitorTest, AFailedApplyThatChangedSettingsIsStillClearedLater) {
    NetworksetupFault fault;
    fault.verb = "-setsocksfirewallproxy";
    fault.service = "USB LAN";
    fault.exitStatus = 14;
    m_tool.addFault(fault);
    EXPECT_THROW(onQueue([&] { m_monitor.apply(kHost, kPort); }), ProxyMonitorError);
    EXPECT_FALSE(m_monitor.state().isWatching());
    m_tool.clearLog();

    onQueue([&] { m_monitor.stopAndClear(); });
    // USB LAN is cleared as well, although its apply broke off at the third command: the two
    // before it had already changed settings there.
    EXPECT_EQ(m_tool.commandLines().mid(1), expectedClear("Wi-Fi") + expectedClear("USB LAN"));
    for (const NetworkService& service : m_tool.state().services) {
        EXPECT_FALSE(service.web.enabled);
        EXPECT_FALSE(service.secureWeb.enabled);
    }
    // Cleared once; the next clear has nothing left to do.
    m_tool.clearLog();
    onQueue([&] { m_monitor.reset(); });
    EXPECT_TRUE(m_tool.log().isEmpty());
}

TEST_F(ProxyMonitorTest, AFailedApplyThatChangedNothingLeavesNothingToClear) {
    NetworksetupFault fault;
    // This is the first command apply runs after the listing, so its failure comes before any
    // setting has changed, unlike in the test above.
    fault.verb = "-setwebproxy";
    fault.exitStatus = 2;
    m_tool.addFault(fault);
    EXPECT_THROW(onQueue([&] { m_monitor.apply(kHost, kPort); }), ProxyMonitorError);
    m_tool.clearLog();
    onQueue([&] { m_monitor.reset(); });
    EXPECT_TRUE(m_tool.log().isEmpty());
}

TEST_F(ProxyMonitorTest, AfterTamperingAClearLeavesOtherProgramsProxiesAlone) {
    watch(kHost, kPort);
    // Another program takes the secure-web proxy of both services and the
    // SOCKS proxy of one; the rest still points at us.
    m_tool.update([](NetworksetupState& state) {
        for (NetworkService& service : state.services) service.secureWeb = ProxySetting{true, "10.9.9.9", 3128};
        state.service("USB LAN")->socks = ProxySetting{true, "10.9.9.9", 1080};
    });
    ASSERT_TRUE(waitForTamperReports(1));

    // After tampering the clear decides for each proxy, not for each service: Wi-Fi loses web and
    // SOCKS, USB LAN only web, because the others now point at 10.9.9.9.
    onQueue([&] { m_monitor.stopAndClear(); });
    const NetworksetupState state = m_tool.state();
    const NetworkService& wifi = *state.service("Wi-Fi");
    const NetworkService& usb = *state.service("USB LAN");
    EXPECT_FALSE(wifi.web.enabled);
    EXPECT_FALSE(wifi.socks.enabled);
    EXPECT_FALSE(usb.web.enabled);
    EXPECT_EQ(wifi.secureWeb, (ProxySetting{true, "10.9.9.9", 3128}));
    EXPECT_EQ(usb.secureWeb, (ProxySetting{true, "10.9.9.9", 3128}));
    EXPECT_EQ(usb.socks, (ProxySetting{true, "10.9.9.9", 1080}));

    // Only once: the clear after it runs nothing.
    m_tool.clearLog();
    onQueue([&] { m_monitor.reset(); });
    EXPECT_TRUE(m_tool.log().isEmpty());
}

TEST_F(ProxyMonitorTest, OnlyTheHelpersOwnProxiesOnAPortNobodyServesCountAsLeftOver) {
    const ProxySetting ours{true, kHost, kPort};
    std::vector<std::string> ourBypass;
    for (const QString& domain : ProxyMonitor::bypassDomains()) ourBypass.push_back(domain.toStdString());
    // What a run that died while no helper ran leaves on Wi-Fi.
    const auto earlierRun = [&](NetworkService& wifi) {
        wifi.web = wifi.secureWeb = wifi.socks = ours;
        wifi.bypassDomains = ourBypass;
    };
    struct Case {
        const char* label;
        std::optional<qint64> port;  // the client's port, when the client asks
        // Applied on top of what the earlier run left; empty when that state is used as it is.
        std::function<void(NetworkService&)> change;
        // What the replaced port probe answers for this case.
        bool served;
        bool turnedOff;
        bool bypassCleared;
    };
    const Case cases[] = {
        {"nothing serves the port", std::nullopt, {}, false, true, true},
        {"the same, asked with the client's port", kPort, {}, false, true, true},
        {"something serves the port", std::nullopt, {}, true, false, false},
        {"the client asks for another port", kPort + 1, {}, false, false, false},
        {"a bypass list the user changed, no port given", std::nullopt,
         [](NetworkService& wifi) { wifi.bypassDomains = {"intranet.example"}; }, false, false, false},
        {"a bypass list the user changed, the client's port", kPort,
         [](NetworkService& wifi) { wifi.bypassDomains = {"intranet.example"}; }, false, true, false},
        {"another host", std::nullopt,
         [](NetworkService& wifi) {
             wifi.web = wifi.secureWeb = wifi.socks = ProxySetting{true, "10.0.0.7", kPort};
         },
         false, false, false},
        {"another program holds the secure-web proxy", std::nullopt,
         [](NetworkService& wifi) {
             wifi.secureWeb = ProxySetting{true, "10.9.9.9", 3128};
         },
         false, true, false},
        {"all off already: only the bypass list is left", std::nullopt,
         [](NetworkService& wifi) { wifi.web.enabled = wifi.secureWeb.enabled = wifi.socks.enabled = false; }, false,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Sets the services anew, so that what one case leaves behind does not reach the next.
        m_tool.setServices({StandInTool::service("Wi-Fi"), StandInTool::service("USB LAN")});
        m_tool.update([&](NetworksetupState& state) {
            earlierRun(*state.service("Wi-Fi"));
            // Calling an empty std::function throws, and several cases have no change.
            if (c.change) c.change(*state.service("Wi-Fi"));
        });
        // Taken after the case's change, so "unchanged" below means the foreign or user-made
        // values too.
        const NetworkService before = *m_tool.state().service("Wi-Fi");
        int probes = 0;
        m_monitor.setPortProbe([&](const QString& host, qint64) {
            ++probes;
            EXPECT_EQ(host, kHost);
            return c.served;
        });

        const QList<LeftoverProxy> cleared = onQueue([&] { return m_monitor.clearLeftoverProxies(c.port); });

        const NetworkService wifi = *m_tool.state().service("Wi-Fi");
        if (c.turnedOff) {
            // The service is reported once, however many of its three proxies were switched off.
            EXPECT_EQ(cleared, (QList<LeftoverProxy>{{"Wi-Fi", kHost, kPort}}));
            EXPECT_FALSE(wifi.web.enabled);
            EXPECT_FALSE(wifi.socks.enabled);
            EXPECT_EQ(wifi.secureWeb.enabled, before.secureWeb.server != kHost) << "another program's stays";
        } else {
            EXPECT_TRUE(cleared.isEmpty());
            EXPECT_EQ(wifi.web, before.web);
            EXPECT_EQ(wifi.secureWeb, before.secureWeb);
            EXPECT_EQ(wifi.socks, before.socks);
        }
        EXPECT_EQ(wifi.bypassDomains.empty(), c.bypassCleared);
        // Three proxies share one port and still cost a single probe. Zero is fine too, as when
        // the client's port rules the service out first.
        EXPECT_LE(probes, 1) << "one probe per port";
        EXPECT_TRUE(m_tool.state().service("USB LAN")->bypassDomains.empty()) << "untouched";
    }
}

TEST_F(ProxyMonitorTest, TheWatchedProxyIsNeverALeftover) {
    watch(kHost, kPort);
    // With nobody serving the port, only the running watch keeps these settings from counting as
    // left over.
    m_monitor.setPortProbe([](const QString&, qint64) { return false; });
    EXPECT_TRUE(onQueue([&] { return m_monitor.clearLeftoverProxies(kPort); }).isEmpty());
    EXPECT_TRUE(m_tool.changeCommandLines().isEmpty());
    EXPECT_EQ(m_tool.state().service("Wi-Fi")->secureWeb, (ProxySetting{true, kHost, kPort}));
}

TEST(ProxyMonitorParse, BypassDomains) {
    EXPECT_EQ(ProxyMonitor::parseBypassDomains("localhost\n127.0.0.1\n *.local \n\n"),
              (QStringList{"localhost", "127.0.0.1", "*.local"}));
    // The tool's sentence for an empty list must not be taken for a domain.
    EXPECT_EQ(ProxyMonitor::parseBypassDomains("There aren't any bypass domains set on Wi-Fi.\n"), QStringList());
    EXPECT_EQ(ProxyMonitor::parseBypassDomains(""), QStringList());
}

TEST(ProxyMonitorProbe, ARefusedConnectIsNothingThereAndAListenerIsSomething) {
    QTcpServer listener;
    // Port 0 lets the system pick a free port, so the test does not collide with other programs.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    // No event loop runs and nothing accepts the connection; the system completes the connect for
    // a listening socket by itself.
    EXPECT_TRUE(ProxyMonitor::isPortServed(kHost, listener.serverPort()));
    // Read before close(), since a closed QTcpServer reports port 0.
    const quint16 port = listener.serverPort();
    listener.close();
    EXPECT_FALSE(ProxyMonitor::isPortServed(kHost, port));
}
