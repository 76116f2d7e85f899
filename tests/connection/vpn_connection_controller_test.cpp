#include "connection_stack.h"

#include "core/wire_json.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class VpnConnectionControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = std::make_unique<ConnectionStack>();
        stack->account.signIn();
        stack->useNodes({testNode(7, "JP", true, "Tokyo 7"), testNode(8, "JP", true, "Tokyo 8")});
    }
    void TearDown() override { stack.reset(); }

    ConnectionStack& s() { return *stack; }
    VpnConnectionController& vpn() { return *stack->vpn; }
    void store(const char* key, WireJson value) { s().account.drive(s().storage.write(key, std::move(value))); }

    // A connect that the tunnel side answers with connecting and connected.
    void connectAndComeUp() {
        s().connect();
        s().event("connecting");
        s().event("connected");
        ASSERT_EQ(vpn().status(), VpnStatus::connected);
    }
    bool reportsArrive(int count) {
        return s().waitFor([&] { return s().reports().size() >= count; });
    }

    std::unique_ptr<ConnectionStack> stack;
};

WireJson parsed(const QString& text) {
    return WireJson::parse(text.toStdString());
}

// The inbounds of the configuration handed to the native start.
QStringList inboundTypes(const QVariantMap& args) {
    QStringList types;
    const WireJson config = parsed(args.value("configJson").toString());
    for (const WireJson& inbound : config["inbounds"])
        types << QString::fromStdString(inbound.value("type", std::string()));
    return types;
}

}  // namespace

TEST_F(VpnConnectionControllerTest, AConnectInEachModeHandsTheBridgeItsRequestAndRecordsTheConnection) {
    struct Case {
        TunnelMode mode;
        const char* startMethod;
        const char* inbound;
        const char* tunnelText;
    };
    for (const Case& c : {Case{TunnelMode::tun, "tun.start", "tun", "tun"},
                          Case{TunnelMode::systemProxy, "compat.start", "mixed", "systemProxy"}}) {
        SCOPED_TRACE(c.startMethod);
        TearDown();
        SetUp();
        vpn().setTunnelMode(c.mode);
        connectAndComeUp();
        const QVariantMap args = s().lastCall(c.startMethod);
        EXPECT_EQ(inboundTypes(args), QStringList{c.inbound});
        const WireJson config = parsed(args.value("configJson").toString());
        EXPECT_EQ(config["outbounds"][0]["c"], "c7") << "the selected node's sealed payload goes first";
        if (c.mode == TunnelMode::systemProxy) {
            EXPECT_EQ(args.value("port").toInt(), 2080);
            EXPECT_EQ(vpn().mixedPortInUse(), 2080);
        }
        EXPECT_EQ(s().storage.getInt("vpn.connected_at"), s().envelope.time->epochMs());
        EXPECT_EQ(vpn().connectedAt()->toMSecsSinceEpoch(), s().envelope.time->epochMs());
        ASSERT_TRUE(reportsArrive(1));
        const FakeJson report = s().reports().first();
        EXPECT_EQ(report["result"], "connected");
        EXPECT_EQ(report["tunnel"], c.tunnelText);
        EXPECT_EQ(s().telemetry.events.count("vpn_connect"), 1);
        EXPECT_EQ(s().telemetry.keys.value("vpn_status"), "connected");
        s().advance(3s);
        EXPECT_EQ(vpn().elapsedSeconds(), 3);
    }
}

TEST_F(VpnConnectionControllerTest, TwoConnectedEventsGiveOneReportAndOneConnectEvent) {
    connectAndComeUp();
    s().event("connected");
    ASSERT_TRUE(reportsArrive(1));
    s().settle(100ms);
    EXPECT_EQ(s().reports().size(), 1);
    EXPECT_EQ(s().telemetry.events.count("vpn_connect"), 1);
}

