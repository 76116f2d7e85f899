/*
 * Brings a VPN connection up against a fake native host, then changes what surrounds it (local
 * address families, settings, node reachability, remaining traffic, system proxy) and checks how
 * the controller reacts. The host never moves by itself: a test sends each status event, so a
 * reconnect finishes only through completeReconnect. Two clocks are in play. Controller delays run
 * on fake time moved by advance, while stack probes use real loopback sockets that waitFor and
 * settle pump. A step that depends on both must let the sockets answer before fake time goes on.
 */
#include "connection_stack.h"

#include "connection/connect_stack.h"
#include "core/app_translations.h"
#include "nodes/nodes_test_support.h"
#include "support/fake_app_lifecycle.h"
#include "support/task_runner.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A running connection watched by the controller: the local stack comes from
// the stack probe against loopback listeners, nodes carry the ingress flags
// the test gives them, and the tunnel side is the fake host.
class SupervisionTest : public ::testing::Test {
protected:
    void SetUp() override { stack = std::make_unique<ConnectionStack>(); }
    void TearDown() override { stack.reset(); }

    ConnectionStack& s() { return *stack; }
    VpnConnectionController& vpn() { return *stack->vpn; }

    // The probe measures the families the listeners accept.
    void localFamilies(bool v4, bool v6) {
        // The listeners must change before the probe starts, since the probe measures them. The
        // settle afterwards lets whatever reacts to the new stack run before the test looks at it.
        s().listeners.setReachable(v4, v6);
        TaskProbe<NetworkStack> probing(s().networkStack.probe());
        ASSERT_TRUE(s().waitFor([&] { return probing.isDone(); }));
        s().settle();
    }
    // v4 and v6 say over which families the node can be entered; ipv6 is a separate flag of the
    // node. With v4 false and v6 true, a machine that has only IPv4 cannot reach the node.
    static ServerNode node(qint64 id, const char* country, bool v4, bool v6 = false, bool ipv6 = false) {
        ServerNode result = testNode(id, QString::fromLatin1(country), true, QStringLiteral("node %1").arg(id));
        result.ingressV4 = v4;
        result.ingressV6 = v6;
        result.ipv6 = ipv6;
        return result;
    }
    void comeUp() {
        s().event("connecting");
        s().event("connected");
        ASSERT_EQ(vpn().status(), VpnStatus::connected);
    }
    void connectAndComeUp() {
        s().connect();
        comeUp();
    }
    // Counts tun.start alone, unlike startCalls of the stack, which adds compat.start. The number
    // only grows, so callers compare it with an earlier value.
    int starts() { return int(s().host.callsTo(kAppleChannel, "tun.start").size()); }
    // A reconnect of the controller runs: the old tunnel reports its end and
    // the new one comes up.
    void completeReconnect() {
        // The count is taken before the old tunnel reports its end, because the new start follows
        // that event. Waiting for disconnecting first makes sure that the event answers the
        // controller's own stop.
        const int before = starts();
        ASSERT_TRUE(s().waitFor([&] { return vpn().bridge().status() == VpnStatus::disconnecting; }));
        s().event("disconnected");
        s().advance(200ms);
        ASSERT_TRUE(s().waitFor([&] { return starts() > before; }));
        comeUp();
    }
    // Log lines add up over the whole test, so this is the total so far: a later 1 means that no
    // second reconnect was logged.
    int reconnectLogs() { return s().logLines("stack changed → reconnecting tunnel").size(); }

    std::unique_ptr<ConnectionStack> stack;
};

}  // namespace

