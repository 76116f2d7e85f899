/*
 * Exercises NodesController from outside: ping cooldowns, the plan gate, speed tests, node
 * switching, CDN optimisation and creation through the service registry. The base fixture builds a
 * ConnectionStack with scripted host answers, publishes a running plan and four nodes, and
 * registers recorders that the tests read afterwards. Controller calls are coroutines held in a
 * TaskProbe, and tests move the stack's clock by hand, so cooldowns and delayed replies can be cut
 * at exact milliseconds. A derived fixture adds a loopback CDN server and a real optimiser.
 * Teardown unregisters the services before the stack is destroyed.
 */
#include "connection/connection_stack.h"
#include "loopback_cdn_server.h"

#include "account/user_controller.h"
#include "core/route_scope.h"
#include "home/main_shell_interface.h"
#include "nodes/cdn_api.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/cdn_random.h"
#include "nodes/node_probe_service.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/nodes_controller.h"
#include "nodes/optimized_nodes.h"
#include "shop/plan_catalog_interface.h"
#include "shop/plan_sheets_interface.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The catalogue and the shop's sheets in one recorder.
class RecordingPlans final : public PlanCatalogInterface, public PlanSheetsInterface {
public:
    bool hasPlan(qint64 planId) const override { return listed.contains(planId); }
    // Counts the call and leaves listed as it is, so a plan that was missing before a reload is
    // still missing after it. The renewal test depends on that to reach the "unavailable" toast.
    QCoro::Task<> reload() override {
        ++reloads;
        co_return;
    }
    void openRenewSheet(qint64 planId) override { renewed << planId; }
    void showTrafficDepletedSheet() override { ++depletedSheets; }
    // Leaves no trace, so nothing in this recorder tells whether that sheet was asked for.
    void openResetPackSheet(qint64, qint64) override {}
    QList<qint64> listed;
    QList<qint64> renewed;
    int reloads = 0;
    int depletedSheets = 0;
};

// Builds a subscription to plan 3. With the defaults both usage and allowance are 0, which SetUp
// publishes as a plan that lets pings through. The gate test passes renew = 2 to get an expired
// plan that cannot be renewed; the default 1 gives one that can.
UserSubscription runningPlan(qint64 expiredAt, qint64 used = 0, qint64 allowed = 0, qint64 renew = 1) {
    UserSubscription sub;
    sub.planId = 3;
    sub.expiredAt = expiredAt;
    sub.u = used;
    sub.transferEnable = allowed;
    UserPlan plan;
    plan.name = QStringLiteral("Pro");
    plan.renew = renew;
    sub.plan = plan;
    return sub;
}

// The provider key is what separates this node from a plain testNode: it matches the "edge"
// provider the optimiser is given, and it makes the node's country one that can be optimised.
ServerNode countryNode(qint64 id, const char* country) {
    ServerNode node = testNode(id, QString::fromLatin1(country));
    node.cdnProvider = QStringLiteral("edge");
    return node;
}

class NodesControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Order matters from here on: the stack owns what the probe service and the controller are
        // built from, so it has to exist first and is released last in TearDown.
        stack = std::make_unique<ConnectionStack>();
        stack->account.signIn();
        probes = std::make_unique<NodeProbeService>(stack->serverList, stack->coreConfig);
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<MainShellInterface>(shell);
        registry.put<PlanCatalogInterface>(plans);
        // The same object is registered under both plan interfaces, so catalogue lookups and
        // opened sheets land in one set of counters.
        registry.put<PlanSheetsInterface>(plans);
        registry.put<NodeSpeedTestService>(speedTests);
        // A ping reply of 80 ms is the default for the tests. The latency they then read from the
        // server list is 40, half of the reply.
        stack->host.answer(QString::fromLatin1(ConnectionStack::kVpnChannel), QStringLiteral("ping.run"),
                           QVariantList{QVariantMap{{QStringLiteral("ms"), 80}}});
        s().account.user->publishSubscription(runningPlan(now() + 86400));
        // JP has two nodes that can be pinged. HK has one, because node 4 is made without a sealed
        // payload, which the ping counts below rely on. onInit is not called on the controller
        // here, so the list comes from this line and not from a load.
        s().useNodes({testNode(1, "JP"), testNode(2, "JP"), testNode(3, "HK"), testNode(4, "HK", false)});
        controller =
            std::make_unique<NodesController>(s().serverList, *probes, *s().vpn, s().storage, *s().account.user);
    }
    void TearDown() override {
        // The controller goes first because it was built on the probe service and on parts of the
        // stack. The registry is a process-wide singleton, so an entry left behind would reach the
        // next test.
        controller.reset();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<NodeSpeedTestService>();
        registry.remove<PlanSheetsInterface>();
        registry.remove<PlanCatalogInterface>();
        registry.remove<MainShellInterface>();
        probes.reset();
        stack.reset();
    }

    ConnectionStack& s() { return *stack; }
    // Seconds on the stack's own clock, the one the tests advance. Expiry times have to be derived
    // from it, not from the system clock.
    qint64 now() { return s().envelope.time->epochSeconds(); }
    // A running total since SetUp. Tests that ping more than once compare it with an earlier value
    // instead of expecting an absolute number.
    int pings() { return int(s().host.callsTo(QString::fromLatin1(ConnectionStack::kVpnChannel), "ping.run").size()); }
    template <typename T>
    void finish(TaskProbe<T>& task) {
        // A failed ASSERT returns from this helper only, so the calling test carries on; the same
        // holds for run and connectVpn. The early return also keeps result() from being read on a
        // task that is not done.
        ASSERT_TRUE(s().waitFor([&] { return task.isDone(); }));
        task.result();
    }
    void run(QCoro::Task<> task) {
        TaskProbe<void> probe(std::move(task));
        finish(probe);
    }
    // Builds the expected text through the same translation lookup as the app, with the "info: "
    // prefix the toast recorder puts before the message.
    QString cooldownToast(int seconds) {
        return "info: " +
               appText(QStringLiteral("nodes.cooldown"), {{QStringLiteral("seconds"), QString::number(seconds)}});
    }
    // Asking for a connection is only half of it: the host's "connected" event has to be played as
    // well before the status is checked.
    void connectVpn() {
        s().connect();
        s().event("connected");
        ASSERT_EQ(s().vpn->status(), VpnStatus::connected);
    }

    // Fixes the language for the whole test. As the first member it is constructed before the
    // stack and destroyed after it.
    ScopedLocale locale{QStringLiteral("en_US")};
    std::unique_ptr<ConnectionStack> stack;
    std::unique_ptr<NodeProbeService> probes;
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    std::shared_ptr<RecordingPlans> plans = std::make_shared<RecordingPlans>();
    std::shared_ptr<NodeSpeedTestService> speedTests = std::make_shared<NodeSpeedTestService>();
    std::unique_ptr<NodesController> controller;
};

}  // namespace

TEST_F(NodesControllerTest, TheStartReadsBothSettingsAndLoadsTheList) {
    struct Case {
        std::optional<bool> autoSwitch;
        std::optional<bool> sortByLatency;
        bool expectedAutoSwitch;
        bool expectedSort;
    };
    // The first case has nothing stored and shows the defaults: auto switch on, sorting off. The
    // second stores the opposite of both, so a controller that ignored the storage would fail it.
    for (const Case& c : {Case{std::nullopt, std::nullopt, true, false}, Case{false, true, false, true}}) {
        for (const auto& [key, value] : {std::pair{NodesController::kAutoSwitchKey, c.autoSwitch},
                                         std::pair{NodesController::kSortByLatencyKey, c.sortByLatency}}) {
            if (value)
                run(s().storage.write(QString::fromLatin1(key), *value));
            else
                run(s().storage.remove(QString::fromLatin1(key)));
        }
        // Scripted before onInit, because starting the controller also loads the node list, and
        // the wait below needs that load to succeed.
        s().repository.answerNodes({testNode(9, "SG")});
        NodesController fresh(s().serverList, *probes, *s().vpn, s().storage, *s().account.user);
        fresh.onInit();
        EXPECT_EQ(fresh.autoSwitch(), c.expectedAutoSwitch);
        EXPECT_EQ(fresh.sortByLatency(), c.expectedSort);
        ASSERT_TRUE(s().waitFor([&] { return fresh.status() == PageState::loaded; }));
    }
    run(controller->setAutoSwitch(false));
    EXPECT_FALSE(s().storage.getBool(QString::fromLatin1(NodesController::kAutoSwitchKey), true));
    run(controller->setSortByLatency(true));
    EXPECT_TRUE(s().storage.getBool(QString::fromLatin1(NodesController::kSortByLatencyKey), false));
}

