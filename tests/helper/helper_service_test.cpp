#include "helper_service.h"
#include "helper_info.h"
#include "helper_peer.h"
#include "helper_test_env.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace {

// Counts the reports. The counter is atomic because the test thread polls it while the service may
// be reporting from another thread.
class FakePeer : public HelperPeer {
public:
    void proxyTampered() override { ++reports; }
    std::atomic<int> reports{0};
};

// One reply of a set or clear request, copied out of the callback so that it can be checked after
// the call.
struct StatusResult {
    bool ok = false;
    std::optional<QString> error;
};

class HelperServiceTest : public ::testing::Test {
protected:
    // Wi-Fi comes first in the list, which is why it is the first service in the expected
    // commands, errors and current-proxy answers below.
    HelperServiceTest() { m_tool.setServices({StandInTool::service("Wi-Fi"), StandInTool::service("USB LAN")}); }

    // Blocks until the service has replied. The callback refers to the local promise, which lives
    // long enough because get() does not return before the value is set. Call it from the test
    // thread: a queue job that waited here for later queue work would never finish.
    StatusResult setProxy(const QString& host, qint64 port) {
        std::promise<StatusResult> result;
        m_service.setProxyWithHost(host, port, [&](bool ok, std::optional<QString> error) {
            result.set_value({ok, error});
        });
        return result.get_future().get();
    }

    StatusResult clearProxy() {
        std::promise<StatusResult> result;
        m_service.clearProxyWithReply([&](bool ok, std::optional<QString> error) { result.set_value({ok, error}); });
        return result.get_future().get();
    }

    // Reads the monitor's state from a queue job, so the answer reflects everything queued before
    // the call.
    bool isWatching() {
        std::promise<bool> watching;
        m_service.queue().post([&] { watching.set_value(m_service.monitor().state().isWatching()); });
        return watching.get_future().get();
    }

    // Runs after everything queued so far.
    void drainQueue() {
        // Waiting for an empty job is enough because the queue keeps its order: once this one
        // runs, the earlier ones are done.
        std::promise<void> done;
        m_service.queue().post([&] { done.set_value(); });
        done.get_future().wait();
    }

    // Writes straight into the tool's state, so nothing is added to its command log. The services
    // are changed by two separate updates, and a poll may fall between them and see just Wi-Fi
    // altered.
    void tamperEverything() {
        for (const char* service : {"Wi-Fi", "USB LAN"}) m_tool.changeSecureWebProxy(service, "10.9.9.9", 3128);
    }

    // Checks the condition before the clock, so even a limit of zero gives it one try. Tests also
    // use it the other way round: a false result after 300 ms means that nothing happened for
    // about six poll intervals of 50 ms, at the price of always waiting the full time.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() >= limit.count()) return false;
            QThread::msleep(5);
        }
        return true;
    }

    // The order of these members matters. The service needs the tool's path, and the tool needs
    // the folder; on destruction the service goes first, then the tool restores its environment
    // variable, and the folder is removed last.
    QTemporaryDir m_dir;
    StandInTool m_tool{m_dir.path()};
    HelperService m_service{m_tool.toolPath(), 50ms};
};

}  // namespace

TEST(HelperServiceVersion, IsTheShortVersionOfTheEmbeddedPropertyList) {
    EXPECT_EQ(HelperService::helperVersion(), QStringLiteral(VESK_VERSION));
    const QByteArray& plist = HelperInfo::embedded();
    const std::pair<const char*, const char*> identity[] = {
        {"CFBundleIdentifier", "com.veskvpn.veskvpn.helper"},
        {"CFBundleExecutable", "com.veskvpn.veskvpn.helper"},
        {"CFBundleName", "com.veskvpn.veskvpn.helper"},
        {"CFBundlePackageType", "XPC!"},
        {"CFBundleShortVersionString", VESK_VERSION},
        {"CFBundleDevelopmentRegion", "en"},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"LSMinimumSystemVersion", "13.5"},
    };
    for (const auto& [key, value] : identity) EXPECT_EQ(HelperInfo::stringValue(plist, key), value) << key;
    // These two values are not strings, so stringValue cannot return them and the raw text is
    // searched. The match includes newlines and tabs, so a change in the list's layout also fails
    // here.
    EXPECT_TRUE(plist.contains("<key>LSBackgroundOnly</key>\n\t<true/>"));
    EXPECT_TRUE(plist.contains("<array>\n\t\t<string>MacOSX</string>\n\t</array>"));
    // Any whole number will do as the bundle version. A missing key becomes an empty string, which
    // toLongLong rejects, so it fails the same check.
    bool isNumber = false;
    HelperInfo::stringValue(plist, "CFBundleVersion").value_or("").toLongLong(&isNumber);
    EXPECT_TRUE(isNumber);
}

