/*
 * Checks how the service finds out which of IPv4 and IPv6 is reachable, using real connections to
 * loopback listeners that each test opens or closes per family. A test sets the reachability, runs
 * probe() and compares the published stack with the connections the listeners accepted. The wait
 * after a connectivity change runs on fake time, so tests advance the clock to start such a probe
 * and then pump real events until it ends. The last tests send platform notifications through a
 * fake connectivity source and check the text form of each stack.
 */
#include "nodes_test_support.h"

#include "support/fake_connectivity.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class NetworkStackServiceTest : public ::testing::Test {
protected:
    // Connections arrive on the listeners a little after the probe saw them connect.
    void settle() { pumpFor(std::chrono::milliseconds(50)); }

    // Order matters here: service reads listeners.settings() while it is built, so the listeners
    // come before it and outlive it.
    ScopedFakeTime time;
    StackListeners listeners;
    NetworkStackService service{listeners.settings()};
};

}  // namespace

// The listeners' port stays theirs while a family is unreachable: the system
// gives it to no other socket between two listeners (as it would give a free
// port to another test's server or connection in a parallel run), so making
// the family reachable again never fails.
TEST_F(NetworkStackServiceTest, TheProbePortStaysReservedWhileNoListenerIsOpen) {
    listeners.setReachable(true, true);
    listeners.setReachable(false, false);
    for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
        QTcpSocket stranger;
        // DontShareAddress asks for the address alone, so the bind fails as long as another socket
        // holds the port.
        EXPECT_FALSE(stranger.bind(QHostAddress(QString::fromLatin1(address)), listeners.port(),
                                   QAbstractSocket::DontShareAddress))
            << address;
    }
    EXPECT_EQ(runTask(service.probe()), NetworkStack::v4Only);
    EXPECT_FALSE(service.reachable()) << "a reserved port refuses connections";
    EXPECT_NO_THROW(listeners.setReachable(true, true));
    EXPECT_EQ(runTask(service.probe()), NetworkStack::dual);
}

TEST_F(NetworkStackServiceTest, OnlyIpv4ReachableRetriesIpv6OnceAndPublishesV4Only) {
    listeners.setReachable(true, false);
    SignalCount stacks(&service, &NetworkStackService::stackChanged);
    EXPECT_EQ(runTask(service.probe()), NetworkStack::v4Only);
    // The probe ends when its own side is connected, so without this pump the accept count could
    // still be too low.
    settle();
    EXPECT_EQ(service.stack(), NetworkStack::v4Only);
    EXPECT_TRUE(service.reachable());
    EXPECT_EQ(listeners.acceptedV4(), 1) << "the second round does not probe IPv4 again";
    EXPECT_EQ(stacks.count(), 1);
    // An exact comparison works only because both sides read the fake clock.
    EXPECT_EQ(service.lastProbeAt(), time->now());
    EXPECT_FALSE(service.probing());
}

TEST_F(NetworkStackServiceTest, NothingReachableAfterTwoRoundsIsV4OnlyAndUnreachable) {
    listeners.setReachable(false, false);
    EXPECT_EQ(runTask(service.probe()), NetworkStack::v4Only);
    EXPECT_EQ(service.stack(), NetworkStack::v4Only) << "it never returns to unknown";
    // The stack alone can't tell this case from IPv4 being reachable, as both give v4Only;
    // reachable() makes the difference.
    EXPECT_FALSE(service.reachable());
}

TEST_F(NetworkStackServiceTest, BothFamiliesInTheFirstRoundGiveDual) {
    listeners.setReachable(true, true);
    EXPECT_EQ(runTask(service.probe()), NetworkStack::dual);
    settle();
    EXPECT_EQ(listeners.acceptedV4(), 1);
    EXPECT_EQ(listeners.acceptedV6(), 1) << "no second round";
    EXPECT_TRUE(service.reachable());
}

TEST_F(NetworkStackServiceTest, ConcurrentProbesShareOneSetOfConnections) {
    listeners.setReachable(true, true);
    SignalCount probing(&service, &NetworkStackService::probingChanged);
    // All three start before events are pumped, so the second and third find the first still
    // running and join it.
    TaskProbe<NetworkStack> first(service.probe());
    TaskProbe<NetworkStack> second(service.probe());
    TaskProbe<NetworkStack> third(service.probe());
    EXPECT_TRUE(service.probing());
    third.waitUntilDone();
    first.waitUntilDone();
    second.waitUntilDone();
    settle();
    EXPECT_EQ(first.result(), NetworkStack::dual);
    EXPECT_EQ(second.result(), NetworkStack::dual);
    EXPECT_EQ(third.result(), NetworkStack::dual);
    EXPECT_EQ(listeners.acceptedV4(), 1);
    EXPECT_EQ(listeners.acceptedV6(), 1);
    EXPECT_EQ(probing.count(), 2) << "on once, off once";

    // Reachability changes after the shared probe has ended, so a result kept from it would still
    // read dual here.
    listeners.setReachable(false, true);
    EXPECT_EQ(runTask(service.probe()), NetworkStack::v6Only) << "a probe after the shared one runs anew";
}