TEST_F(NodesControllerTest, ANodesCooldownToastCountsWholeSecondsLeftRoundedDown) {
    struct Case {
        std::chrono::milliseconds after;
        std::optional<int> toastSeconds;
    };
    // The cooldown lasts 30 s. After 100 ms, 29.9 s are left and the toast says 29. After 29.6 s,
    // 0.4 s is left, which still refuses the ping although the toast says 0. At exactly 30 s the
    // ping is allowed again.
    const Case cases[] = {{100ms, 29}, {29'600ms, 0}, {30'000ms, std::nullopt}};
    for (const Case& c : cases) {
        // Cooldowns live in the controller, so a new one starts each case without those of the
        // case before. The host's call log is not reset, hence the count taken just below.
        controller =
            std::make_unique<NodesController>(s().serverList, *probes, *s().vpn, s().storage, *s().account.user);
        const int before = pings();
        run(controller->pingOneNode(testNode(1)));
        ASSERT_EQ(pings(), before + 1);
        s().advance(c.after, c.after);
        s().toasts.shown.clear();
        run(controller->pingOneNode(testNode(1)));
        if (c.toastSeconds) {
            EXPECT_EQ(s().toasts.shown, QStringList{cooldownToast(*c.toastSeconds)}) << c.after.count();
            EXPECT_EQ(pings(), before + 1);
        } else {
            EXPECT_TRUE(s().toasts.shown.isEmpty());
            EXPECT_EQ(pings(), before + 2);
        }
        // Another node has a cooldown of its own.
        run(controller->pingOneNode(testNode(2)));
        EXPECT_EQ(s().serverList.latencies().value(2), 40);
    }
}

TEST_F(NodesControllerTest, ANodeWithoutASealedPayloadIsNotPingedButStartsItsCooldown) {
    run(controller->pingOneNode(testNode(4, "HK", false)));
    EXPECT_EQ(pings(), 0);
    // One millisecond later 29.999 s remain, which rounds down to 29. The toast proves that the
    // first call started the cooldown even though no ping was sent.
    s().advance(1ms, 1ms);
    run(controller->pingOneNode(testNode(4, "HK", false)));
    EXPECT_EQ(s().toasts.shown, QStringList{cooldownToast(29)});
}

TEST_F(NodesControllerTest, TheGroupCooldownIsSharedAcrossCountries) {
    run(controller->pingGroup(QStringLiteral("JP")));
    EXPECT_EQ(pings(), 2);
    EXPECT_EQ(s().serverList.latencies().size(), 2);
    // The group cooldown is 60 s, started by the JP ping. At 59 s a ping of HK is refused with 1 s
    // left, and one second later it goes through.
    s().advance(59s, 59s);
    run(controller->pingGroup(QStringLiteral("HK")));
    EXPECT_EQ(s().toasts.shown, QStringList{cooldownToast(1)});
    EXPECT_EQ(pings(), 2);
    s().advance(1s, 1s);
    run(controller->pingGroup(QStringLiteral("HK")));
    EXPECT_EQ(pings(), 3) << "the node without a sealed payload is skipped";
    EXPECT_EQ(s().serverList.latencies().value(3), 40);
}

TEST_F(NodesControllerTest, AGroupPingShowsItsCountryAndStopsAtTheNextCheck) {
    QList<ServerNode> many;
    for (int id = 10; id < 20; ++id) many << testNode(id, "JP");
    s().useNodes(many);
    // Replaces the immediate answer with one that takes a second of clock time, so the group ping
    // can be observed while it is still running.
    s().host.answer(QString::fromLatin1(ConnectionStack::kVpnChannel), QStringLiteral("ping.run"),
                    QVariantList{QVariantMap{{QStringLiteral("ms"), 80}}}, 1s);
    controller->stopGroupPing();
    EXPECT_FALSE(controller->stoppingGroupPing()) << "nothing runs";
    TaskProbe<void> pinging(controller->pingGroup(QStringLiteral("JP")));
    // Ten nodes are waiting, but no reply has arrived yet, so the count stands at 3 with seven
    // pings unsent. That leaves room to see whether the stop holds them back.
    ASSERT_TRUE(s().waitFor([&] { return pings() == 3; }));
    EXPECT_EQ(controller->pingingGroup(), "JP");
    controller->stopGroupPing();
    EXPECT_TRUE(controller->stoppingGroupPing());
    // Stopping does not cut off pings already sent. The three replies arrive now, and the workers
    // then see the stop instead of taking another node.
    s().advance(1s, 1s);
    finish(pinging);
    EXPECT_EQ(pings(), 3) << "the three workers stop at their next check";
    EXPECT_FALSE(controller->pingingGroup());
    EXPECT_FALSE(controller->stoppingGroupPing());
}