TEST_F(SupervisionTest, AGainedFamilyReloadsTheNodesAndReconnectsOnlyWhenTheReprobeStillAgreesAfterFiveSeconds) {
    s().account.signIn();
    localFamilies(true, false);
    s().useNodes({node(1, "JP", true, true, true)});
    connectAndComeUp();
    EXPECT_EQ(vpn().stackChoice(), (ConnectStackChoice{CoreStack::dual, false}));
    // Eleven seconds take the connection past the ten in which a new one is left alone, so the
    // delays measured below come from the family change only.
    s().advance(11s);
    const qsizetype loads = s().repository.calls.size();

    // The reload fails here (nothing queued); its failure is ignored.
    localFamilies(true, true);
    EXPECT_EQ(s().repository.calls.size(), loads + 1) << "IPv6 came: the node list is loaded again";
    int probesEnded = 0;
    // The counter is connected after localFamilies has finished its own probe, so it sees only the
    // delayed one. As the context object it also ends the connection before probesEnded goes out
    // of scope.
    QObject counting;
    QObject::connect(&s().networkStack, &NetworkStackService::probingChanged, &counting, [&](bool probing) {
        if (!probing) ++probesEnded;
    });
    s().advance(4900ms);
    EXPECT_EQ(reconnectLogs(), 0) << "the re-probe waits 5 s";
    EXPECT_EQ(probesEnded, 0);
    s().advance(200ms);
    // The re-probe reaches real sockets: the check it starts runs on fake
    // time, so fake time moves on only once the probe has answered.
    ASSERT_TRUE(s().waitFor([&] { return probesEnded == 1; }));
    EXPECT_EQ(s().networkStack.stack(), NetworkStack::dual);
    // 700 ms of fake time cover the 600 ms for which the check gathers changes.
    s().advance(700ms);
    ASSERT_TRUE(s().waitFor([&] { return reconnectLogs() == 1; }));
    completeReconnect();
    EXPECT_EQ(vpn().stackChoice(), (ConnectStackChoice{CoreStack::dual, true}));

    // Two changes within the 5 s: only the later one's re-probe counts, and it
    // finds the stack the connection already has.
    s().advance(11s);
    // The first change would be probed again at 5 s and the second at 2 + 5 = 7 s; the 10 s that
    // pass cover both moments. The longer real settle gives a late probe the chance to cause a
    // wrong reconnect.
    localFamilies(true, false);
    s().advance(2s);
    localFamilies(true, true);
    s().advance(8s);
    s().settle(100ms);
    EXPECT_EQ(reconnectLogs(), 1);
}

TEST_F(SupervisionTest, TheStackAndNodeCheckWaitsTenSecondsAfterAConnectAndFoldsABurstIntoOneReconnect) {
    s().account.signIn();
    localFamilies(true, true);
    s().useNodes({node(1, "JP", true, true, true)});
    connectAndComeUp();
    ASSERT_EQ(vpn().stackChoice(), (ConnectStackChoice{CoreStack::dual, true}));

    s().advance(5s);
    // This change comes 5 s after the connect. The log count is still 0 at about 11.8 s, so a
    // change made in the settling time is not made up for as soon as the ten seconds end.
    s().account.drive(s().settings->setIpStack(VpnIpStack::v4));
    s().advance(1s);
    EXPECT_EQ(reconnectLogs(), 0) << "a new connection settles for 10 s first";

    s().advance(5s);
    // The connection is now 11 s old. The v6 change starts the 600 ms and the v4 change 300 ms
    // later starts them again: 500 ms after that is 800 ms from the first but too early for the
    // second, and another 200 ms makes 700 ms.
    s().account.drive(s().settings->setIpStack(VpnIpStack::v6));
    s().advance(300ms, 100ms);
    s().account.drive(s().settings->setIpStack(VpnIpStack::v4));
    s().advance(500ms, 100ms);
    EXPECT_EQ(reconnectLogs(), 0) << "the 600 ms restart with every change";
    s().advance(200ms, 100ms);
    EXPECT_EQ(reconnectLogs(), 1);
    completeReconnect();
    EXPECT_EQ(vpn().stackChoice(), (ConnectStackChoice{CoreStack::v4, false}));
    // The new tunnel already matches the v4 setting, so the check must not reconnect again and
    // again.
    s().advance(2s);
    EXPECT_EQ(reconnectLogs(), 1);
}