TEST_F(VpnConnectionControllerTest, AnAdoptedTunnelKeepsARecentConnectedTimeAndReplacesAStaleOrFutureOne) {
    struct Case {
        const char* name;
        qint64 offsetMs;
        bool kept;
    };
    const qint64 day = 24LL * 3600 * 1000;
    for (const Case& c : {Case{"two days old", -2 * day, true}, Case{"nine days old", -9 * day, false},
                          Case{"in the future", 60'000, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const qint64 now = s().envelope.time->epochMs();
        store("vpn.connected_at", now + c.offsetMs);
        // The bridge finds a tunnel up without a connect of ours.
        s().event("connected");
        ASSERT_EQ(vpn().status(), VpnStatus::connected);
        const qint64 expected = c.kept ? now + c.offsetMs : now;
        EXPECT_EQ(vpn().connectedAt()->toMSecsSinceEpoch(), expected);
        EXPECT_EQ(s().storage.getInt("vpn.connected_at"), expected);
        // Only an adopted connection whose time is kept gets its stack choice here.
        if (c.kept) {
            EXPECT_EQ(vpn().stackChoice(), (ConnectStackChoice{CoreStack::dual, false}));
        } else {
            EXPECT_EQ(vpn().stackChoice(), std::nullopt);
        }
    }
}

TEST_F(VpnConnectionControllerTest, TakenPortsMoveASystemProxySessionToTheNextFreeOne) {
    ScopedLocale locale(QStringLiteral("en_US"));
    vpn().setTunnelMode(TunnelMode::systemProxy);
    const int base = freePortRange(21000);
    s().account.drive(s().settings->setMixedPort(base));
    HeldPorts held({base, base + 1});
    s().connect();
    EXPECT_EQ(s().lastCall("compat.start").value("port").toInt(), base + 2);
    EXPECT_EQ(vpn().mixedPortInUse(), base + 2);
    ASSERT_FALSE(s().toasts.shown.isEmpty());
    EXPECT_TRUE(s().toasts.shown.last().startsWith("warning: "));
    EXPECT_TRUE(s().toasts.shown.last().contains(QString::number(base)) &&
                s().toasts.shown.last().contains(QString::number(base + 2)))
        << s().toasts.shown.last().toStdString();
}

TEST_F(VpnConnectionControllerTest, AllTenPortsTakenLeaveTheBindToTheCoreAndItsFailureIsShownAndReported) {
    vpn().setTunnelMode(TunnelMode::systemProxy);
    const int base = freePortRange(23000);
    const QString first = QString::number(base);
    s().account.drive(s().settings->setMixedPort(base));
    HeldPorts held;
    ASSERT_TRUE(held.tryHold({base, base + 1, base + 2, base + 3, base + 4, base + 5, base + 6, base + 7, base + 8,
                              base + 9}));
    s().host.fail(kAppleChannel, "compat.start", "compat_port_unavailable",
                  "listen tcp 127.0.0.1:" + first + ": bind: address already in use");
    s().connect();
    EXPECT_EQ(s().lastCall("compat.start").value("port").toInt(), base);
    EXPECT_FALSE(s().logLines("local ports " + first + "-" + QString::number(base + 9) +
                              " all appear in use — proceeding, core bind decides")
                     .isEmpty());
    s().settle();
    EXPECT_EQ(vpn().status(), VpnStatus::error);
    const QString expected = "error: " + appText("vpn.compat.start_failed") + "\n" +
                             appText("vpn.compat.port_in_use", {{"port", first}});
    EXPECT_TRUE(s().toasts.shown.contains(expected)) << s().toasts.shown.join(" | ").toStdString();
    s().advance(799ms, 799ms);
    EXPECT_EQ(vpn().status(), VpnStatus::error);
    s().advance(1ms, 1ms);
    EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
    ASSERT_TRUE(reportsArrive(1));
    EXPECT_EQ(s().reports().first()["result"], "tun_failure");
    ASSERT_TRUE(s().failures->triggers().contains("tun_failure"));
    EXPECT_EQ(s().failures->reports.first().kind, "startFailed");
    s().advance(3s);
    EXPECT_EQ(s().reports().size(), 1) << "a handled failure sends no status_drop";
}

TEST_F(VpnConnectionControllerTest, TheReportCarriesItsKeysInOrderAndCutsTheDetail) {
    s().account.drive(s().settings->setIpStack(VpnIpStack::v4));
    connectAndComeUp();
    ASSERT_TRUE(reportsArrive(1));
    vpn().sendConnectionReport("status_drop", QString(500, u'x'));
    ASSERT_TRUE(reportsArrive(2));
    const FakeJson report = s().reports().last();
    QStringList keys;
    for (const auto& item : report.items()) keys << QString::fromStdString(item.key());
    EXPECT_EQ(keys, (QStringList{"server_id", "server_type", "result", "routing", "tunnel", "region", "stack",
                                 "reason"}));
    EXPECT_EQ(report["server_id"], 7);
    EXPECT_EQ(report["server_type"], "v2node");
    EXPECT_EQ(report["routing"], "smart");
    EXPECT_EQ(report["region"], "global");
    EXPECT_EQ(report["stack"], "v4");
    EXPECT_EQ(report["reason"].get<std::string>(), std::string(200, 'x'));
}

TEST_F(VpnConnectionControllerTest, AConnectedReportWithoutANodeIsNotSentAndNoServerGoesWithoutServerId) {
    s().serverList.reset();
    vpn().sendConnectionReport("connected");
    s().connect();
    ASSERT_TRUE(reportsArrive(1));
    s().settle(100ms);
    ASSERT_EQ(s().reports().size(), 1);
    EXPECT_EQ(s().reports().first()["result"], "no_server");
    EXPECT_FALSE(s().reports().first().contains("server_id"));
    EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
}

TEST_F(VpnConnectionControllerTest, AStopThatDoesNotSettleWarnsAt5And10SecondsAndConnectsAnyway) {
    connectAndComeUp();
    // The tunnel side never reports the end of the stop.
    TaskProbe<void> reconnecting(vpn().reconnect());
    s().settle();
    s().advance(4900ms);
    EXPECT_TRUE(s().logLines("disconnect settle timed out").isEmpty());
    s().advance(200ms);
    EXPECT_EQ(s().logLines("disconnect settle timed out — forcing another stop").size(), 1);
    EXPECT_EQ(s().host.callsTo(kAppleChannel, "tun.stop").size(), 2);
    s().advance(4800ms);
    EXPECT_TRUE(s().logLines("disconnect settle still pending").isEmpty());
    s().advance(400ms);
    EXPECT_EQ(s().logLines("disconnect settle still pending — connecting anyway").size(), 1);
    EXPECT_TRUE(s().waitFor([&] { return reconnecting.isDone(); }));
    EXPECT_EQ(s().host.callsTo(kAppleChannel, "tun.start").size(), 2);
    EXPECT_FALSE(vpn().isReconnecting());
}

TEST_F(VpnConnectionControllerTest, AStartLoggerFailureRetriesOnceWithoutTheFileLogThenTakesTheDialogPath) {
    s().host.fail(kAppleChannel, "tun.start", "tun_start_failed", "core: start logger: open core.log: denied");
    s().connect();
    s().settle();
    EXPECT_TRUE(s().storage.getBool("core.file_log_disabled"));
    EXPECT_TRUE(s().screens.choices.isEmpty());
    s().advance(1400ms);
    EXPECT_EQ(s().host.callsTo(kAppleChannel, "tun.start").size(), 1);
    s().advance(200ms);
    EXPECT_TRUE(s().waitFor([&] { return s().host.callsTo(kAppleChannel, "tun.start").size() == 2; }));
    // The second failure of the run goes the generic way: the start-failed dialog.
    s().settle();
    EXPECT_TRUE(s().waitFor([&] { return s().screens.choices.size() == 1; }));
    s().advance(2s);
    EXPECT_EQ(s().host.callsTo(kAppleChannel, "tun.start").size(), 2);
}

TEST_F(VpnConnectionControllerTest, APermissionFailureAsksAndSwitchingToCompatConnectsAgainAfterOneSecond) {
    s().screens.choiceAnswers.push_back(QStringLiteral("compat"));
    s().host.fail(kAppleChannel, "tun.start", "tun_permission_denied", "denied");
    s().connect();
    s().settle();
    ASSERT_EQ(s().screens.choices.size(), 1);
    s().advance(10ms, 10ms);
    const ConnectionChoice& dialog = s().screens.choices.first();
    EXPECT_EQ(dialog.title, appText("vpn.tun.macos.permission.title"));
    QStringList labels;
    for (const auto& button : dialog.buttons) labels << button.label;
    EXPECT_EQ(labels, (QStringList{appText("vpn.tun.macos.permission.retry"), appText("vpn.tun.macos.switch_compat"),
                                   appText("common.close")}));
    EXPECT_EQ(vpn().tunnelMode(), TunnelMode::systemProxy);
    s().settle(50ms);
    EXPECT_EQ(s().storage.getString("tunnel_mode"), "system_proxy");
    s().advance(880ms);
    EXPECT_TRUE(s().host.callsTo(kAppleChannel, "compat.start").isEmpty());
    s().advance(200ms);
    EXPECT_TRUE(s().waitFor([&] { return s().host.callsTo(kAppleChannel, "compat.start").size() == 1; }));
}

TEST_F(VpnConnectionControllerTest, AnOrdinaryStopCauseIsSilentAndAFailureIsReportedAsASessionDrop) {
    struct Case {
        int raw;
        bool reported;
    };
    for (const Case& c : {Case{15, false}, Case{2, true}}) {
        SCOPED_TRACE(c.raw);
        TearDown();
        SetUp();
        s().lifecycle->moveTo(AppLifecycleState::hidden);
        s().host.answer(kAppleChannel, "tun.lastStopReason", QVariantMap{{"raw", c.raw}, {"src", "provider"}});
        connectAndComeUp();
        ASSERT_TRUE(reportsArrive(1));
        s().advance(5s);
        s().event("disconnected");
        s().advance(1s);
        EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
        s().settle(100ms);
        if (c.reported) {
            ASSERT_TRUE(reportsArrive(2));
            EXPECT_EQ(s().reports().last()["result"], "session_drop");
            EXPECT_EQ(s().notifications->shown, QStringList{"1 " + appText("notify.vpn.dropped.title")});
            ASSERT_TRUE(s().failures->triggers().contains("session_drop"));
            const ReportExtras extras = s().failures->reports.last().extras;
            EXPECT_TRUE(extras.contains({"stop_reason", "providerFailed"}));
        } else {
            EXPECT_EQ(s().reports().size(), 1);
            EXPECT_TRUE(s().notifications->shown.isEmpty());
            EXPECT_FALSE(s().failures->triggers().contains("session_drop"));
        }
    }
}

TEST_F(VpnConnectionControllerTest, AConfirmedExpiryDisconnectsAfterItsGraceAndAFreshOneDoesNot) {
    struct Case {
        qint64 secondsAgo;
        bool disconnects;
    };
    for (const Case& c : {Case{61, true}, Case{30, false}}) {
        SCOPED_TRACE(c.secondsAgo);
        TearDown();
        SetUp();
        connectAndComeUp();
        const qint64 expiry = s().envelope.time->epochSeconds() - c.secondsAgo;
        const FakeJson fresh{{"plan_id", 3}, {"expired_at", expiry}, {"u", 0}, {"d", 0}, {"transfer_enable", 0}};
        s().envelope.service.setAnswer("/api/v1/app/user/subscribe", FakeAnswer::ok(fresh));
        const auto reloadsBefore = s().envelope.requestsTo("/api/v1/app/user/subscribe").size();
        UserSubscription seen;
        seen.planId = 3;
        seen.expiredAt = expiry;
        seen.u = 1;
        s().account.user->publishSubscription(seen);
        if (c.disconnects) {
            EXPECT_TRUE(s().waitFor([&] { return vpn().status() == VpnStatus::disconnecting; }));
            EXPECT_TRUE(s().waitFor([&] {
                return s().toasts.shown.contains("warning: " + appText("vpn.auto_disconnect.expired"));
            }));
            EXPECT_FALSE(s().logLines("subscribe expired (confirmed) while connected → disconnecting").isEmpty());
            EXPECT_TRUE(s().telemetry.events.contains("subscribe_expire"));
        } else {
            s().settle(200ms);
            EXPECT_EQ(vpn().status(), VpnStatus::connected);
            EXPECT_EQ(s().envelope.requestsTo("/api/v1/app/user/subscribe").size(), reloadsBefore)
                << "nothing to confirm";
        }
    }
}

TEST_F(VpnConnectionControllerTest, ATunnelModeChangeIsStoredOnceAndTheSameModeDoesNothing) {
    vpn().setTunnelMode(TunnelMode::tun);
    s().settle();
    EXPECT_FALSE(s().storage.contains("tunnel_mode"));
    vpn().setTunnelMode(TunnelMode::systemProxy);
    s().settle();
    EXPECT_EQ(s().storage.getString("tunnel_mode"), "system_proxy");
    EXPECT_TRUE(s().host.callsTo(kAppleChannel, "compat.start").isEmpty()) << "nothing was running";
}