TEST_F(NodesControllerTest, ARefusedPingStartsNoCooldown) {
    connectVpn();
    s().toasts.shown.clear();
    run(controller->pingOneNode(testNode(1)));
    run(controller->pingGroup(QStringLiteral("JP")));
    const QString blocked = "info: " + appText(QStringLiteral("nodes.ping.blocked.connected"));
    EXPECT_EQ(s().toasts.shown, (QStringList{blocked, blocked}));
    EXPECT_EQ(pings(), 0);
    // Back to disconnected without moving the clock by hand to sit out a cooldown. Had the refused
    // calls started one, the calls below would show a cooldown toast.
    run(s().vpn->disconnect());
    s().event("disconnected");
    ASSERT_EQ(s().vpn->status(), VpnStatus::disconnected);
    s().toasts.shown.clear();
    run(controller->pingOneNode(testNode(1)));
    run(controller->pingGroup(QStringLiteral("JP")));
    EXPECT_TRUE(s().toasts.shown.isEmpty()) << s().toasts.shown.join(u'\n').toStdString();
    // One ping for the single node plus two for the JP group.
    EXPECT_EQ(pings(), 3);
}

TEST_F(NodesControllerTest, TheProbeGateChecksThePlanTheTrafficAndTheExpiry) {
    const qint64 t = now();
    // One row per gate outcome. A title means the probe is blocked and a question is asked;
    // confirm is the user's answer to it. The last three fields are what a confirmed question
    // leads to: a shell tab, the depleted sheet or the renew sheet.
    struct Case {
        const char* name;
        std::optional<UserSubscription> sub;
        std::optional<const char*> title;
        const char* message;
        bool confirm;
        QList<int> tabs;
        int depletedSheets;
        QList<qint64> renewed;
    };
    // Only the id is missing; the plan's name, renewal flag and future expiry remain. The gate
    // therefore has to decide by the id.
    UserSubscription noPlan = runningPlan(t + 3600);
    noPlan.planId.reset();
    UserSubscription noExpiry = runningPlan(0, 5, 10);
    noExpiry.expiredAt.reset();
    // The limits are exact. Usage 10 of 10 is depleted, while 5 of 10 passes. An expiry of t - 1
    // is expired, but one equal to t is not, and 0 or no value means the plan does not expire. The
    // row with confirm false shows that declining the question still blocks the probe but opens
    // nothing.
    const Case cases[] = {
        {"no subscription",
         std::nullopt,
         "connect.blocked.noPlan.title",
         "connect.blocked.noPlan.body",
         true,
         {2},
         0,
         {}},
        {"no plan id", noPlan, "connect.blocked.noPlan.title", "connect.blocked.noPlan.body", false, {}, 0, {}},
        {"u + d at the allowance",
         runningPlan(t + 3600, 10, 10),
         "connect.blocked.depleted.title",
         "connect.blocked.depleted.body",
         true,
         {},
         1,
         {}},
        {"expired a second ago",
         runningPlan(t - 1, 0, 10),
         "connect.blocked.expired.title",
         "connect.blocked.expired.body",
         true,
         {},
         0,
         {3}},
        {"expired, no renewal",
         runningPlan(t - 1, 0, 10, 2),
         "connect.blocked.expired.title",
         "connect.blocked.expired.bodyNoRenew",
         true,
         {2},
         0,
         {}},
        {"expiry 0 is no expiry", runningPlan(0, 5, 10), std::nullopt, "", false, {}, 0, {}},
        {"expiry at this second", runningPlan(t, 5, 10), std::nullopt, "", false, {}, 0, {}},
        {"no expiry at all", noExpiry, std::nullopt, "", false, {}, 0, {}},
    };
    // Lists the plan up front, so a confirmed renewal opens its sheet directly. Without this the
    // expired row would get the "unavailable" toast instead.
    plans->listed = {3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders outlive a single row, so they are emptied before the next subscription is
        // published.
        s().screens.questions.clear();
        s().screens.messages.clear();
        shell->tabs.clear();
        plans->depletedSheets = 0;
        plans->renewed.clear();
        if (c.sub)
            s().account.user->publishSubscription(*c.sub);
        else
            s().account.user->reset();
        s().screens.answers = {c.confirm};
        TaskProbe<bool> gate(controller->checkProbeBlocked());
        finish(gate);
        // Gives whatever the answer set off the chance to finish before the tabs and sheets are
        // read.
        s().settle();
        EXPECT_EQ(gate.result(), c.title.has_value());
        if (c.title) {
            EXPECT_EQ(s().screens.questions, QStringList{appText(*c.title)});
            EXPECT_EQ(s().screens.messages, QStringList{appText(c.message)});
        } else {
            EXPECT_TRUE(s().screens.questions.isEmpty());
        }
        EXPECT_EQ(shell->tabs, c.tabs);
        EXPECT_EQ(plans->depletedSheets, c.depletedSheets);
        EXPECT_EQ(plans->renewed, c.renewed);
    }
}

