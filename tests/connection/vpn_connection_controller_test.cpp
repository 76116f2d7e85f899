/*
 * Runs a VpnConnectionController against a fake stack and checks what leaves it: host channel
 * calls, connection reports, toasts, log lines, telemetry and stored values. A test prepares host
 * answers and storage first, because a connect reads them as it goes, then starts the action,
 * feeds the tunnel's side in through event() and moves time with advance(). Long flows are held in
 * a TaskProbe, so a test can act while they wait and later ask whether they ended. Checks that
 * something did not happen come after a settle or a further advance, so that a late result has
 * time to show. Several table tests rebuild the stack for each row, so counts and storage start
 * again there.
 */
#include "connection_stack.h"

#include "core/first_frame_gate.h"
#include "core/wire_json.h"
#include "nodes/cdn_api.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/optimized_nodes.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The starting state is a signed-in account with two JP nodes. Tests rely on node 7 being the one
// in use without selecting it: they expect its payload "c7" and server_id 7. A change to the order
// or ids here changes those expectations.
class VpnConnectionControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = std::make_unique<ConnectionStack>();
        stack->account.signIn();
        stack->useNodes({testNode(7, "JP", true, "Tokyo 7"), testNode(8, "JP", true, "Tokyo 8")});
    }
    // Table tests call TearDown and then SetUp for a fresh stack in each row. The order matters:
    // SetUp alone would build the new stack before the assignment destroys the old one, so two
    // would exist at once. References got from s() or vpn() are dead after this call.
    void TearDown() override { stack.reset(); }

    ConnectionStack& s() { return *stack; }
    VpnConnectionController& vpn() { return *stack->vpn; }
    // The write is driven through the account helper instead of being left pending, because
    // callers go on at once to code that reads the key, such as loadModes() or the handling of a
    // connected event.
    void store(const char* key, WireJson value) { s().account.drive(s().storage.write(key, std::move(value))); }

    // A connect that the tunnel side answers with connecting and connected.
    void connectAndComeUp() {
        // Starting the connect is not enough to be connected: the status follows the tunnel's
        // events, so both have to be fed in, in this order.
        s().connect();
        s().event("connecting");
        s().event("connected");
        // A fatal assertion inside a helper returns from the helper only. The calling test goes
        // on, so its own later checks can fail as a consequence of this one.
        ASSERT_EQ(vpn().status(), VpnStatus::connected);
    }
    // The count is a lower bound, so a surplus report passes here. A test that needs an exact
    // number settles afterwards and checks the size itself. The result has to be asserted, since a
    // wait that runs out only returns false.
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
    // An inbound without a type adds an empty string instead of being skipped, so the list is as
    // long as the inbounds array and a comparison with a one-element list also proves there is
    // only one inbound.
    for (const WireJson& inbound : config["inbounds"])
        types << QString::fromStdString(inbound.value("type", std::string()));
    return types;
}

}  // namespace

// The mode decides both the native method and the inbound: tun gives "tun.start" with a "tun"
// inbound, system proxy gives "compat.start" with a "mixed" inbound and a local port. The
// recording of the connection is the same for both.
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
        // The mode is set before the connect, while nothing runs, so the change itself starts no
        // tunnel and the connect that follows already uses it.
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
        // No time is advanced between the connected event and this check, so the stored mark and
        // connectedAt() can be compared with the stack's clock to the millisecond.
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

// A repeated connected event must not count as a new connection, or the figures for connects would
// double.
TEST_F(VpnConnectionControllerTest, TwoConnectedEventsGiveOneReportAndOneConnectEvent) {
    connectAndComeUp();
    s().event("connected");
    ASSERT_TRUE(reportsArrive(1));
    // The wait above ends with the first report. This pause lets a second one arrive, without
    // which the exact count could pass too early.
    s().settle(100ms);
    EXPECT_EQ(s().reports().size(), 1);
    EXPECT_EQ(s().telemetry.events.count("vpn_connect"), 1);
}

// A tunnel found running takes its start time from the stored mark if that is plausible. Two days
// old is kept, nine days old is not, and a mark one minute ahead of the clock is not either. The
// limit lies somewhere between two and nine days; these rows do not pin it down.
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
        // The mark has to be stored before the event, since the connected event is the moment at
        // which it is kept or replaced.
        store("vpn.connected_at", now + c.offsetMs);
        // The bridge finds a tunnel up without a connect of ours.
        s().event("connected");
        ASSERT_EQ(vpn().status(), VpnStatus::connected);
        // For the first row this is now minus 172,800,000 ms. For the other two it is now, and the
        // storage check below proves that the rejected mark is overwritten as well as ignored.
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