TEST(HelperServiceVersion, AMissingListKeyOrTextValueGivesNone) {
    const auto list = [](const QByteArray& entries) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + entries + "</dict></plist>";
    };
    const QString key = "CFBundleShortVersionString";
    EXPECT_EQ(HelperInfo::stringValue(list("<key>CFBundleShortVersionString</key><string>5.2.1</string>"), key),
              "5.2.1");
    // Another key's value, even a nested one, is passed over.
    EXPECT_EQ(HelperInfo::stringValue(list("<key>A</key><array><string>x</string></array>"
                                           "<key>CFBundleShortVersionString</key><string>5.2.1</string>"),
                                      key),
              "5.2.1");
    // In turn: no document, no XML, an empty dictionary, a different key, and the right key with a
    // number or a boolean instead of text.
    for (const QByteArray& plist :
         {QByteArray(), QByteArray("not xml"), list(""), list("<key>CFBundleVersion</key><string>10521</string>"),
          list("<key>CFBundleShortVersionString</key><integer>5</integer>"),
          list("<key>CFBundleShortVersionString</key><true/>")})
        EXPECT_FALSE(HelperInfo::stringValue(plist, key)) << plist.toStdString();
}

TEST(HelperServiceTarget, AcceptsOnlyHostNamesAddressesAndRealPorts) {
    struct Case {
        QString host;
        qint64 port;
        bool valid;
    };
    // The limits are tested from both sides: 253 characters pass and 254 do not, ports 1 and 65535
    // pass and 0 and 65536 do not. A dash is fine inside a name but not at its start, and an IPv6
    // address is accepted bare but not in brackets. Ports are 64-bit, so 65536 arrives as itself
    // and is not wrapped to 0.
    const Case cases[] = {
        {"127.0.0.1", 7890, true},
        {"::1", 1, true},
        {"fe80::1", 65535, true},
        {"proxy.example-host.net", 8080, true},
        {QString(253, 'a'), 80, true},
        {QString(254, 'a'), 80, false},
        {"127.0.0.1", 0, false},
        {"127.0.0.1", 65536, false},
        {"127.0.0.1", -1, false},
        {"", 80, false},
        {"-rf", 80, false},
        {"host name", 80, false},
        {"host;id", 80, false},
        {"h\nost", 80, false},
        {"[::1]", 80, false},
        {"user@host", 80, false},
        {QString::fromUtf8("h\xc3\xa9te"), 80, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelperService::isValidProxyTarget(c.host, c.port), c.valid) << c.host.toStdString() << ":" << c.port;
}

TEST_F(HelperServiceTest, PingAndVersionAnswerAtOnceWhileTheQueueIsBusy) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holds the queue until the promise is fulfilled. The job keeps its own copy of the shared
    // future, so it does not refer to a local of the test.
    m_service.queue().post([released] { released.wait(); });
    QString pinged;
    m_service.pingWithReply([&](QString version) { pinged = version; });
    QString version;
    qint64 protocol = 0;
    m_service.getVersionWithReply([&](QString text, qint64 number) {
        version = text;
        protocol = number;
    });
    // The variables are read without waiting, so they are filled only if both replies came within
    // the calls themselves. A reply sent through the blocked queue would leave them empty.
    EXPECT_EQ(pinged, HelperService::helperVersion());
    EXPECT_EQ(version, HelperService::helperVersion());
    EXPECT_EQ(protocol, 1);
    // Must be reached whatever the checks above say, or the queue job would wait for ever; that is
    // why they are EXPECT and not ASSERT.
    release.set_value();
}