TEST_F(SupervisionTest, AnUnreachableNodeMovesToTheFastestLiveNodeOfItsCountryWithAToast) {
    struct Case {
        const char* name;
        bool failedProbe;
        bool measured;
        qint64 expected;
    };
    // Candidates: 2 (JP, 30 ms), 3 (JP, 20 ms, maybe failed or unmeasured), 4 (US, 5 ms).
    const Case cases[] = {
        {"the lowest latency wins", false, true, 3},
        {"a failed probe is never chosen", true, true, 2},
        {"an unmeasured node is never chosen", false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old stack has to go before the new one is built. Its destructor removes entries from
        // the process-wide registry, and a plain assignment would build the new stack first and
        // then lose its registrations.
        TearDown();
        SetUp();
        ScopedLocale locale(QStringLiteral("en_US"));
        s().account.signIn();
        localFamilies(true, false);
        s().useNodes({node(1, "JP", false, true), node(2, "JP", true), node(3, "JP", true), node(4, "US", true)});
        s().serverList.recordLatency(2, 30);
        if (c.measured) s().serverList.recordLatency(3, 20);
        // The failure is recorded after the 20 ms, so node 3 still has the better number and loses
        // only because of its failed probe.
        if (c.failedProbe) s().serverList.recordProbeFailure(3);
        s().serverList.recordLatency(4, 5);
        connectAndComeUp();
        s().advance(11s);

        vpn().checkStackAndNode();
        s().advance(700ms);
        ASSERT_TRUE(s().waitFor([&] { return s().serverList.selectedNode()->id == c.expected; }));
        EXPECT_EQ(
            s().logLines(QStringLiteral("node 1 unreachable → trying %1 (same country JP)").arg(c.expected)).size(), 1);
        EXPECT_TRUE(s().toasts.shown.isEmpty()) << "the toast waits for the connection";
        completeReconnect();
        s().advance(200ms);
        const QString name = QStringLiteral("node %1").arg(c.expected);
        EXPECT_EQ(s().toasts.shown, QStringList{"warning: " + appText("vpn.stack_switch.fallback", {{"name", name}})});
        // The move is also written to storage, not just held in the list controller.
        EXPECT_EQ(s().storage.getInt("selected_server_id"), c.expected);
    }
}

TEST_F(SupervisionTest, AFallbackThatFailsGivesTheSelectionBack) {
    s().account.signIn();
    localFamilies(true, false);
    s().useNodes({node(1, "JP", false, true), node(2, "JP", true)});
    s().serverList.recordLatency(2, 30);
    connectAndComeUp();
    s().advance(11s);
    vpn().checkStackAndNode();
    s().advance(700ms);
    ASSERT_TRUE(s().waitFor([&] { return s().serverList.selectedNode()->id == 2; }));
    // The failure is set up only now, so the first connection succeeded and the start after the
    // disconnected event is the one refused.
    s().host.fail(kAppleChannel, "tun.start", "tun_permission_denied", "denied");
    s().event("disconnected");
    s().advance(1s);
    ASSERT_TRUE(s().waitFor([&] { return s().serverList.selectedNode()->id == 1; }));
    EXPECT_EQ(s().logLines("fallback 2 failed to connect — restoring selection to 1").size(), 1);
}

TEST_F(SupervisionTest, TheCrossCountryQuestionIsAskedAtMostOncePerThirtyMinutesAndOnlyWhenVisible) {
    ScopedLocale locale(QStringLiteral("en_US"));
    s().account.signIn();
    localFamilies(true, false);
    s().useNodes({node(1, "JP", false, true), node(4, "US", true)});
    s().serverList.recordLatency(4, 5);
    connectAndComeUp();
    s().advance(11s);
    // One round of supervision: request the check, let its 600 ms pass, then let the question and
    // its answer run.
    const auto check = [&] {
        vpn().checkStackAndNode();
        s().advance(700ms);
        s().settle();
    };

    s().lifecycle->moveTo(AppLifecycleState::hidden);
    check();
    EXPECT_TRUE(s().screens.questions.isEmpty());
    EXPECT_EQ(s().logLines("node 1 unreachable, cross-country fallback needs consent but app is not visible → "
                           "keeping selection")
                  .size(),
              1);

    // The hidden round did not use up the thirty minutes: the same question is asked as soon as
    // the app is visible.
    s().lifecycle->moveTo(AppLifecycleState::resumed);
    s().screens.answers.push_back(false);
    check();
    ASSERT_EQ(s().screens.questions, QStringList{appText("vpn.cross_country.title")});
    EXPECT_EQ(s().screens.messages.first(),
              appText("vpn.cross_country.body",
                      {{"from", countryDisplayName("JP")}, {"to", countryDisplayName("US")}, {"node", "node 4"}}));
    EXPECT_EQ(s().serverList.selectedNode()->id, 1) << "declined: the node stays";

    // Steps of 30 s make 58 rounds of pumping instead of 17,400 at the default 100 ms. With the
    // time the checks take, this round comes about 29 minutes after the question and the next one
    // just over 30.
    s().advance(29min, 30s);
    check();
    EXPECT_EQ(s().screens.questions.size(), 1) << "quiet for 30 minutes after an answer";

    s().advance(1min, 10s);
    s().screens.answers.push_back(true);
    check();
    EXPECT_EQ(s().screens.questions.size(), 2);
    ASSERT_TRUE(s().waitFor([&] { return s().serverList.selectedNode()->id == 4; }));
    EXPECT_EQ(s().logLines("node 1 unreachable → user accepted cross-country fallback to 4").size(), 1);
    completeReconnect();
}

TEST_F(SupervisionTest, AConfirmedDepletionDisconnectsAndAnUnlimitedPlanNeverDoes) {
    struct Case {
        const char* name;
        qint64 used;
        qint64 allowed;
        bool disconnects;
    };
    // The published numbers carry one more byte of download than the service's fresh answer. In
    // the last case 99 + 1 = 100 of 100 looks used up, but the answer says 99 + 0, so the
    // connection stays. An allowance of 0 means unlimited.
    const Case cases[] = {
        {"used up exactly", 100, 100, true},
        {"unlimited traffic", 500, 0, false},
        {"traffic left", 99, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        s().account.signIn();
        s().useNodes({node(1, "JP", true)});
        connectAndComeUp();
        const FakeJson fresh{
            {"plan_id", 3}, {"expired_at", 0}, {"u", c.used}, {"d", 0}, {"transfer_enable", c.allowed}};
        // The answer must be in place before the subscription is published, because publishing it
        // sets off the confirmation.
        s().envelope.service.setAnswer("/api/v1/app/user/subscribe", FakeAnswer::ok(fresh));
        UserSubscription seen;
        seen.planId = 3;
        seen.u = c.used;
        seen.d = 1;
        seen.transferEnable = c.allowed;
        s().account.user->publishSubscription(seen);
        if (c.disconnects) {
            EXPECT_TRUE(s().waitFor(
                [&] { return s().toasts.shown.contains("warning: " + appText("vpn.auto_disconnect.depleted")); }));
            // It stays at disconnecting because the test sends no disconnected event.
            EXPECT_EQ(vpn().status(), VpnStatus::disconnecting);
            EXPECT_EQ(s().logLines("traffic depleted (confirmed) while connected → disconnecting").size(), 1);
        } else {
            // Nothing signals that a disconnect did not happen, so the test gives it 200 ms of
            // real time to show up.
            s().settle(200ms);
            EXPECT_EQ(vpn().status(), VpnStatus::connected);
            EXPECT_TRUE(s().toasts.shown.isEmpty());
        }
    }
}

TEST_F(SupervisionTest, AChangedSystemProxyIsANotificationOnlyInTheBackgroundAndOnlyOnce) {
    struct Case {
        AppLifecycleState state;
        int notifications;
    };
    // Inactive counts as foreground here: only the hidden state leads to a notification.
    for (const Case& c : {Case{AppLifecycleState::hidden, 1}, Case{AppLifecycleState::resumed, 0},
                          Case{AppLifecycleState::inactive, 0}}) {
        SCOPED_TRACE(enumValueName(c.state).toStdString());
        TearDown();
        SetUp();
        s().lifecycle->moveTo(c.state);
        vpn().bridge().publishTampered(true);
        EXPECT_TRUE(vpn().proxyTampered());
        // A repeated true is no change, so the count below must not rise to 2.
        vpn().bridge().publishTampered(true);
        EXPECT_EQ(s().notifications->shown.size(), c.notifications);
        if (c.notifications > 0) {
            EXPECT_EQ(s().notifications->shown.first(), "2 " + appText("notify.vpn.tampered.title"));
        }
        vpn().bridge().publishTampered(false);
        EXPECT_FALSE(vpn().proxyTampered());
    }
}