// The search for a port starts at the configured one and goes upwards. With a base of 21000, ports
// 21000 and 21001 are taken, so the session runs on 21002 and the user is warned.
TEST_F(VpnConnectionControllerTest, TakenPortsMoveASystemProxySessionToTheNextFreeOne) {
    ScopedLocale locale(QStringLiteral("en_US"));
    vpn().setTunnelMode(TunnelMode::systemProxy);
    const int base = freePortRange(21000);
    s().account.drive(s().settings->setMixedPort(base));
    // The ports must stay taken until the connect has looked for a free one. If they were released
    // earlier, the base port itself would be chosen.
    HeldPorts held({base, base + 1});
    s().connect();
    EXPECT_EQ(s().lastCall("compat.start").value("port").toInt(), base + 2);
    EXPECT_EQ(vpn().mixedPortInUse(), base + 2);
    ASSERT_FALSE(s().toasts.shown.isEmpty());
    EXPECT_TRUE(s().toasts.shown.last().startsWith("warning: "));
    // The toast is matched by its two port numbers, the one wanted and the one used, so its
    // wording can change without breaking the test.
    EXPECT_TRUE(s().toasts.shown.last().contains(QString::number(base)) &&
                s().toasts.shown.last().contains(QString::number(base + 2)))
        << s().toasts.shown.last().toStdString();
}

// The search covers ten ports. With a base of 23000 and 23000 to 23009 taken, the controller does
// not give up: it hands over the configured port and lets the core's bind fail, and that failure
// then goes through toast, status, report and failure record.
TEST_F(VpnConnectionControllerTest, AllTenPortsTakenLeaveTheBindToTheCoreAndItsFailureIsShownAndReported) {
    vpn().setTunnelMode(TunnelMode::systemProxy);
    const int base = freePortRange(23000);
    const QString first = QString::number(base);
    s().account.drive(s().settings->setMixedPort(base));
    HeldPorts held;
    // This has to be fatal. If one of the ten were not held, the search would find it and the rest
    // of the test would examine a different path.
    ASSERT_TRUE(
        held.tryHold({base, base + 1, base + 2, base + 3, base + 4, base + 5, base + 6, base + 7, base + 8, base + 9}));
    // The failure is set up before the connect. Its code and the port in its message belong
    // together with the toast expected below, whose second line names the port.
    s().host.fail(kAppleChannel, "compat.start", "compat_port_unavailable",
                  "listen tcp 127.0.0.1:" + first + ": bind: address already in use");
    s().connect();
    EXPECT_EQ(s().lastCall("compat.start").value("port").toInt(), base);
    EXPECT_FALSE(s().logLines("local ports " + first + "-" + QString::number(base + 9) +
                              " all appear in use — proceeding, core bind decides")
                     .isEmpty());
    s().settle();
    EXPECT_EQ(vpn().status(), VpnStatus::error);
    const QString expected =
        "error: " + appText("vpn.compat.start_failed") + "\n" + appText("vpn.compat.port_in_use", {{"port", first}});
    EXPECT_TRUE(s().toasts.shown.contains(expected)) << s().toasts.shown.join(" | ").toStdString();
    // The error status lasts 800 ms: it still stands after 799 ms, and one more millisecond turns
    // it into disconnected.
    s().advance(799ms, 799ms);
    EXPECT_EQ(vpn().status(), VpnStatus::error);
    s().advance(1ms, 1ms);
    EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
    ASSERT_TRUE(reportsArrive(1));
    // The result is "tun_failure" although this session is a system proxy one; the failure record
    // likewise uses the same trigger name.
    EXPECT_EQ(s().reports().first()["result"], "tun_failure");
    ASSERT_TRUE(s().failures->triggers().contains("tun_failure"));
    EXPECT_EQ(s().failures->reports.first().kind, "startFailed");
    // The step from error to disconnected looks like a lost connection. The extra three seconds
    // show that it is not reported a second time as one.
    s().advance(3s);
    EXPECT_EQ(s().reports().size(), 1) << "a handled failure sends no status_drop";
}

// The keys are compared as a list, so both the set of fields and their order are fixed by this
// test. A new field in the report has to be added here at its place.
TEST_F(VpnConnectionControllerTest, TheReportCarriesItsKeysInOrderAndCutsTheDetail) {
    // Set before the connect, so that the report has a stack value other than the dual one used
    // elsewhere in these tests.
    s().account.drive(s().settings->setIpStack(VpnIpStack::v4));
    connectAndComeUp();
    ASSERT_TRUE(reportsArrive(1));
    // The report is sent directly, without a real drop. Its detail of 500 characters has to come
    // out as the first 200.
    vpn().sendConnectionReport("status_drop", QString(500, u'x'));
    ASSERT_TRUE(reportsArrive(2));
    const FakeJson report = s().reports().last();
    QStringList keys;
    for (const auto& item : report.items()) keys << QString::fromStdString(item.key());
    EXPECT_EQ(keys,
              (QStringList{"server_id", "server_type", "result", "routing", "tunnel", "region", "stack", "reason"}));
    EXPECT_EQ(report["server_id"], 7);
    EXPECT_EQ(report["server_type"], "v2node");
    EXPECT_EQ(report["routing"], "smart");
    EXPECT_EQ(report["region"], "global");
    EXPECT_EQ(report["stack"], "v4");
    EXPECT_EQ(report["reason"].get<std::string>(), std::string(200, 'x'));
}