TEST_F(HelperServiceTest, AnInvalidTargetIsRefusedWithoutRunningTheTool) {
    for (const auto& [host, port] : {std::pair<QString, qint64>{"-x", 80}, {"127.0.0.1", 0}, {"a b", 80}}) {
        const StatusResult result = setProxy(host, port);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "invalid host or port");
    }
    // The fixture wrote its services directly into the state, so a single command here could come
    // only from the refused requests.
    EXPECT_TRUE(m_tool.log().isEmpty());
}

TEST_F(HelperServiceTest, ASuccessfulSetWatchesAndAFailedOneLeavesTheWatchAsItWas) {
    EXPECT_TRUE(setProxy("127.0.0.1", 7890).ok);
    NetworksetupFault fault;
    fault.verb = "-setwebproxy";
    fault.exitStatus = 5;
    fault.output = "nope";
    // Added after the first set, so that one succeeds and the second fails at this verb for Wi-Fi.
    // The expected error is made of the full command and the tool's output; exit status 5 does not
    // appear in it.
    m_tool.addFault(fault);
    const StatusResult failed = setProxy("127.0.0.1", 7891);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, m_tool.toolPath() + " -setwebproxy Wi-Fi 127.0.0.1 7891 failed: nope");

    std::promise<InternalState> state;
    m_service.queue().post([&] { state.set_value(m_service.monitor().state()); });
    // The watch still has port 7890; the failed request for 7891 neither replaced nor ended it.
    EXPECT_EQ(state.get_future().get(), InternalState::watching("127.0.0.1", 7890));
}

TEST_F(HelperServiceTest, TheSecondSetsHostAndPortAreTheOnesWatched) {
    auto peer = std::make_shared<FakePeer>();
    m_service.connectionAdmitted(peer);
    ASSERT_TRUE(setProxy("127.0.0.1", 7890).ok);
    ASSERT_TRUE(setProxy("127.0.0.1", 7891).ok);
    // The first watch's values would count as intact; the second's do not.
    for (const char* service : {"Wi-Fi", "USB LAN"}) m_tool.changeSecureWebProxy(service, "127.0.0.1", 7890);
    EXPECT_TRUE(waitFor([&] { return peer->reports.load() == 1; }));
}

TEST_F(HelperServiceTest, ClearAlwaysSucceedsAndRunsNothingWhenNothingWasSet) {
    const StatusResult result = clearProxy();
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(m_tool.log().isEmpty());

    std::promise<bool> restarted;
    m_service.prepareForRestartWithReply([&](bool ok) { restarted.set_value(ok); });
    EXPECT_TRUE(restarted.get_future().get());
    EXPECT_TRUE(m_tool.log().isEmpty());
}

TEST_F(HelperServiceTest, CurrentProxyIsTheFirstActiveServicesSecureWebProxy) {
    // The proxy is on the second service. The expected answer is therefore no host and port 0: the
    // first service decides, and the search does not go on to one that has a proxy.
    m_tool.changeSecureWebProxy("USB LAN", "127.0.0.1", 7890);
    std::promise<std::pair<std::optional<QString>, qint64>> current;
    m_service.currentProxyWithReply([&](std::optional<QString> host, qint64 port) { current.set_value({host, port}); });
    EXPECT_EQ(current.get_future().get(), (std::pair<std::optional<QString>, qint64>{std::nullopt, 0}));
}

