/*
 * Checks how NetworkMonitor turns connectivity reports into its offline flag, with fake time in
 * place of real waits. A loss starts a 3 s confirmation, a second look then decides, and while
 * offline the monitor looks again every 5 s until a link clears the flag. The fixture's report()
 * and advance() both pump events, so the queries they set off have finished before the next
 * expectation. Query counts, pending timers and change signals show that nothing extra happens in
 * between.
 */
#include "connection/network_monitor.h"

#include "core/neighbour_services.h"
#include "core/service_registry.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_connectivity.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using enum ConnectivityKind;

namespace {

class NetworkMonitorTest : public ::testing::Test {
protected:
    // The lifecycle is registered before the monitor and removed after it, so it is there for as
    // long as the monitor is registered. The pump lets the start hook's query finish before the
    // test body begins.
    void SetUp() override {
        ServiceRegistry::instance().put<AppLifecycle>(lifecycle);
        ServiceRegistry::instance().put<NetworkMonitor>(monitor);
        pumpEvents();
    }
    void TearDown() override {
        ServiceRegistry::instance().remove<NetworkMonitor>();
        ServiceRegistry::instance().remove<AppLifecycle>();
    }
    // Lets the monitor's connectivity queries finish.
    void report(ConnectivityReport kinds) {
        connectivity->report(std::move(kinds));
        pumpEvents();
    }
    void advance(std::chrono::milliseconds by) {
        time->advance(by);
        pumpEvents();
    }