// Without a selected node a "connected" report would have no server to name, so it is dropped. A
// connect in the same state does report, as "no_server" and with the server_id key left out
// instead of empty.
TEST_F(VpnConnectionControllerTest, AConnectedReportWithoutANodeIsNotSentAndNoServerGoesWithoutServerId) {
    s().serverList.reset();
    vpn().sendConnectionReport("connected");
    s().connect();
    ASSERT_TRUE(reportsArrive(1));
    // The pause and the exact count prove that the first call sent nothing. Waiting for one report
    // alone would not tell which of the two calls it came from, hence also the check of its
    // result.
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
    // The checks sit on either side of the two limits: 4.9 s and 5.1 s for the warning with the
    // second stop, then 9.9 s and 10.3 s for giving up the wait.
    s().advance(4900ms);
    EXPECT_TRUE(s().logLines("disconnect settle timed out").isEmpty());
    s().advance(200ms);
    EXPECT_EQ(s().logLines("disconnect settle timed out — forcing another stop").size(), 1);
    // One stop comes from the start of the reconnect, the second from the timeout at five seconds.
    EXPECT_EQ(s().host.callsTo(kAppleChannel, "tun.stop").size(), 2);
    s().advance(4800ms);
    EXPECT_TRUE(s().logLines("disconnect settle still pending").isEmpty());
    s().advance(400ms);
    EXPECT_EQ(s().logLines("disconnect settle still pending — connecting anyway").size(), 1);
    EXPECT_TRUE(s().waitFor([&] { return reconnecting.isDone(); }));
    // The first start belongs to connectAndComeUp(), so two means that the reconnect started
    // exactly one tunnel although no disconnected event ever came.
    EXPECT_EQ(s().host.callsTo(kAppleChannel, "tun.start").size(), 2);
    EXPECT_FALSE(vpn().isReconnecting());
}

// A reconnect (a node or mode change) is one operation to everything that
// shows the status: connecting from its first step until the new tunnel is
// up, without the old tunnel's stop in between; the old connection's time
// ends with that stop all the same.
TEST_F(VpnConnectionControllerTest, AReconnectShowsConnectingFromItsStartUntilTheNewTunnelIsUp) {
    connectAndComeUp();
    s().advance(3s);
    ASSERT_GE(vpn().elapsedSeconds(), 3);
    // When the test returns, this object goes and ends the connection below with it. The fixture
    // tears the stack down after that, and a status change then must not reach the lambda, which
    // refers to a local list.
    QObject context;
    QList<VpnStatus> shown;
    QObject::connect(&vpn(), &VpnConnectionController::statusChanged, &context,
                     [&](VpnStatus status) { shown << status; });
    // A tunnel was already started to get here, so the later check compares with this count and
    // not with zero.
    const int starts = s().startCalls();
    TaskProbe<void> reconnecting(vpn().reconnect());
    EXPECT_EQ(vpn().status(), VpnStatus::connecting) << "at once";
    // The bridge tells the truth about the old tunnel while the controller shows connecting. The
    // two differ on purpose during a reconnect, so the stop phase can only be seen through the
    // bridge.
    ASSERT_TRUE(s().waitFor([&] { return vpn().bridge().status() == VpnStatus::disconnecting; }));
    s().event("disconnected");
    EXPECT_EQ(vpn().status(), VpnStatus::connecting);
    EXPECT_EQ(vpn().connectedAt(), std::nullopt) << "the old connection ended";
    EXPECT_EQ(vpn().elapsedSeconds(), 0);
    s().advance(200ms);
    ASSERT_TRUE(s().waitFor([&] { return s().startCalls() > starts; }));
    s().event("connecting");
    EXPECT_EQ(vpn().status(), VpnStatus::connecting);
    s().event("connected");
    EXPECT_TRUE(s().waitFor([&] { return reconnecting.isDone(); }));
    // The list is exact: the old tunnel's disconnecting and disconnected are not passed on, and
    // the new tunnel's own connecting event causes no second signal.
    EXPECT_EQ(shown, (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected}));
    EXPECT_TRUE(vpn().connectedAt().has_value());
}

// A stop the user asks for while a reconnect waits for the old tunnel to end
// ends the reconnect there: nothing is started again.
TEST_F(VpnConnectionControllerTest, AStopDuringTheReconnectsStopPhaseConnectsNothingAgain) {
    connectAndComeUp();
    const int starts = s().startCalls();
    TaskProbe<void> reconnecting(vpn().reconnect());
    ASSERT_TRUE(s().waitFor([&] { return vpn().bridge().status() == VpnStatus::disconnecting; }));
    // The controller shows connecting here, so toggle() acts as a stop and not as another connect.
    TaskProbe<void> stopping(vpn().toggle());
    s().event("disconnected");
    s().advance(500ms);
    EXPECT_TRUE(s().waitFor([&] { return reconnecting.isDone() && stopping.isDone(); }));
    // The reconnect is already done. This extra half second would reveal a start that was still
    // scheduled.
    s().advance(500ms);
    EXPECT_EQ(s().startCalls(), starts);
    EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
    EXPECT_FALSE(vpn().isReconnecting());
}