TEST_F(NodesControllerTest, RenewingAPlanTheCatalogueLacksReloadsItOnceThenSaysItIsGone) {
    // Nothing is listed yet, so the lookup of plan 3 fails before and after the reload.
    s().account.user->publishSubscription(runningPlan(now() - 5, 0, 10));
    controller->renewCurrentPlan();
    s().settle();
    EXPECT_EQ(plans->reloads, 1);
    EXPECT_TRUE(plans->renewed.isEmpty());
    EXPECT_EQ(s().toasts.shown.last(), "info: " + appText(QStringLiteral("plans.renew.unavailable")));
    // Once the catalogue has the plan, the sheet opens without another reload and the counter
    // stays at 1.
    plans->listed = {3};
    controller->renewCurrentPlan();
    s().settle();
    EXPECT_EQ(plans->renewed, QList<qint64>{3});
    EXPECT_EQ(plans->reloads, 1);
}

TEST_F(NodesControllerTest, TheSpeedTestAsksFirstAndIsRefusedWhileConnectedOrBusy) {
    // The one-second delay keeps a test in flight long enough for a second request to meet it.
    s().host.answer(QString::fromLatin1(ConnectionStack::kVpnChannel), QStringLiteral("speedtest.run"),
                    QVariantMap{{QStringLiteral("speed_bps"), 1000000}}, 1s);
    // An expired plan does not matter here.
    s().account.user->publishSubscription(runningPlan(now() - 5, 0, 10));
    s().screens.answers = {false};
    run(controller->confirmSpeedTest(testNode(1)));
    EXPECT_EQ(s().screens.questions, QStringList{appText(QStringLiteral("nodes.speedtest"))});
    EXPECT_TRUE(s().screens.messages.first().contains(QStringLiteral("20 MB")))
        << s().screens.messages.first().toStdString();
    EXPECT_FALSE(speedTests->inFlight());

    s().screens.answers = {true};
    TaskProbe<void> testing(controller->confirmSpeedTest(testNode(1)));
    // Waits for the first test to be in flight; before that, the request for node 2 could not be
    // refused as busy.
    ASSERT_TRUE(s().waitFor([&] { return speedTests->inFlight().has_value(); }));
    run(controller->confirmSpeedTest(testNode(2)));
    EXPECT_EQ(s().toasts.shown.last(), "info: " + appText(QStringLiteral("nodes.speedtest.busy")));
    s().advance(1s, 1s);
    finish(testing);
    // The scripted speed of 1000000 is expected as 3000000 in the result, three times the host's
    // value.
    EXPECT_EQ(speedTests->results().value(1).speedBps, 3000000);

    connectVpn();
    s().screens.questions.clear();
    // While connected the refusal comes before the question, so questions stays empty after this
    // call.
    run(controller->confirmSpeedTest(testNode(1)));
    EXPECT_EQ(s().toasts.shown.last(), "info: " + appText(QStringLiteral("nodes.speedtest.blocked.connected")));
    EXPECT_TRUE(s().screens.questions.isEmpty());
}

TEST_F(NodesControllerTest, SwitchingWhileDisconnectedOnlySelectsAndStores) {
    s().toasts.shown.clear();
    run(controller->switchToNode(testNode(3, "HK")));
    EXPECT_EQ(s().serverList.selectedNode()->id, 3);
    EXPECT_EQ(s().storage.getInt(QString::fromLatin1(ServerListController::kSelectedKey)), 3);
    EXPECT_TRUE(s().toasts.shown.isEmpty());
    EXPECT_TRUE(shell->tabs.isEmpty());
}