TEST_F(NetworkStackServiceTest, AFamilyAnswersAtItsFirstTargetThatConnects) {
    listeners.setReachable(true, false);
    NetworkStackService::Settings settings = listeners.settings();
    // A refused target before the one that accepts.
    settings.v4Targets = {QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.1")};
    // Both of these refuse, so the family fails after its last target; an empty target list gives
    // false too.
    settings.v6Targets = {QStringLiteral("127.0.0.4"), QStringLiteral("127.0.0.5")};
    NetworkStackService mixed(settings);
    EXPECT_TRUE(runTask(mixed.probeFamily(QStringLiteral("v4"), settings.v4Targets)));
    EXPECT_FALSE(runTask(mixed.probeFamily(QStringLiteral("v6"), settings.v6Targets)));
    EXPECT_FALSE(runTask(mixed.probeFamily(QStringLiteral("v6"), {})));
}

TEST_F(NetworkStackServiceTest, ABurstOfConnectivityChangesProbesOnce800MsAfterTheLast) {
    listeners.setReachable(true, true);
    SignalCount probing(&service, &NetworkStackService::probingChanged);
    // The five notifications come at 0, 100, 200, 300 and 400 ms and the loop leaves the clock at
    // 500. Another 699 ms makes 1199, which is 799 ms after the last one, so the next millisecond
    // starts the probe.
    for (int i = 0; i < 5; ++i) {
        service.onConnectivityChanged();
        time->advance(100ms);
    }
    time->advance(699ms);
    EXPECT_EQ(probing.count(), 0);
    time->advance(1ms);
    EXPECT_EQ(probing.count(), 1);
    EXPECT_TRUE(service.probing());
    // Fake time only starts the probe; its sockets are real and need pumping to finish.
    ASSERT_TRUE(pumpUntil([this] { return !service.probing(); }));
    EXPECT_EQ(service.stack(), NetworkStack::dual);
    EXPECT_EQ(probing.count(), 2);
}

// The platform's notifications, whatever they say: a move between two
// networks that are both online changes the reachable families too.
TEST(NetworkStackConnectivityTest, EveryConnectivityNotificationProbesAgain) {
    ScopedFakeTime time;
    StackListeners listeners;
    FakeConnectivity connectivity;
    NetworkStackService service(listeners.settings(), &connectivity);
    service.onInit();
    listeners.setReachable(true, true);
    ASSERT_EQ(runTask(service.probe()), NetworkStack::dual);

    struct Step {
        const char* name;
        ConnectivityReport report;
        bool v4;
        bool v6;
        NetworkStack expected;
    };
    using enum ConnectivityKind;
    // Each expected stack differs from the one before it, starting from dual, so an ignored
    // notification would leave the old value and fail its step.
    const Step steps[] = {
        {"Wi-Fi with IPv6 to Wi-Fi without it", {wifi}, true, false, NetworkStack::v4Only},
        {"Wi-Fi to Ethernet with IPv6", {ethernet}, true, true, NetworkStack::dual},
        {"the same medium, another network", {ethernet}, false, true, NetworkStack::v6Only},
        {"the link lost", {none}, false, false, NetworkStack::v4Only},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The new reachability has to be in place before the report, as the probe that follows
        // must already see it.
        listeners.setReachable(step.v4, step.v6);
        connectivity.report(step.report);
        time->advance(800ms);
        ASSERT_TRUE(pumpUntil([&] { return !service.probing(); }));
        EXPECT_EQ(service.stack(), step.expected);
    }

    service.onClose();
    // Counting starts after onClose(), and the clock then passes the full 800 ms, so a
    // notification still followed would show up as a probe.
    SignalCount probing(&service, &NetworkStackService::probingChanged);
    connectivity.report({wifi});
    time->advance(800ms);
    EXPECT_EQ(probing.count(), 0) << "closed, it follows nothing";
}

// A stack not probed yet reads like IPv4 alone, so the four states give three texts.
TEST(NetworkStackTextTest, TheServiceReadsV6OnlyDualElseV4) {
    EXPECT_EQ(clientStackText(NetworkStack::unknown), "v4");
    EXPECT_EQ(clientStackText(NetworkStack::v4Only), "v4");
    EXPECT_EQ(clientStackText(NetworkStack::v6Only), "v6");
    EXPECT_EQ(clientStackText(NetworkStack::dual), "dual");
}