TEST_F(HelperServiceTest, RequestsRunInTheOrderTheyArrived) {
    NetworksetupFault slow;
    slow.verb = "-setproxybypassdomains";
    // Holds up the set by 200 ms, time enough for the clear to overtake it if the two ran side by
    // side.
    slow.delayMs = 200;
    m_tool.addFault(slow);
    std::mutex mutex;
    QStringList order;
    std::promise<void> done;
    m_service.setProxyWithHost("127.0.0.1", 7890, [&](bool, std::optional<QString>) {
        std::lock_guard lock(mutex);
        order << "set";
    });
    m_service.clearProxyWithReply([&](bool, std::optional<QString>) {
        std::lock_guard lock(mutex);
        order << "clear";
        // Only the clear ends the wait, so a set that had not replied by then would be missing
        // from the list.
        done.set_value();
    });
    done.get_future().wait();
    EXPECT_EQ(order, (QStringList{"set", "clear"}));
    EXPECT_FALSE(m_tool.state().service("Wi-Fi")->web.enabled);
}

TEST_F(HelperServiceTest, TheNewestAdmittedConnectionGetsTheTamperReport) {
    auto first = std::make_shared<FakePeer>();
    auto second = std::make_shared<FakePeer>();
    m_service.connectionAdmitted(first);
    // Admitting a second connection makes it the receiver of reports although the first was never
    // invalidated.
    m_service.connectionAdmitted(second);
    ASSERT_TRUE(setProxy("127.0.0.1", 7890).ok);
    tamperEverything();
    ASSERT_TRUE(waitFor([&] { return second->reports.load() == 1; }));
    EXPECT_EQ(first->reports.load(), 0);
    // The watch is over: a further change is not reported again.
    m_tool.changeSecureWebProxy("Wi-Fi", "10.8.8.8", 8080);
    drainQueue();
    EXPECT_FALSE(waitFor([&] { return second->reports.load() > 1; }, 300ms));
}

TEST_F(HelperServiceTest, LosingAnOlderConnectionClearsTheProxyAndKeepsTheActiveOne) {
    auto older = std::make_shared<FakePeer>();
    auto active = std::make_shared<FakePeer>();
    m_service.connectionAdmitted(older);
    m_service.connectionAdmitted(active);
    ASSERT_TRUE(setProxy("127.0.0.1", 7890).ok);
    // Drops the commands of the set, so that the list checked below holds just those of the clear.
    m_tool.clearLog();

    m_service.connectionInvalidated(older);
    // The clear that follows a lost connection goes through the queue, so its commands are
    // complete once the queue is drained.
    drainQueue();
    EXPECT_EQ(m_tool.changeCommandLines(),
              (QStringList{"-setwebproxystate Wi-Fi off", "-setsecurewebproxystate Wi-Fi off",
                           "-setsocksfirewallproxystate Wi-Fi off", "-setwebproxystate USB LAN off",
                           "-setsecurewebproxystate USB LAN off", "-setsocksfirewallproxystate USB LAN off"}));
    EXPECT_EQ(m_service.activeConnection(), active);

    // No watch is left to report on ...
    tamperEverything();
    EXPECT_FALSE(waitFor([&] { return active->reports.load() > 0; }, 300ms));
    // ... until the active connection sets the proxy again.
    ASSERT_TRUE(setProxy("127.0.0.1", 7890).ok);
    tamperEverything();
    EXPECT_TRUE(waitFor([&] { return active->reports.load() == 1; }));
}

TEST_F(HelperServiceTest, WithoutAnActiveConnectionAReportIsDroppedNotKept) {
    auto peer = std::make_shared<FakePeer>();
    m_service.connectionAdmitted(peer);
    m_service.connectionInvalidated(peer);
    ASSERT_TRUE(setProxy("127.0.0.1", 7890).ok);
    tamperEverything();
    // The poll finds the change and ends the watch, with nobody to tell.
    ASSERT_TRUE(waitFor([&] { return !isWatching(); }));
    auto later = std::make_shared<FakePeer>();
    m_service.connectionAdmitted(later);
    // Gives a report kept back for the next connection the chance to arrive before the counters
    // are checked.
    drainQueue();
    EXPECT_EQ(m_service.activeConnection(), later);
    EXPECT_EQ(later->reports.load(), 0);
    EXPECT_EQ(peer->reports.load(), 0);
}