TEST_F(NodesControllerTest, SwitchingWhileConnectedMovesTheConnectionAndSwitchingToTheSelectedNodeDoesNothing) {
    connectVpn();
    // connectVpn has already caused start calls, so the checks below count from here.
    const int starts = s().startCalls();
    s().toasts.shown.clear();
    // Picking the node that is already selected must not restart the tunnel: no toast and no new
    // start call.
    run(controller->switchToNode(*s().serverList.selectedNode()));
    EXPECT_TRUE(s().toasts.shown.isEmpty());
    EXPECT_EQ(s().startCalls(), starts);

    ServerNode target = testNode(2, "JP", true, QStringLiteral("日本 02"));
    // QCoro tasks start running when they are created, so the selection and the "switching" toast
    // are there before any time passes.
    TaskProbe<void> switching(controller->switchToNode(target));
    EXPECT_EQ(s().serverList.selectedNode()->id, 2);
    EXPECT_EQ(s().toasts.shown, QStringList{"info: " + appText(QStringLiteral("nodes.switching"),
                                                               {{QStringLiteral("name"), target.name}})});
    // The move to the home tab comes 300 ms after the switch begins: not yet at 299 ms, done one
    // millisecond later.
    s().advance(299ms, 299ms);
    EXPECT_TRUE(shell->tabs.isEmpty());
    s().advance(1ms, 1ms);
    EXPECT_EQ(shell->tabs, QList<int>{MainShellInterface::kHomeTab});
    // The old tunnel is stopped before the new one starts. The switch needs the "disconnected"
    // event to go on, and the test has to play it because the host is scripted.
    ASSERT_TRUE(s().waitFor([&] { return !s().host.callsTo(kAppleChannel, "tun.stop").isEmpty(); }));
    s().event("disconnected");
    // Moves the clock in steps of 100 ms, at most 5 s, and leaves as soon as the new start is
    // seen. The "connected" event must come after that start to count for the new connection.
    for (int step = 0; step < 50 && s().startCalls() == starts; ++step) s().advance(100ms);
    s().event("connected");
    for (int step = 0; step < 50 && !switching.isDone(); ++step) s().advance(100ms);
    ASSERT_TRUE(switching.isDone());
    EXPECT_EQ(s().startCalls(), starts + 1);
    EXPECT_EQ(s().toasts.shown.last(),
              "success: " + appText(QStringLiteral("nodes.switched"), {{QStringLiteral("name"), target.name}}));
}

// The switched toast tells of the new connection: it waits until the tunnel
// is up, and a switch whose connection does not come up shows none.
TEST_F(NodesControllerTest, TheSwitchedToastWaitsForTheNewConnectionAndAFailedSwitchShowsNone) {
    connectVpn();
    const QString switched =
        QStringLiteral("success: ") +
        appText(QStringLiteral("nodes.switched"), {{QStringLiteral("name"), QStringLiteral("日本 02")}});
    // Plays a switch up to the point where the new tunnel is connecting but not up, and checks
    // that the switch is still pending there. The caller then decides with its next event whether
    // the connection succeeds. A failed ASSERT in here leaves the lambda, not the test.
    const auto reconnectUntilStarted = [&](TaskProbe<void>& switching) {
        // Both call logs keep growing over the test, so the second use has to compare with the
        // totals at entry. The stop call comes only after the 300 ms pause, so it is not yet in
        // them.
        const int starts = s().startCalls();
        const qsizetype stops = s().host.callsTo(kAppleChannel, "tun.stop").size();
        s().advance(300ms);
        ASSERT_TRUE(s().waitFor([&] { return s().host.callsTo(kAppleChannel, "tun.stop").size() > stops; }));
        s().event("disconnected");
        for (int step = 0; step < 50 && s().startCalls() == starts; ++step) s().advance(100ms);
        ASSERT_GT(s().startCalls(), starts);
        s().event("connecting");
        s().advance(500ms);
        EXPECT_FALSE(switching.isDone());
    };

    TaskProbe<void> switching(controller->switchToNode(testNode(2, "JP", true, QStringLiteral("日本 02"))));
    reconnectUntilStarted(switching);
    EXPECT_FALSE(s().toasts.shown.contains(switched)) << "not while connecting";
    s().event("connected");
    for (int step = 0; step < 50 && !switching.isDone(); ++step) s().advance(100ms);
    ASSERT_TRUE(switching.isDone());
    EXPECT_EQ(s().toasts.shown.last(), switched);

    s().toasts.shown.clear();
    TaskProbe<void> failing(controller->switchToNode(testNode(3, "JP", true, QStringLiteral("日本 03"))));
    reconnectUntilStarted(failing);
    // Where the first switch got "connected", this one loses the tunnel while it is connecting.
    // The task still has to end by itself, and it gets up to 20 s of clock time for that.
    s().event("disconnected");
    for (int step = 0; step < 200 && !failing.isDone(); ++step) s().advance(100ms);
    ASSERT_TRUE(failing.isDone());
    // Looks for the prefix rather than one exact text, so a success toast naming another node
    // would fail as well.
    for (const QString& toast : s().toasts.shown)
        EXPECT_FALSE(toast.startsWith(QStringLiteral("success:"))) << toast.toStdString();
}