// What waits for a connect to end (the node switch's toast, the fall-back's
// check) gets its outcome: connected, the attempt's end, or, at the limit,
// the status then.
TEST_F(VpnConnectionControllerTest, TheConnectOutcomeIsTheFirstSettledStatusOrTheStatusAtTheLimit) {
    s().connect();
    s().event("connecting");
    // The probe is made while the attempt runs. It stays open for a second of connecting, which is
    // no outcome, and ends soon after the connected event, well before its five seconds are up.
    TaskProbe<VpnStatus> waiting(vpn().waitForConnectOutcome(5s));
    s().advance(1s);
    EXPECT_FALSE(waiting.isDone());
    s().event("connected");
    s().advance(200ms);
    ASSERT_TRUE(waiting.isDone());
    EXPECT_EQ(waiting.result(), VpnStatus::connected);

    TaskProbe<VpnStatus> settled(vpn().waitForConnectOutcome(5s));
    s().advance(100ms);
    ASSERT_TRUE(settled.isDone());
    EXPECT_EQ(settled.result(), VpnStatus::connected) << "already connected";

    // Both earlier probes are finished at this point, as asserted above, so replacing the stack
    // leaves no wait hanging on the old controller.
    TearDown();
    SetUp();
    s().connect();
    s().event("connecting");
    // No further event comes, so only the limit can end this wait: it is open at 1.9 s and done at
    // 2.1 s. The result is then connecting, so a caller must be ready for a status that is not
    // final.
    TaskProbe<VpnStatus> limited(vpn().waitForConnectOutcome(2s));
    s().advance(1900ms);
    EXPECT_FALSE(limited.isDone());
    s().advance(200ms);
    ASSERT_TRUE(limited.isDone());
    EXPECT_EQ(limited.result(), VpnStatus::connecting);
}

// The failure stays in force for later calls too, so the retry also fails. That shows both halves
// of the rule: one silent retry without the file log, then the dialog, and no third start.
TEST_F(VpnConnectionControllerTest, AStartLoggerFailureRetriesOnceWithoutTheFileLogThenTakesTheDialogPath) {
    s().host.fail(kAppleChannel, "tun.start", "tun_start_failed", "core: start logger: open core.log: denied");
    s().connect();
    s().settle();
    // The flag is stored before the retry, so the second start can already do without the log
    // file.
    EXPECT_TRUE(s().storage.getBool("core.file_log_disabled"));
    EXPECT_TRUE(s().screens.choices.isEmpty());
    // The retry is delayed: it has not come after 1.4 s and has come after 200 ms more.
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
    // The answer is queued before the connect, because the dialog takes it as soon as it opens.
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
    // Choosing the compat button changes the mode for good, not just for this attempt: the
    // controller has it at once, and the stored value follows.
    EXPECT_EQ(vpn().tunnelMode(), TunnelMode::systemProxy);
    s().settle(50ms);
    EXPECT_EQ(s().storage.getString("tunnel_mode"), "system_proxy");
    // Even with the settle's 50 ms counted, 10 + 50 + 880 gives 940 ms, still short of the second.
    // The next 200 ms pass it.
    s().advance(880ms);
    EXPECT_TRUE(s().host.callsTo(kAppleChannel, "compat.start").isEmpty());
    s().advance(200ms);
    EXPECT_TRUE(s().waitFor([&] { return s().host.callsTo(kAppleChannel, "compat.start").size() == 1; }));
}

// The tunnel side's stop reason decides whether a disconnect that nobody asked for here is
// reported. Raw 15 passes silently; raw 2 gives a second report, a notification and a failure
// record whose stop_reason is "providerFailed".
TEST_F(VpnConnectionControllerTest, AnOrdinaryStopCauseIsSilentAndAFailureIsReportedAsASessionDrop) {
    struct Case {
        int raw;
        bool reported;
    };
    for (const Case& c : {Case{15, false}, Case{2, true}}) {
        SCOPED_TRACE(c.raw);
        TearDown();
        SetUp();
        // With the app hidden, a drop is shown as a notification. In the foreground it would be a
        // toast, and the notification checks below would not hold.
        s().lifecycle->moveTo(AppLifecycleState::hidden);
        s().host.answer(kAppleChannel, "tun.lastStopReason", QVariantMap{{"raw", c.raw}, {"src", "provider"}});
        connectAndComeUp();
        ASSERT_TRUE(reportsArrive(1));
        s().advance(5s);
        s().event("disconnected");
        s().advance(1s);
        EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
        // In the silent row there is nothing to wait for, so this pause is what gives an unwanted
        // report the time to appear before the count is checked.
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

// An expiry 61 seconds ago ends the connection and one 30 seconds ago does not, so the grace lies
// between the two. Before disconnecting, the controller has the subscription confirmed by the
// server.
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
        // This is the confirming answer, with the same expiry as the subscription published below.
        // It has to be in place before publishing, which is what sets off the check.
        s().envelope.service.setAnswer("/api/v1/app/user/subscribe", FakeAnswer::ok(fresh));
        const auto reloadsBefore = s().envelope.requestsTo("/api/v1/app/user/subscribe").size();
        UserSubscription seen;
        seen.planId = 3;
        seen.expiredAt = expiry;
        seen.u = 1;
        s().account.user->publishSubscription(seen);
        if (c.disconnects) {
            // The status stays at disconnecting because the test sends no disconnected event; that
            // the stop was begun is what counts here.
            EXPECT_TRUE(s().waitFor([&] { return vpn().status() == VpnStatus::disconnecting; }));
            EXPECT_TRUE(s().waitFor(
                [&] { return s().toasts.shown.contains("warning: " + appText("vpn.auto_disconnect.expired")); }));
            EXPECT_FALSE(s().logLines("subscribe expired (confirmed) while connected → disconnecting").isEmpty());
            EXPECT_TRUE(s().telemetry.events.contains("subscribe_expire"));
        } else {
            s().settle(200ms);
            EXPECT_EQ(vpn().status(), VpnStatus::connected);
            // Within the grace the server is not even asked, so the number of requests stays as it
            // was before publishing.
            EXPECT_EQ(s().envelope.requestsTo("/api/v1/app/user/subscribe").size(), reloadsBefore)
                << "nothing to confirm";
        }
    }
}