    // Members are built in this order and destroyed in reverse, so the fake clock is in place
    // before the monitor exists and outlasts it.
    ScopedFakeTime time;
    std::shared_ptr<FakeAppLifecycle> lifecycle = std::make_shared<FakeAppLifecycle>();
    std::shared_ptr<FakeConnectivity> connectivity = std::make_shared<FakeConnectivity>();
    std::shared_ptr<NetworkMonitor> monitor = std::make_shared<NetworkMonitor>(connectivity);
};

TEST_F(NetworkMonitorTest, TheStartHookAsksOnceAndServesTheOfflineBanner) {
    EXPECT_EQ(connectivity->queries(), 1);
    EXPECT_FALSE(monitor->offline());
    EXPECT_EQ(NeighbourServices::networkMonitor(), monitor.get());
    EXPECT_EQ(NeighbourServices::networkMonitor()->property("offline"), false);
    // The fixture still holds the monitor, so only the lookup turns null. TearDown removes the
    // service again, which must do no harm when it is already gone.
    ServiceRegistry::instance().remove<NetworkMonitor>();
    EXPECT_EQ(NeighbourServices::networkMonitor(), nullptr);
}

TEST_F(NetworkMonitorTest, ALinkBackWithinThreeSecondsNeverSetsTheFlag) {
    int changes = 0;
    // Declared after the counter and so destroyed before it: the connection ends before the
    // variable its lambda refers to.
    QObject listening;
    QObject::connect(monitor.get(), &NetworkMonitor::offlineChanged, &listening, [&changes] { ++changes; });
    report({none});
    EXPECT_TRUE(monitor->isConfirming());
    advance(2'999ms);
    report({wifi});
    EXPECT_FALSE(monitor->isConfirming());
    // Goes well past the 3 s mark, which shows that the link cancelled the confirmation and did
    // not just delay it.
    advance(10s);
    EXPECT_FALSE(monitor->offline());
    EXPECT_EQ(changes, 0);
}

TEST_F(NetworkMonitorTest, AConfirmedLossSetsTheFlagAndALinkClearsItAtOnce) {
    int changes = 0;
    QObject listening;
    QObject::connect(monitor.get(), &NetworkMonitor::offlineChanged, &listening, [&changes] { ++changes; });
    report({none});
    advance(2'999ms);
    EXPECT_FALSE(monitor->offline());
    // 2,999 ms + 1 ms reaches the 3 s limit exactly, so the two checks around this step pin the
    // moment the flag is set.
    advance(1ms);
    EXPECT_TRUE(monitor->offline());
    EXPECT_TRUE(monitor->isRechecking());
    // Taken after the confirming look, so the start and confirming queries are left out and the
    // next one counted is the re-check.
    const int queries = connectivity->queries();
    advance(5s);
    EXPECT_EQ(connectivity->queries(), queries + 1) << "offline, it looks again every 5 s";
    EXPECT_TRUE(monitor->offline());

    report({ethernet});
    EXPECT_FALSE(monitor->offline());
    EXPECT_FALSE(monitor->isRechecking());
    // Long enough for four more re-checks if the timer were still running.
    advance(20s);
    EXPECT_EQ(connectivity->queries(), queries + 1) << "the 5 s re-check stopped";
    // One change when the flag was set and one when it was cleared; the re-check that found no
    // link added none.
    EXPECT_EQ(changes, 2);
}

TEST_F(NetworkMonitorTest, TheConfirmingLookDecidesAndItsErrorLeavesTheFlag) {
    report({none});
    // Changes what the next query answers without sending a report, so only the confirming look
    // can find the link.
    connectivity->setCurrent({wifi});
    advance(3s);
    EXPECT_FALSE(monitor->offline()) << "the second look found a link";

    report({none});
    connectivity->setFailing(true);
    advance(3s);
    EXPECT_FALSE(monitor->offline()) << "a failed look changes nothing";
    EXPECT_FALSE(monitor->isConfirming());
}

// The name becomes part of the gtest case name, so it may hold only letters, digits and
// underscores.
struct LinkCase {
    const char* name;
    ConnectivityReport report;
    bool link;
};

class ConnectivityReportTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ConnectivityReportTest, OneKindOtherThanNoneIsALink) {
    EXPECT_EQ(reportMeansLink(GetParam().report), GetParam().link);
}

INSTANTIATE_TEST_SUITE_P(Reports, ConnectivityReportTest,
                         ::testing::Values(LinkCase{"Empty", {}, false}, LinkCase{"None", {none}, false},
                                           LinkCase{"NoneTwice", {none, none}, false},
                                           LinkCase{"NoneAndVpn", {none, vpn}, true}, LinkCase{"Wifi", {wifi}, true},
                                           LinkCase{"Other", {other}, true}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A report with no kinds at all takes the same path as one that says none: confirmation first,
// then the flag.
TEST_F(NetworkMonitorTest, AnEmptyReportIsALossToo) {
    report({});
    EXPECT_TRUE(monitor->isConfirming());
    advance(3s);
    EXPECT_TRUE(monitor->offline());
}

TEST_F(NetworkMonitorTest, ReturningToTheForegroundWhileOfflineAsksAtOnce) {
    connectivity->setCurrent({none});
    report({none});
    advance(3s);
    ASSERT_TRUE(monitor->offline());
    // No report is sent and time stands still from here on, so neither a connectivity event nor
    // the 5 s re-check can clear the flag; only the return to the foreground can.
    connectivity->setCurrent({wifi});
    lifecycle->moveTo(AppLifecycleState::hidden);
    pumpEvents();
    EXPECT_TRUE(monitor->offline()) << "only a return to the foreground asks";
    lifecycle->moveTo(AppLifecycleState::resumed);
    pumpEvents();
    EXPECT_FALSE(monitor->offline());
}

TEST_F(NetworkMonitorTest, TwoLossesInARowStartOneConfirmation) {
    connectivity->setCurrent({none});
    report({none});
    // Counted with the confirmation already running. An equal count after the second loss means
    // that no second timer was added.
    const int pending = time->pendingTimers();
    report({none});
    EXPECT_EQ(time->pendingTimers(), pending);
    advance(3s);
    EXPECT_TRUE(monitor->offline());
    EXPECT_EQ(connectivity->queries(), 2) << "the start hook's look and one confirming look";
}

TEST_F(NetworkMonitorTest, TheCloseHookStopsEverything) {
    connectivity->setCurrent({none});
    report({none});
    advance(3s);
    ASSERT_TRUE(monitor->isRechecking());
    // The fixture's own pointer keeps the monitor alive after its removal, so its state can still
    // be read. A link report, a return to the foreground and 20 s of time would each have caused a
    // reaction before; now the query count and the flag must stay as they are.
    ServiceRegistry::instance().remove<NetworkMonitor>();
    EXPECT_FALSE(monitor->isRechecking());
    const int queries = connectivity->queries();
    report({wifi});
    lifecycle->moveTo(AppLifecycleState::hidden);
    lifecycle->moveTo(AppLifecycleState::resumed);
    advance(20s);
    EXPECT_EQ(connectivity->queries(), queries);
    EXPECT_TRUE(monitor->offline()) << "no longer listening";
}

}  // namespace