TEST_F(NodesControllerTest, TogglingACountryOpensOneGroupAtATimeAndOnlyCdnCountriesCanBeOptimised) {
    // JP has only a node without a CDN provider and SG only one with it. US, asked about at the
    // end, has no nodes at all.
    s().useNodes({testNode(1, "JP"), countryNode(5, "SG")});
    controller->toggleCountry(QStringLiteral("JP"));
    EXPECT_EQ(controller->expandedCountry(), "JP");
    controller->toggleCountry(QStringLiteral("SG"));
    EXPECT_EQ(controller->expandedCountry(), "SG");
    controller->toggleCountry(QStringLiteral("SG"));
    EXPECT_FALSE(controller->expandedCountry());
    EXPECT_TRUE(controller->canOptimizeCountry(QStringLiteral("SG")));
    EXPECT_FALSE(controller->canOptimizeCountry(QStringLiteral("JP")));
    EXPECT_FALSE(controller->canOptimizeCountry(QStringLiteral("US")));
}

// The optimisation through the controller, with a real optimiser over
// loopback CDN addresses and the stack probe over loopback listeners.
class NodesOptimizeTest : public NodesControllerTest {
protected:
    void SetUp() override {
        NodesControllerTest::SetUp();
        // Fixes the random sequence, so address picks that draw on it repeat from run to run.
        CdnRandom::instance().seed(5);
        server = std::make_unique<LoopbackCdnServer>(LoopbackCdnServer::hosts(QStringLiteral("127.30.0."), 1, 6));
        server->reply = [](const QString&) { return LoopbackCdnServer::Reply{2 * 1024 * 1024 + 10'000'000, 2000ms}; };
        cdnApi = std::make_unique<ScriptedApi>(*s().envelope.api);
        cdnApi->providers = {
            WireJson{{"key", "edge"},
                     {"cidrs", {"127.30.0.0/29"}},
                     {"speed_test_url", "http://speed.cdn.test:" + std::to_string(server->port()) + "/x"}}};
        CdnAddressProbe::Settings settings;
        settings.pingPort = server->port();
        optimiser = std::make_shared<CdnOptimizerService>(*cdnApi, s().storage, settings);
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<CdnOptimizerService>(optimiser);
        // The stack owns this object, so the shared_ptr gets a deleter that does nothing. Letting
        // the registry delete it would destroy a member of a live object.
        registry.put<NetworkStackService>(std::shared_ptr<NetworkStackService>(&s().networkStack, [](auto*) {}));
        // IPv4 is reachable and IPv6 is not, which the probe is later expected to report as
        // v4Only.
        s().listeners.setReachable(true, false);
        s().useNodes({testNode(1, "JP"), countryNode(5, "JP"), countryNode(6, "SG")});
    }
    void TearDown() override {
        // These steps run before the base teardown because the network stack entry and the
        // optimiser both depend on the ConnectionStack that it destroys.
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<NetworkStackService>();
        registry.remove<CdnOptimizerService>();
        optimiser.reset();
        NodesControllerTest::TearDown();
    }
    // Runs one optimisation to its end, mixing real socket traffic with the hand-moved clock. The
    // 4000 rounds only bound the loop, so a run that hangs fails the ASSERT instead of blocking
    // the suite.
    void optimize(const QString& country) {
        TaskProbe<void> running(controller->optimizeCountry(country));
        for (int round = 0; round < 4000 && !running.isDone(); ++round) {
            s().settle(2ms);
            // The clock moves only during the speed test and only when the server has settled, so
            // that scripted time does not run ahead of traffic still on its way.
            if (optimiser->progress().phase == CdnTestPhase::speedTest && server->settled())
                s().envelope.time->advance(50ms);
        }
        ASSERT_TRUE(running.isDone());
    }

    class ScriptedApi final : public CdnApi {
    public:
        using CdnApi::CdnApi;
        // Answers with a copy and leaves providers as it is, so a test can change the list between
        // runs.
        QCoro::Task<QList<WireJson>> fetchIpRanges() override {
            QList<WireJson> answer = providers;
            co_return answer;
        }
        QCoro::Task<> postReport(WireJson) override { co_return; }
        QList<WireJson> providers;
    };

    std::unique_ptr<LoopbackCdnServer> server;
    std::unique_ptr<ScriptedApi> cdnApi;
    std::shared_ptr<CdnOptimizerService> optimiser;
};