// Tun is already the mode of a new controller, so setting it writes nothing and the key stays
// absent. Only a real change is stored, and with no tunnel running it starts none.
TEST_F(VpnConnectionControllerTest, ATunnelModeChangeIsStoredOnceAndTheSameModeDoesNothing) {
    vpn().setTunnelMode(TunnelMode::tun);
    s().settle();
    EXPECT_FALSE(s().storage.contains("tunnel_mode"));
    vpn().setTunnelMode(TunnelMode::systemProxy);
    s().settle();
    EXPECT_EQ(s().storage.getString("tunnel_mode"), "system_proxy");
    EXPECT_TRUE(s().host.callsTo(kAppleChannel, "compat.start").isEmpty()) << "nothing was running";
}

TEST_F(VpnConnectionControllerTest, ACancelBeforeTheTunnelStartCallEndsDisconnectedAndTheNextPressConnects) {
    store("vpn.consent_shown", true);
    // The delay of four seconds holds the connect at this question, which comes before the start
    // call. The consent is stored above so that the flow does not stop earlier at its dialog.
    s().host.answer(kAppleChannel, "tun.isInstalled", true, 4s);
    TaskProbe<void> pressed(vpn().toggle());
    ASSERT_TRUE(s().waitFor([&] { return !s().host.callsTo(kAppleChannel, "tun.isInstalled").isEmpty(); }));
    ASSERT_EQ(vpn().status(), VpnStatus::connecting);
    ASSERT_TRUE(vpn().bridge().canCancel());

    TaskProbe<void> cancelled(vpn().toggle());
    s().settle();
    // Six seconds take the flow past the delayed answer. A cancelled connect that wrongly went on
    // would make its start call within this time.
    s().advance(6s);
    EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
    EXPECT_EQ(vpn().bridge().status(), VpnStatus::disconnected);
    EXPECT_TRUE(s().host.callsTo(kAppleChannel, "tun.start").isEmpty());
    EXPECT_TRUE(s().failures->reports.isEmpty()) << "a stop of the user's is no failure";

    // The same question is now answered without delay, so the second press can reach the start and
    // prove that the cancel left nothing behind that blocks it.
    s().host.answer(kAppleChannel, "tun.isInstalled", true);
    TaskProbe<void> again(vpn().toggle());
    ASSERT_TRUE(s().waitFor([&] { return s().host.callsTo(kAppleChannel, "tun.start").size() == 1; }));
    s().event("connecting");
    s().event("connected");
    EXPECT_EQ(vpn().status(), VpnStatus::connected);
}