TEST_F(NodesOptimizeTest, AnUnknownStackIsProbedFirstAndADoneRunJoinsTheList) {
    ASSERT_EQ(s().networkStack.stack(), NetworkStack::unknown);
    optimize(QStringLiteral("JP"));
    EXPECT_EQ(s().networkStack.stack(), NetworkStack::v4Only);
    EXPECT_EQ(s().envelope.log.everyLine()
                  .filter(QStringLiteral("[nodes] optimize start: country=JP localStack=v4Only"))
                  .size(),
              1);
    EXPECT_EQ(s().envelope.log.everyLine()
                  .filter(QStringLiteral("[nodes] optimize finished: phase=CdnTestPhase.done country=JP"))
                  .size(),
              1);
    ASSERT_EQ(optimiser->progress().phase, CdnTestPhase::done);
    const QList<qint64> ids = idsOf(s().serverList.nodes());
    // The optimised entry is put in front of the three original nodes, which gives the four that
    // the log line reports.
    EXPECT_EQ(ids, (QList<qint64>{optimizedNodeId(QStringLiteral("JP"), false), 1, 5, 6}));
    const ServerNode& variant = s().serverList.nodes().first();
    // Node 1 is in JP too but has no CDN provider, so the variant is derived from node 5 and takes
    // the best IPv4 address found as its override.
    EXPECT_EQ(variant.sourceNodeId, 5);
    EXPECT_EQ(variant.addressOverride, optimiser->resultFor(QStringLiteral("JP"))->v4->ip);
    EXPECT_EQ(s().envelope.log.everyLine().filter(QStringLiteral("[nodes] injected, all.length=4")).size(), 1);
}

TEST_F(NodesOptimizeTest, ARunThatEndsBeforeItsEndLeavesTheListAlone) {
    // A stored result of an earlier run, and a run that finds no provider.
    optimiser->setResult(QStringLiteral("SG"), CdnOptimizationResult{QStringLiteral("SG"),
                                                                     CdnOptimizedIp{6, QStringLiteral("edge"),
                                                                                    QStringLiteral("127.30.0.3"), 90.0},
                                                                     std::nullopt, 1});
    // Without a provider the run ends while still in fetchingData. The stored SG result must not
    // be added to the list on the strength of such a run, so the ids stay 1, 5, 6.
    cdnApi->providers.clear();
    optimize(QStringLiteral("SG"));
    EXPECT_EQ(optimiser->progress().phase, CdnTestPhase::fetchingData);
    EXPECT_EQ(idsOf(s().serverList.nodes()), (QList<qint64>{1, 5, 6}));
    EXPECT_EQ(s().envelope.log.everyLine()
                  .filter(QStringLiteral("[nodes] optimize finished: phase=CdnTestPhase.fetchingData country=SG"))
                  .size(),
              1);

    // The probe gate comes first.
    connectVpn();
    // Counted after connecting: the refused run must not write another start line, which shows
    // that it was turned away before any work began.
    const qsizetype starts = s().envelope.log.everyLine().filter(QStringLiteral("[nodes] optimize start")).size();
    optimize(QStringLiteral("SG"));
    EXPECT_EQ(s().envelope.log.everyLine().filter(QStringLiteral("[nodes] optimize start")).size(), starts);
}

TEST_F(NodesControllerTest, TheShellRouteMakesTheControllerAtItsFirstLookupAndAgainAfterARemoval) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // Wraps an object the fixture owns in a shared_ptr that does not delete it. decltype(object)
    // is a reference type here, and it has to be stripped before shared_ptr can use it.
    const auto unowned = [](auto& object) {
        using T = std::remove_reference_t<decltype(object)>;
        return std::shared_ptr<T>(&object, [](T*) {});
    };
    registry.put<ServerListController>(unowned(s().serverList));
    registry.put<NodeProbeService>(unowned(*probes));
    {
        // The inner block ends the scope before the probe service and the server list are
        // unregistered, since the controllers made through the route are built on them.
        RouteScope scope;
        addNodesRouteDependencies(scope);
        scope.enter();
        ASSERT_TRUE(registry.isRegistered<NodesController>());
        // Each new controller loads the list when it starts, so an answer is queued before each of
        // the two lookups.
        s().repository.answerNodes({testNode(8, "SG")});
        NodesController& first = registry.get<NodesController>();
        EXPECT_TRUE(first.autoSwitch()) << "started: the settings are read";
        ASSERT_TRUE(s().waitFor([&] { return first.status() == PageState::loaded; }));
        first.setExpandedCountry(QStringLiteral("SG"));
        // The reference first must not be used after this line, as the registry has let go of that
        // controller. The factory stays, and the next lookup builds another one.
        registry.remove<NodesController>();
        s().repository.answerNodes({testNode(8, "SG")});
        NodesController& second = registry.get<NodesController>();
        EXPECT_FALSE(second.expandedCountry()) << "a new controller";
        ASSERT_TRUE(s().waitFor([&] { return second.status() == PageState::loaded; }));
    }
    registry.remove<NodeProbeService>();
    registry.remove<ServerListController>();
}