// After its wait the flow has to check again whether it is still wanted. Both ways of losing that
// are covered, the user's second press and the loss of the server list at the session's end, each
// in both modes.
TEST_F(VpnConnectionControllerTest, AStopOrASessionEndDuringTheConnectFlowsAwaitsStartsNoTunnel) {
    struct Case {
        const char* name;
        bool userStop;
        TunnelMode mode;
    };
    for (const Case& c : {Case{"the user's stop", true, TunnelMode::tun},
                          Case{"the user's stop, system proxy", true, TunnelMode::systemProxy},
                          Case{"the session's end", false, TunnelMode::tun},
                          Case{"the session's end, system proxy", false, TunnelMode::systemProxy}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        vpn().setTunnelMode(c.mode);
        // The rule sets wait for the core's folder, the first await of the files.
        s().host.answer(ConnectionStack::kVpnChannel, "core.workingDir", s().envelope.support.path() + "/core", 3s);
        TaskProbe<void> pressed(vpn().toggle());
        ASSERT_TRUE(
            s().waitFor([&] { return !s().host.callsTo(ConnectionStack::kVpnChannel, "core.workingDir").isEmpty(); }));
        ASSERT_EQ(vpn().status(), VpnStatus::connecting);
        if (c.userStop) {
            TaskProbe<void> cancelled(vpn().toggle());
            s().settle();
        } else {
            s().serverList.reset();
        }
        // Four seconds pass the three-second answer, so the flow has resumed and ended by itself.
        // The single log line below shows that it stopped at its own check before the start.
        s().advance(4s);
        EXPECT_TRUE(s().waitFor([&] { return pressed.isDone(); }));
        EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
        EXPECT_EQ(s().startCalls(), 0);
        EXPECT_TRUE(s().host.callsTo(kAppleChannel, "tun.install").isEmpty());
        EXPECT_EQ(s().logLines("connect aborted: stopped before the tunnel start").size(), 1);
    }
}

// Two flows overlap. The first waits three seconds for the folder and is cancelled; one second
// later the second press gets its answer at once; 2.1 s after that, at about 3.1 s, the first
// resumes. It must neither start a tunnel nor change the status, which belongs to the second flow
// by then.
TEST_F(VpnConnectionControllerTest, AStoppedConnectThatResumesAfterTheNextPressLeavesTheNewConnectAlone) {
    const QString core = s().envelope.support.path() + "/core";
    s().host.answer(ConnectionStack::kVpnChannel, "core.workingDir", core, 3s);
    TaskProbe<void> first(vpn().toggle());
    ASSERT_TRUE(
        s().waitFor([&] { return !s().host.callsTo(ConnectionStack::kVpnChannel, "core.workingDir").isEmpty(); }));
    TaskProbe<void> cancelled(vpn().toggle());
    s().settle();
    ASSERT_EQ(vpn().status(), VpnStatus::disconnected);

    // The next press finds the folder at once and gets to the tunnel start
    // while the stopped flow still waits.
    s().advance(1s);
    s().host.answer(ConnectionStack::kVpnChannel, "core.workingDir", core);
    // Only statuses from this index on are examined, since the cancel above has rightly produced a
    // disconnected of its own.
    const qsizetype pressedAt = s().statuses.size();
    TaskProbe<void> second(vpn().toggle());
    s().advance(2100ms);
    // The first flow being done is part of the condition: without it the checks could run before
    // it resumes, which is the moment this test is about.
    ASSERT_TRUE(s().waitFor([&] { return first.isDone() && s().startCalls() == 1; }));
    s().settle();
    EXPECT_EQ(s().startCalls(), 1);
    EXPECT_FALSE(s().statuses.mid(pressedAt).contains(VpnStatus::disconnected)) << "the stopped flow keeps quiet";
    EXPECT_EQ(vpn().status(), VpnStatus::connecting);
    s().event("connecting");
    s().event("connected");
    EXPECT_EQ(vpn().status(), VpnStatus::connected);
}

// The fetched set names both regions but holds no document for either. Once a set has been
// fetched, the controller uses that one alone: it ends the connect with a warning instead of
// falling back to the built-in set.
TEST_F(VpnConnectionControllerTest, AFetchedSetWithoutDocumentsEndsTheConnectWithoutABaseConfig) {
    ScopedLocale locale(QStringLiteral("en_US"));
    s().envelope.service.setAnswer(
        "/api/v1/app/core-config/fetch",
        FakeAnswer::ok(
            {{"configs", {{"cn", FakeJson::object()}, {"global", FakeJson::object()}}}, {"updated_at", 1741348800}}));
    ASSERT_TRUE(s().coreConfig.builtIn()) << "the built-in set is there and must not be used";
    s().connect();
    EXPECT_TRUE(s().waitFor([&] { return s().running.back()->isDone(); }));
    ASSERT_TRUE(s().coreConfig.fetched());
    EXPECT_EQ(s().logLines("connect aborted: no base config for CoreRegion.global/CoreStack.dual").size(), 1);
    EXPECT_EQ(s().toasts.shown, QStringList{"warning: " + appText("vpn.connect.config_failed")});
    EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
    EXPECT_EQ(s().startCalls(), 0);
}

// The app's state alone decides between toast and notification. Without the notification service a
// drop in the background shows nothing, and a drop in the foreground still gives its toast.
TEST_F(VpnConnectionControllerTest, ADropToastsInTheForegroundWithOrWithoutTheNotificationService) {
    struct Case {
        const char* name;
        AppLifecycleState state;
        bool notificationService;
        bool toast;
        bool notification;
    };
    const Case cases[] = {
        {"foreground", AppLifecycleState::resumed, true, true, false},
        {"foreground without notifications", AppLifecycleState::resumed, false, true, false},
        {"background", AppLifecycleState::hidden, true, false, true},
        {"background without notifications", AppLifecycleState::hidden, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Removed after SetUp, which makes a new stack for the row, and before the drop. The stack
        // keeps its own pointer to the fake, so its list can still be read below.
        if (!c.notificationService) ServiceRegistry::instance().remove<LocalNotificationsInterface>();
        s().lifecycle->moveTo(c.state);
        s().host.answer(kAppleChannel, "tun.lastStopReason", QVariantMap{{"raw", 2}, {"src", "provider"}});
        connectAndComeUp();
        s().advance(5s);
        s().event("disconnected");
        s().advance(1s);
        // The failure record appears in all four rows, so it serves as the sign that the drop was
        // handled. Without it the rows that expect no toast could pass before anything had
        // happened.
        ASSERT_TRUE(s().waitFor([&] { return s().failures->triggers().contains("session_drop"); }));
        s().settle(50ms);
        EXPECT_EQ(s().toasts.shown.contains("warning: " + appText("notify.vpn.dropped.body")), c.toast);
        EXPECT_EQ(s().notifications->shown.size(), c.notification ? 1 : 0);
    }
}

// Consent is asked for only when no profile is installed and there is a screen to ask on. The
// stored flag is written on acceptance alone: a connect that skips the question starts the tunnel
// but leaves the flag unset.
TEST_F(VpnConnectionControllerTest, TheFirstTunConnectAsksForConsentUnlessAProfileOrNoScreenMakesItNeedless) {
    struct Case {
        const char* name;
        bool profileInstalled;
        bool screen;
        std::optional<QString> answer;
        bool asked;
        bool stored;
        bool started;
    };
    const Case cases[] = {
        {"accepted", false, true, QStringLiteral("accept"), true, true, true},
        {"declined", false, true, QStringLiteral("decline"), true, false, false},
        {"profile already installed", true, true, std::nullopt, false, false, true},
        {"no screen", false, false, std::nullopt, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        s().host.answer(kAppleChannel, "tun.isInstalled", c.profileInstalled);
        s().screens.screen = c.screen;
        if (c.answer) s().screens.choiceAnswers.push_back(c.answer);
        TaskProbe<void> connecting(vpn().connect());
        s().advance(10ms, 1ms);
        // The rows end differently: a declined connect finishes, while an accepted one gets to the
        // start and may go on waiting for events that this test does not send.
        ASSERT_TRUE(s().waitFor([&] { return connecting.isDone() || s().startCalls() > 0; }));
        EXPECT_EQ(s().screens.choices.size(), c.asked ? 1 : 0);
        if (c.asked) {
            const ConnectionChoice& dialog = s().screens.choices.first();
            EXPECT_EQ(dialog.title, appText("vpn.consent.title"));
            EXPECT_EQ(dialog.body, appText("vpn.consent.message"));
            EXPECT_FALSE(dialog.dismissible);
            ASSERT_EQ(dialog.buttons.size(), 2);
            EXPECT_EQ(dialog.buttons[0].label, appText("vpn.consent.accept"));
            EXPECT_EQ(dialog.buttons[1].label, appText("vpn.consent.decline"));
        }
        s().settle();
        EXPECT_EQ(s().storage.getBool("vpn.consent_shown"), c.stored);
        EXPECT_EQ(s().startCalls(), c.started ? 1 : 0);
        if (!c.started) {
            EXPECT_EQ(s().logLines("connect aborted: vpn consent").size(), 1);
            EXPECT_EQ(vpn().status(), VpnStatus::disconnected);
        }
    }
    // Once consented, the next connect asks nothing.
    store("vpn.consent_shown", true);
    s().host.answer(kAppleChannel, "tun.isInstalled", false);
    s().screens.choices.clear();
    TaskProbe<void> again(vpn().connect());
    ASSERT_TRUE(s().waitFor([&] { return s().startCalls() > 0; }));
    EXPECT_TRUE(s().screens.choices.isEmpty());
}

// The stored text has to match exactly, including its case. "Proxy" and "global" both fall back to
// smart routing, and "proxy" is no tunnel mode, so it gives tun. Missing keys give the same
// defaults.
TEST_F(VpnConnectionControllerTest, TheStoredModesAreReadExactlyAndAnythingElseGivesTheDefaults) {
    struct Case {
        std::optional<const char*> routing;
        std::optional<const char*> tunnel;
        RoutingMode expectedRouting;
        TunnelMode expectedTunnel;
    };
    const Case cases[] = {
        {"proxy", "system_proxy", RoutingMode::proxy, TunnelMode::systemProxy},
        {"Proxy", "System_Proxy", RoutingMode::smart, TunnelMode::tun},
        {"global", "proxy", RoutingMode::smart, TunnelMode::tun},
        {"smart", "tun", RoutingMode::smart, TunnelMode::tun},
        {std::nullopt, std::nullopt, RoutingMode::smart, TunnelMode::tun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routing.value_or("(none)"));
        // The stack is shared by the rows, so both keys are removed first; otherwise the row
        // without values would read those of the row before it.
        s().account.drive(s().storage.remove("routing_mode"));
        s().account.drive(s().storage.remove("tunnel_mode"));
        if (c.routing) store("routing_mode", *c.routing);
        if (c.tunnel) store("tunnel_mode", *c.tunnel);
        vpn().loadModes();
        EXPECT_EQ(vpn().routingMode(), c.expectedRouting);
        EXPECT_EQ(vpn().tunnelMode(), c.expectedTunnel);
    }
}

// A variant keeps its id when its address changes. The test follows one variant from the older
// address to the newer one, lets the connect with it fail and checks that only the newer address
// is forgotten.
TEST_F(VpnConnectionControllerTest, AVariantOptimisedAgainConnectsToItsNewAddressAndAFailureForgetsThatOne) {
    CdnApi cdnApi(*s().envelope.api);
    Registered<CdnOptimizerService, CdnOptimizerService> optimiser(
        std::make_shared<CdnOptimizerService>(cdnApi, s().storage));
    const auto jp = [](const char* ip) {
        return CdnOptimizationResult{QStringLiteral("JP"),
                                     CdnOptimizedIp{7, QStringLiteral("cloudflare"), QString::fromLatin1(ip), 90.0},
                                     std::nullopt, 1741350000000};
    };
    // The history starts with both addresses, the newer one first, so that the final check can
    // show which of them was removed.
    store(CdnOptimizerService::kGoodIpsKey,
          WireJson::parse(R"({"JP": {"cloudflare|v4": ["104.16.7.7", "104.16.1.1"]}})"));
    // The older result is set before the nodes are loaded, so that the variant already exists and
    // can be selected by its id.
    optimiser->setResult(QStringLiteral("JP"), jp("104.16.1.1"));
    ServerNode source = testNode(7, "JP", true, "Tokyo 7");
    source.cdnProvider = QStringLiteral("cloudflare");
    s().useNodes({source, testNode(8, "JP", true, "Tokyo 8")}, false);
    const qint64 variantId = optimizedNodeId(QStringLiteral("JP"), false);
    s().serverList.selectNode(*findNodeById(s().serverList.nodes(), variantId));

    // The nodes screen optimises the country again and injects the new address.
    optimiser->setResult(QStringLiteral("JP"), jp("104.16.7.7"));
    // The injection has to update the selected node too, not only the list. If the selection kept
    // the older address, the connect would use it and the failure would be charged to the wrong
    // one.
    s().serverList.injectOptimizedNode(jp("104.16.7.7"));
    ASSERT_TRUE(s().serverList.selectedNode());
    EXPECT_EQ(s().serverList.selectedNode()->addressOverride, "104.16.7.7");
    EXPECT_EQ(s().storage.getInt(ServerListController::kSelectedKey), variantId);

    vpn().setTunnelMode(TunnelMode::systemProxy);
    s().connect();
    const WireJson config = parsed(s().lastCall("compat.start").value("configJson").toString());
    EXPECT_EQ(config["outbounds"][0]["address_override"], "104.16.7.7");

    // The attempt drops: the address that failed is the one forgotten, the
    // older one stays in the history.
    s().event("connecting");
    // A disconnected event that follows connecting, with no connected in between, is a failed
    // attempt. That is what takes the address out of the history and drops the current result for
    // the country.
    s().event("disconnected");
    ASSERT_EQ(vpn().status(), VpnStatus::disconnected);
    EXPECT_EQ(s().storage.read(CdnOptimizerService::kGoodIpsKey, LocalStorage::ValueType::map).dump(),
              R"({"JP":{"cloudflare|v4":["104.16.1.1"]}})");
    EXPECT_FALSE(optimiser->resultFor(QStringLiteral("JP")));
}

// A second controller on the same stack plays the next run of the app. The leftovers are cleared
// only when the tunnel side says that nothing runs ("disconnected" or "invalid"). A running tunnel
// or a failed question leaves the mark and the system proxy alone, since clearing them could cut
// into a live session.
TEST_F(VpnConnectionControllerTest, AfterTheFirstFrameAStartClearsWhatTheLastRunLeft) {
    struct Case {
        const char* label;
        std::optional<QString> tunnel;  // none: the tunnel side fails the question
        QStringList leftover;
        bool markCleared;
    };
    const Case cases[] = {
        {"nothing runs any more", QStringLiteral("disconnected"), {"Wi-Fi", "USB LAN"}, true},
        {"no tunnel profile", QStringLiteral("invalid"), {}, true},
        {"the tunnel still runs", QStringLiteral("connected"), {}, false},
        {"the tunnel side does not say", std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const qint64 mark = s().envelope.time->epochMs() - 60'000;
        store(VpnConnectionController::kConnectedAtKey, mark);
        if (c.tunnel)
            s().host.answer(kAppleChannel, "tun.status", *c.tunnel);
        else
            s().host.fail(kAppleChannel, "tun.status", "unavailable", "no tunnel side");
        s().host.answer(kAppleChannel, "compat.clearLeftoverProxy", c.leftover);
        // The rows share one stack, so the recorded calls are cleared and the current number of
        // log lines is kept, to look only at what this row adds.
        s().host.clearCalls();
        const int before = int(s().envelope.log.lines().size());

        // The gate must be held before onInit(), which would otherwise be free to ask at once and
        // leave nothing to check about the time before the first frame.
        FirstFrameGate::instance().hold();
        VpnConnectionController next(s().serverList, s().coreConfig, *s().settings, *s().ruleSets, s().storage,
                                     s().networkStack);
        next.onInit();
        s().settle();
        EXPECT_TRUE(s().host.callsTo(kAppleChannel, "tun.status").isEmpty()) << "nothing before the first frame";
        FirstFrameGate::instance().open();
        s().settle();

        const QStringList lines = s().envelope.log.lines().mid(before);
        // A missing key reads as 0, and the mark stored above is far from 0, so this comparison
        // tells whether it was removed.
        EXPECT_EQ(s().storage.getInt(VpnConnectionController::kConnectedAtKey) == 0, c.markCleared);
        EXPECT_EQ(lines.contains("[I] vpn: connected-at mark of an earlier run cleared"), c.markCleared);
        const auto asked = s().host.callsTo(kAppleChannel, "compat.clearLeftoverProxy");
        ASSERT_EQ(asked.size(), c.markCleared ? 1 : 0) << "only while no tunnel runs";
        if (c.markCleared) {
            EXPECT_EQ(asked[0].args, (QVariantMap{{"port", s().settings->mixedPort()}}));
        }
        // The second row does ask for the cleaning but gets an empty list back, so no line is
        // logged: the message appears only when a network service was really changed.
        EXPECT_EQ(lines.contains("[I] system proxy left by an earlier run cleared: Wi-Fi, USB LAN"),
                  !c.leftover.isEmpty());
        next.onClose();
    }
}
