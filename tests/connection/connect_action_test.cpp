/*
 * Checks what a press of the connect button leads to: the plan gate, the probe of the selected
 * node, the switch to another node and at last the native start; and how the system proxy is
 * watched afterwards. The fixtures build a ConnectionStack and, for the button, a HomeController
 * on top of it. Questions to the user take their answers from screens.answers in order and are
 * recorded with their messages. Probes, plan catalogue and sheets are scripted, while the tamper
 * tests run a networksetup replacement as a real process and count its runs in a state file.
 */
#include "connection_stack.h"
#include "support/build_paths.h"

#include "connection/connect_stack.h"
#include "connection/system_proxy_tamper_check.h"
#include "home/home_controller.h"
#include "networksetup_state.h"
#include "nodes/node_probe_interface.h"
#include "nodes/nodes_test_support.h"
#include "nodes/server_list_controller.h"
#include "shop/plan_catalog_interface.h"
#include "shop/plan_sheets_interface.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Probes that find every node dead, recording the groups they were given.
class DeadProbes final : public NodeProbeInterface {
public:
    // Records no latency for any node, so the switch finds no node to choose in the group.
    QCoro::Task<> pingNodes(QList<ServerNode> nodes, int concurrency) override {
        groups << nodes;
        lastConcurrency = concurrency;
        co_return;
    }
    QCoro::Task<QList<std::optional<int>>> pingBatch(QList<ServerNode> nodes) override {
        // One empty answer for each node, so the result has the length of the question.
        co_return QList<std::optional<int>>(nodes.size(), std::nullopt);
    }
    QList<QList<ServerNode>> groups;
    int lastConcurrency = 0;
};

// Probes with scripted answers: the nodes of `alive` answer with their
// latency, every other node is dead. Single probes take their answers from
// `batchAnswers` first; group pings last `pingTime` of fake time.
class ScriptedProbes final : public NodeProbeInterface {
public:
    // Keeps a reference to the list, which must therefore outlive the probes.
    explicit ScriptedProbes(ServerListController& list) : m_list(list) {}

    QCoro::Task<> pingNodes(QList<ServerNode> nodes, int) override {
        // Noted before the wait, so a test can see which group is being pinged while the ping is
        // still under way.
        groups << idsOf(nodes);
        // The results are recorded only after this wait. With a pingTime of 1 s the list stays
        // unchanged until the clock has moved that far, which leaves a test room to act in
        // between.
        if (pingTime.count() > 0) co_await TimerService::instance().sleepFor(pingTime);
        for (const ServerNode& node : std::as_const(nodes)) {
            if (alive.contains(node.id)) {
                m_list.recordLatency(node.id, alive.value(node.id));
            } else {
                m_list.recordProbeFailure(node.id);
            }
        }
    }
    QCoro::Task<QList<std::optional<int>>> pingBatch(QList<ServerNode> nodes) override {
        QList<std::optional<int>> answer;
        for (const ServerNode& node : std::as_const(nodes)) {
            // Noted before the possible throw, so a probe that fails still counts as asked.
            single << node.id;
            if (failing) throw std::runtime_error("the core went away");
            // A scripted answer wins over `alive`, also when it is empty. With {nullopt, 35} the
            // first probe finds the node dead and the second gets 35, whatever `alive` says; after
            // that `alive` decides.
            if (!batchAnswers.empty()) {
                answer << batchAnswers.front();
                batchAnswers.pop_front();
            } else {
                answer << (alive.contains(node.id) ? std::optional<int>(alive.value(node.id)) : std::nullopt);
            }
        }
        co_return answer;
    }

    QHash<qint64, int> alive;
    std::deque<std::optional<int>> batchAnswers;
    std::chrono::milliseconds pingTime{0};
    bool failing = false;
    QList<qint64> single;
    QList<QList<qint64>> groups;

private:
    ServerListController& m_list;
};

// A catalogue that lists `plans` and adds `afterReload` at each reload.
class ScriptedCatalog final : public PlanCatalogInterface {
public:
    bool hasPlan(qint64 planId) const override { return plans.contains(planId); }
    QCoro::Task<> reload() override {
        ++reloads;
        // Only a reload adds these plans, so finding one of them proves that the catalogue was
        // looked at again after it.
        plans << afterReload;
        co_return;
    }
    QList<qint64> plans;
    QList<qint64> afterReload;
    int reloads = 0;
};

// The shop's sheets as recorded calls.
class RecordingSheets final : public PlanSheetsInterface {
public:
    void openRenewSheet(qint64 planId) override { calls << QStringLiteral("renew %1").arg(planId); }
    void showTrafficDepletedSheet() override { calls << QStringLiteral("depleted"); }
    void openResetPackSheet(qint64, qint64) override {}
    QStringList calls;
};

// The controller works on parts of the stack and on the probes. It is declared after both and is
// taken down before the stack.
class ConnectActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = std::make_unique<ConnectionStack>();
        stack->account.signIn();
        home = std::make_unique<HomeController>(*stack->account.user, stack->serverList, *stack->vpn, nullptr, nullptr,
                                                nullptr, nullptr, &probes, nullptr, stack->storage);
    }
    void TearDown() override {
        home.reset();
        stack.reset();
    }
    ConnectionStack& s() { return *stack; }

    std::unique_ptr<ConnectionStack> stack;
    DeadProbes probes;
    std::unique_ptr<HomeController> home;
};

// Builds a plan for the gate from the few values that matter there. As the gate's table shows, 0
// allowed traffic means no limit, an expiry of 0 means none, and a renew of 0 changes the text for
// an expired plan.
UserSubscription subscription(std::optional<qint64> planId, std::optional<qint64> expiredAt, qint64 used,
                              qint64 allowed, qint64 renew = 1) {
    UserSubscription sub;
    sub.planId = planId;
    sub.expiredAt = expiredAt;
    sub.u = used;
    sub.transferEnable = allowed;
    UserPlan plan;
    plan.name = QStringLiteral("Pro");
    plan.renew = renew;
    sub.plan = plan;
    return sub;
}

}  // namespace

TEST_F(ConnectActionTest, TheGateBlocksWithoutAPlanWhenUsedUpOrExpiredAndLetsARunningPlanThrough) {
    // Taken from the stack's own clock, because the expiry times below are judged against it.
    const qint64 now = s().envelope.time->epochSeconds();
    struct Case {
        const char* name;
        std::optional<UserSubscription> sub;
        std::optional<const char*> dialog;
        const char* message;
    };
    // The borders matter: 10 used of 10 already blocks, and so does an expiry one second ago. With
    // no plan id the missing plan is named, although the expiry still lies ahead.
    const Case cases[] = {
        {"no subscription", std::nullopt, "connect.blocked.noPlan.title", "connect.blocked.noPlan.body"},
        {"no plan", subscription(std::nullopt, now + 3600, 0, 0), "connect.blocked.noPlan.title",
         "connect.blocked.noPlan.body"},
        {"unlimited traffic", subscription(3, now + 3600, 500, 0), std::nullopt, ""},
        {"no expiry", subscription(3, 0, 5, 10), std::nullopt, ""},
        {"used up exactly", subscription(3, now + 3600, 10, 10), "connect.blocked.depleted.title",
         "connect.blocked.depleted.body"},
        {"expired", subscription(3, now - 1, 0, 10), "connect.blocked.expired.title", "connect.blocked.expired.body"},
        {"expired without renew", subscription(3, now - 1, 0, 10, 0), "connect.blocked.expired.title",
         "connect.blocked.expired.bodyNoRenew"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s().screens.questions.clear();
        s().screens.messages.clear();
        if (c.sub) {
            s().account.user->publishSubscription(*c.sub);
        } else {
            // Without a subscription in the case, the one published by the case before has to be
            // removed.
            s().account.user->reset();
        }
        // Declines the offer, so no sheet is needed here. The gate must block all the same.
        s().screens.answers.push_back(false);
        TaskProbe<bool> checking(home->checkConnectBlocked());
        ASSERT_TRUE(s().waitFor([&] { return checking.isDone(); }));
        EXPECT_EQ(checking.result(), c.dialog.has_value());
        if (c.dialog) {
            EXPECT_EQ(s().screens.questions, QStringList{appText(*c.dialog)});
            EXPECT_EQ(s().screens.messages, QStringList{appText(c.message)});
        } else {
            EXPECT_TRUE(s().screens.questions.isEmpty());
        }
        // A case that lets the plan through asks nothing and leaves its answer unused; the next
        // case would otherwise find it in the queue.
        s().screens.answers.clear();
    }
}

TEST_F(ConnectActionTest, AnAcceptedRenewFindsThePlanInTheCatalogueAndTheSheetsOpenThroughTheirOwnInterface) {
    // The registry is shared by the whole process, so both entries are removed again at the end of
    // the test.
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto catalog = std::make_shared<ScriptedCatalog>();
    auto sheets = std::make_shared<RecordingSheets>();
    registry.put<PlanCatalogInterface>(catalog);
    registry.put<PlanSheetsInterface>(sheets);
    const qint64 now = s().envelope.time->epochSeconds();
    struct Case {
        const char* name;
        UserSubscription sub;
        QList<qint64> listed;
        QList<qint64> afterReload;
        int reloads;
        QStringList sheets;
        QStringList toasts;
    };
    // Plan 3 is listed and needs no reload. Plan 4 is missing at first, one reload brings it and
    // its sheet opens. Plan 5 is still missing after the one reload and ends in a message. Used-up
    // traffic opens its sheet without a look at the catalogue.
    const Case cases[] = {
        {"expired, its plan listed", subscription(3, now - 1, 0, 10), {3}, {}, 0, {"renew 3"}, {}},
        {"expired, its plan listed after one reload", subscription(4, now - 1, 0, 10), {3}, {4}, 1, {"renew 4"}, {}},
        {"expired, its plan never listed",
         subscription(5, now - 1, 0, 10),
         {3},
         {},
         1,
         {},
         {"info: " + appText("plans.renew.unavailable")}},
        {"used up", subscription(3, now + 3600, 10, 10), {}, {}, 0, {"depleted"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        catalog->plans = c.listed;
        catalog->afterReload = c.afterReload;
        catalog->reloads = 0;
        sheets->calls.clear();
        s().toasts.shown.clear();
        s().account.user->publishSubscription(c.sub);
        // Assigned and not appended, so each case begins with exactly one answer, the accepted
        // offer.
        s().screens.answers = {true};
        TaskProbe<bool> checking(home->checkConnectBlocked());
        ASSERT_TRUE(s().waitFor([&] { return checking.isDone(); }));
        // Accepting the offer still blocks this press: the user is sent to the shop, not
        // connected.
        EXPECT_TRUE(checking.result());
        // The sheet or the message may come after the gate has answered, so it gets a wait of its
        // own. The result is not checked here because the comparisons below show what is missing.
        s().waitFor([&] { return !sheets->calls.isEmpty() || !s().toasts.shown.isEmpty(); }, 500ms);
        EXPECT_EQ(catalog->reloads, c.reloads);
        EXPECT_EQ(sheets->calls, c.sheets);
        EXPECT_EQ(s().toasts.shown, c.toasts);
    }
    registry.remove<PlanSheetsInterface>();
    registry.remove<PlanCatalogInterface>();
}

TEST_F(ConnectActionTest, TheAutomaticSwitchStopsAfterThreeDeadGroupsOfAtLeastFifteenNodes) {
    // Four countries with six nodes each. Without the seed the groups hold 5, 6 and 6 nodes, 17
    // after the third, which passes the limit of fifteen; the fourth country is not pinged.
    s().useNodes(nodeList({"JP", "US", "DE", "SG"}, 6));
    // One answer more than needed. The first group is the seed's own country and is pinged without
    // a question, so three groups ask twice.
    s().screens.answers = {true, true, true};
    const ServerNode seed = *s().serverList.selectedNode();
    TaskProbe<AutoSwitchResult> switching(home->autoSwitchNode(seed));
    ASSERT_TRUE(s().waitFor([&] { return switching.isDone(); }));
    const AutoSwitchResult result = switching.result();
    EXPECT_EQ(result.outcome, AutoSwitchResult::Outcome::exhausted);
    EXPECT_TRUE(result.abortedEarly);
    EXPECT_EQ(result.tried, 17);
    EXPECT_EQ(result.groupsTried, 3);
    ASSERT_EQ(probes.groups.size(), 3);
    EXPECT_EQ(nodeCountryCode(probes.groups[0].first()), "JP") << "the seed's own country first";
    EXPECT_EQ(probes.groups[0].size(), 5) << "without the seed";
    EXPECT_EQ(probes.lastConcurrency, 8);
    EXPECT_EQ(s().screens.questions.size(), 2) << "asked before each further country";
    EXPECT_EQ(s().logLines("auto_switch: 3 consecutive groups all dead (17 nodes) — aborting scan as systemic "
                           "failure")
                  .size(),
              1);
}

TEST_F(ConnectActionTest, APressWhileTheTunnelProfileInstallsDoesNothing) {
    s().useNodes({testNode(7)});
    // The install call never answers, which holds the attempt at this step for the rest of the
    // test.
    s().host.hang(kAppleChannel, "tun.install");
    TaskProbe<void> connecting(s().vpn->connect());
    // The press has to come after the native call has gone out; earlier it would meet a different
    // state.
    ASSERT_TRUE(s().waitFor([&] { return !s().host.callsTo(kAppleChannel, "tun.install").isEmpty(); }));
    ASSERT_EQ(s().vpn->status(), VpnStatus::connecting);
    TaskProbe<void> pressed(home->onConnectPressed());
    s().settle();
    // The press neither stops the attempt nor cancels it, in line with the bridge saying that it
    // cannot be cancelled now.
    EXPECT_TRUE(s().host.callsTo(kAppleChannel, "tun.stop").isEmpty());
    EXPECT_FALSE(s().vpn->bridge().canCancel());
}

TEST(ConnectStackTest, TheStackFollowsTheSettingTheLocalFamiliesAndTheNode) {
    struct Case {
        VpnIpStack setting;
        NetworkStack local;
        bool nodeV6;
        ConnectStackChoice expected;
    };
    // A fixed v4 setting wins over everything. A v6 setting holds only while the local network and
    // the node both have IPv6: a v4-only network gives v4, a node without IPv6 on a v6-only
    // network gives dual. The automatic setting follows the local network, and an unknown one
    // counts as dual. The second value is true only where the node has IPv6, but not wherever it
    // has: an unknown network keeps it false.
    const Case cases[] = {
        {VpnIpStack::v4, NetworkStack::dual, true, {CoreStack::v4, false}},
        {VpnIpStack::v6, NetworkStack::dual, true, {CoreStack::v6, true}},
        {VpnIpStack::v6, NetworkStack::v6Only, false, {CoreStack::dual, false}},
        {VpnIpStack::v6, NetworkStack::v4Only, true, {CoreStack::v4, false}},
        {VpnIpStack::auto_, NetworkStack::dual, true, {CoreStack::dual, true}},
        {VpnIpStack::auto_, NetworkStack::dual, false, {CoreStack::dual, false}},
        {VpnIpStack::auto_, NetworkStack::v6Only, true, {CoreStack::v6, true}},
        {VpnIpStack::auto_, NetworkStack::unknown, true, {CoreStack::dual, false}},
    };
    for (const Case& c : cases) {
        ServerNode node;
        node.ipv6 = c.nodeV6;
        EXPECT_EQ(chooseConnectStack(node, c.local, c.setting), c.expected)
            << enumText(c.setting).toStdString() << " " << enumText(c.local).toStdString() << " " << c.nodeV6;
    }
}

TEST(CoreCrashTest, TheCrashLineFollowsTheLastMarker) {
    const QString marker = QStringLiteral("(core crashed in previous session)");
    struct Case {
        std::optional<QString> log;
        std::optional<QString> expected;
    };
    // The last marker counts, so "second" wins over "first". Blank lines after it are skipped and
    // the line found is trimmed. With nothing but blanks the general text is used, and 300
    // characters are cut to 200. The marker may stand behind other text on its line.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("all fine\n"), std::nullopt},
        {marker + "\n  panic: first\n" + marker + "\n\n  panic: second  \nmore", QStringLiteral("panic: second")},
        {"x " + marker + "\n \n\t\n", QStringLiteral("core crashed")},
        {marker + "\n" + QString(300, u'p'), QString(200, u'p')},
    };
    for (const Case& c : cases) EXPECT_EQ(extractCoreCrash(c.log), c.expected) << c.log.value_or("none").toStdString();
}

TEST(FriendlyStartDetailTest, OnlyABindFailureIsTranslated) {
    // The port in the message is taken from the address in the core's text, here 2080.
    EXPECT_EQ(friendlyStartDetail(QStringLiteral("listen tcp 127.0.0.1:2080: bind: address already in use")),
              appText("vpn.compat.port_in_use", {{"port", "2080"}}));
    // Text that does not match gives no value at all, not an empty one, so a caller can tell that
    // there is no translation.
    EXPECT_EQ(friendlyStartDetail(QStringLiteral("Listen tcp 127.0.0.1:2080: bind:")), std::nullopt);
    EXPECT_EQ(friendlyStartDetail(QStringLiteral("dial tcp: timeout")), std::nullopt);
    EXPECT_EQ(friendlyStartDetail(std::nullopt), std::nullopt);
}

// The tamper check against the networksetup stand-in, run for real.
class TamperCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = std::make_unique<ConnectionStack>();
        statePath = stack->envelope.support.path() + "/networksetup-state.json";
        // Tells the tool, a separate process, where to read its services and log its runs. It is
        // set before the first run, and since the variable and the tool path hold for the whole
        // process, TearDown undoes both.
        qputenv("VESK_NETWORKSETUP_STATE", statePath.toUtf8());
        setNetworksetupToolPath(buildpaths::networksetup());
        stack->useNodes({testNode(7)});
        stack->vpn->setTunnelMode(TunnelMode::systemProxy);
        stack->connect();
        // Known only once the connect has run. The Wi-Fi service must carry exactly this port, or
        // the very first reads would look tampered with.
        port = *stack->vpn->mixedPortInUse();
        // Wi-Fi alone has its proxy checked. Bluetooth is disabled and its address is not asked
        // for; Thunderbolt is asked but has no address. That makes one listing and two queries,
        // the three runs awaited below.
        setServices({service("Wi-Fi", true, "192.168.1.20", port), service("Bluetooth PAN", false, "", 0),
                     service("Thunderbolt Bridge", true, "none", 0)});
        QObject::connect(&stack->vpn->bridge(), &AppleVpnBridge::tamperChanges,
                         [this](bool value) { published << value; });
        stack->event("connecting");
        stack->event("connected");
        // The check runs only with a connected tunnel, hence the two provider events before this
        // line.
        ASSERT_TRUE(stack->vpn->bridge().isTamperCheckRunning());
        waitForRuns(3);  // the start's listing: one list, two address queries
    }
    void TearDown() override {
        // The stack goes first, so that no check can start the tool once its path and state file
        // are taken away.
        stack.reset();
        setNetworksetupToolPath({});
        qunsetenv("VESK_NETWORKSETUP_STATE");
    }

    // Port 0 stands for a proxy that is switched off. The web and the secure proxy get the same
    // values; a test that needs them to differ changes one afterwards.
    static NetworkService service(const char* name, bool enabled, const char* ip, int proxyPort) {
        NetworkService entry;
        entry.name = name;
        entry.enabled = enabled;
        entry.ip = ip;
        const bool on = proxyPort > 0;
        entry.web = {on, on ? "127.0.0.1" : "", proxyPort};
        entry.secureWeb = entry.web;
        return entry;
    }
    void setServices(std::vector<NetworkService> services) {
        ASSERT_TRUE(NetworksetupState::update(statePath.toStdString(), [&](NetworksetupState& state) {
            state.services = services;
            // The log and seenRuns go back to zero together; clearing only one would make the next
            // wait count from the wrong place.
            state.log.clear();
        }));
        seenRuns = 0;
    }
    int runs() {
        const auto state = NetworksetupState::read(statePath.toStdString());
        // A state that cannot be read counts as no runs, so the waits simply try again.
        return state ? int(state->log.size()) : 0;
    }
    void waitForRuns(int more) {
        // Counts up from all runs awaited before, so runs are not counted twice. After three runs
        // at the start, check(5) waits for the eighth.
        seenRuns += more;
        // Each run is a process start, slow on a loaded machine: a generous limit.
        ASSERT_TRUE(stack->waitFor([&] { return runs() >= seenRuns; }, 30s)) << runs() << " of " << seenRuns;
        // The last run is in the log before the bridge has dealt with its output, so the verdict
        // gets a moment to be published.
        stack->settle(50ms);
    }
    // One timer tick: a listing, the address queries, two proxy reads per proxied service.
    // A tick that comes while the previous check is still finishing (its last
    // tool run reaped late on a loaded machine) is skipped by design, so this
    // ticks again until the new check's first run shows.
    void check(int toolRuns) {
        // An undisturbed check with Wi-Fi proxied makes 1 listing + 2 address queries + 2 proxy
        // reads = 5 runs. At most five ticks are tried, and the loop ends as soon as one run more
        // than before shows.
        const int before = runs();
        for (int tick = 0; tick < 5 && runs() == before; ++tick) {
            stack->envelope.time->advance(3s);
            stack->waitFor([&] { return runs() > before; }, 3s);
        }
        waitForRuns(toolRuns);
    }

    std::unique_ptr<ConnectionStack> stack;
    QString statePath;
    int port = 0;
    // Runs already accounted for since the log was last cleared.
    int seenRuns = 0;
    QList<bool> published;
};

TEST_F(TamperCheckTest, AChangedPortAfterTwoGoodChecksRaisesTheFlagOnceAndTheRestoreClearsIt) {
    // Two clean checks come first; the change below is made only after them, and they must publish
    // nothing.
    check(5);
    check(5);
    EXPECT_TRUE(published.isEmpty());
    // Only the web proxy is changed, under the state file's own update, so the running tool sees
    // either the old port or the new one.
    ASSERT_TRUE(NetworksetupState::update(statePath.toStdString(),
                                          [](NetworksetupState& state) { state.service("Wi-Fi")->web.port = 8080; }));
    check(4);  // the web proxy is wrong: the secure one is not read
    EXPECT_EQ(published, QList<bool>{true});
    EXPECT_TRUE(stack->vpn->proxyTampered());
    EXPECT_EQ(stack->toasts.shown.count("warning: " + appText("vpn.compat.tampered.toast")), 1);
    check(4);
    EXPECT_EQ(published, QList<bool>{true}) << "an unchanged verdict publishes nothing";

    TaskProbe<void> restoring(stack->vpn->restoreSystemProxy());
    // The restore publishes false by itself; no further check is needed for the flag to go.
    ASSERT_TRUE(stack->waitFor([&] { return restoring.isDone(); }));
    EXPECT_EQ(stack->host.callsTo(kAppleChannel, "compat.restoreProxy").size(), 1);
    EXPECT_EQ(published, (QList<bool>{true, false}));
    EXPECT_FALSE(stack->vpn->proxyTampered());
    // After a restore the count of warm-up checks stands at two, as many checks as this test ran
    // before it changed the port.
    EXPECT_EQ(stack->vpn->bridge().warmUpChecks(), 2);
}

TEST_F(TamperCheckTest, ANewNetworkServiceGetsTheProxyOnceBeforeTheReads) {
    check(5);
    // The list is replaced as a whole: the two unproxied services go, and a second one with an
    // address but no proxy appears.
    std::vector<NetworkService> services{service("Wi-Fi", true, "192.168.1.20", port),
                                         service("USB 10/100 LAN", true, "10.0.0.5", 0)};
    ASSERT_TRUE(NetworksetupState::update(statePath.toStdString(),
                                          [&](NetworksetupState& state) { state.services = services; }));
    // One listing, two address queries, both reads for Wi-Fi and one for the new service, whose
    // web proxy is off in the tool's state: 1 + 2 + 2 + 1 = 6.
    check(6);
    const auto calls = stack->host.callsTo(kAppleChannel, "compat.setProxyForService");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().args.value("service").toString(), "USB 10/100 LAN");
    EXPECT_EQ(calls.first().args.value("port").toInt(), port);
    EXPECT_EQ(stack->logLines("[proxy-check] new interfaces detected: {USB 10/100 LAN}, setting proxy").size(), 1);
    // The same six runs again, but the service is known by now and is not given the proxy a second
    // time.
    check(6);
    EXPECT_EQ(stack->host.callsTo(kAppleChannel, "compat.setProxyForService").size(), 1);
}

TEST_F(TamperCheckTest, TicksWhileACheckIsStillRunningAreSkipped) {
    ASSERT_TRUE(NetworksetupState::update(statePath.toStdString(), [](NetworksetupState& state) {
        NetworksetupFault slow;
        slow.verb = "-listallnetworkservices";
        // Real time, unlike the ticks. The three ticks below pass 9 s of fake time within a
        // fraction of this delay, so they all fall into the first listing.
        slow.delayMs = 1500;
        state.faults.push_back(slow);
        state.log.clear();
    }));
    seenRuns = 0;
    for (int tick = 0; tick < 3; ++tick) {
        stack->envelope.time->advance(3s);
        stack->settle(20ms);
    }
    waitForRuns(5);  // one check: the slow listing, two address queries, two reads
    // Gives a second check, had one been started, time to show in the log before the listings are
    // counted.
    stack->settle(300ms);
    const auto state = NetworksetupState::read(statePath.toStdString());
    ASSERT_TRUE(state);
    const auto listings = std::count_if(state->log.begin(), state->log.end(), [](const auto& run) {
        // The verb is the second word of a logged run; the size is checked first because a run may
        // have been logged without one.
        return run.size() > 1 && run[1] == "-listallnetworkservices";
    });
    EXPECT_EQ(listings, 1) << "three ticks during one slow check start no second one";
    EXPECT_EQ(state->log.size(), 5u);
}

// The connect button's whole path: the gate lets a running plan through, then
// the preflight decides what is connected.
class ConnectPreflightTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = std::make_unique<ConnectionStack>();
        stack->account.signIn();
        // Needs the stack's server list, so it is built after the stack and before the controller
        // that is given its address.
        probes = std::make_unique<ScriptedProbes>(stack->serverList);
        home = std::make_unique<HomeController>(*stack->account.user, stack->serverList, *stack->vpn, nullptr, nullptr,
                                                nullptr, nullptr, probes.get(), nullptr, stack->storage);
        // One day ahead and nothing used of 1000, so the gate lets each press through and the
        // preflight is what decides.
        UserSubscription running = subscription(3, stack->envelope.time->epochSeconds() + 86400, 0, 1000);
        // A reload during the preflight is expected to store this version with the nodes.
        running.nodesVersion = QStringLiteral("v3");
        stack->account.user->publishSubscription(running);
    }
    void TearDown() override {
        // The pending press runs inside the controller, so it goes first; then each part goes
        // before the one it refers to.
        pressed.reset();
        home.reset();
        probes.reset();
        stack.reset();
    }
    ConnectionStack& s() { return *stack; }

    // A press of the connect button, kept until the test ends.
    void press() {
        // A second press in the same test replaces the probe of the first. The short settle lets
        // the press run up to its first wait.
        pressed = std::make_unique<TaskProbe<void>>(home->onConnectPressed());
        s().settle(5ms);
    }
    // The press has ended (the preflight and a connect up to the native start).
    bool pressEnded() {
        // A connect may still be waiting for the provider after its native start, so that start
        // counts as the end too. The preflight must be over in either case.
        return s().waitFor([&] { return pressed->isDone() || s().startCalls() > 0; }) && !home->preflighting();
    }
    QStringList toastsOf(const char* type) { return s().toasts.shown.filter(QString::fromLatin1(type) + ": "); }

    std::unique_ptr<ConnectionStack> stack;
    std::unique_ptr<ScriptedProbes> probes;
    std::unique_ptr<HomeController> home;
    std::unique_ptr<TaskProbe<void>> pressed;
};

TEST_F(ConnectPreflightTest, ASelectionWithoutASealedPayloadIsReloadedOnceAndStillMissingEndsWithAnError) {
    struct Case {
        const char* name;
        bool reloadSealed;
        bool connects;
    };
    for (const Case& c :
         {Case{"the reload brings the payload", true, true}, Case{"the payload is still missing", false, false}}) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh stack, since selection, toasts and call counts would carry over.
        // The test framework's own SetUp and TearDown still surround the loop.
        TearDown();
        SetUp();
        s().useNodes({testNode(7, "JP", false)});
        // Counted after the nodes were loaded for the case, so that one more call means exactly
        // one reload by the press.
        const qsizetype loads = s().repository.calls.size();
        s().repository.answerNodes({testNode(7, "JP", c.reloadSealed)});
        // The node would answer a probe, so a missing start can only come from the missing
        // payload.
        probes->alive.insert(7, 40);
        press();
        ASSERT_TRUE(pressEnded());
        EXPECT_EQ(s().repository.calls.size(), loads + 1);
        EXPECT_EQ(s().serverList.lastNodesVersion(), QString("v3")) << "the reload remembers the plan's version";
        EXPECT_EQ(s().startCalls(), c.connects ? 1 : 0);
        if (c.connects) {
            EXPECT_EQ(probes->single, QList<qint64>{7});
            EXPECT_TRUE(toastsOf("error").isEmpty());
        } else {
            EXPECT_TRUE(probes->single.isEmpty()) << "a node without its payload is not probed";
            EXPECT_EQ(toastsOf("error"), QStringList{"error: " + appText("connect.no_sealed_node")});
        }
    }
}

TEST_F(ConnectPreflightTest, AnUnansweringNodeRightAfterAPurchaseGetsThreeSecondsAndOneMoreProbe) {
    struct Case {
        const char* name;
        std::optional<int> second;
        bool waitConfirmed;
        bool asked;
        bool connects;
    };
    // The first probe is silent in all three cases. An answer of 35 to the second connects without
    // a question. If it is silent again the user is asked, and going on connects while waiting
    // does not.
    const Case cases[] = {
        {"the second probe answers", 35, false, false, true},
        {"still silent, the user goes on", std::nullopt, true, true, true},
        {"still silent, the user waits", std::nullopt, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        s().useNodes({testNode(7, "JP"), testNode(8, "JP")});
        // Node 8 would be a good target for a switch; that it is never pinged or selected shows
        // that the switch is left out.
        probes->alive.insert(8, 20);
        probes->batchAnswers = {std::nullopt, c.second};
        // One minute ago, recent enough for the silence to be taken as a node that is still being
        // activated.
        s().serverList.setLastPurchaseAt(s().envelope.time->epochMs() - 60'000);
        s().screens.answers.push_back(c.waitConfirmed);
        press();
        EXPECT_EQ(toastsOf("info"), QStringList{"info: " + appText("connect.activating")});
        EXPECT_TRUE(home->preflighting());
        // A second press during the wait. The single probe counted below shows that it started no
        // preflight of its own.
        TaskProbe<void> ignored(home->onConnectPressed());
        s().settle(5ms);
        // Stops just short of the 3 s pause; the 200 ms further on carry the clock past it.
        s().advance(2900ms);
        EXPECT_EQ(probes->single.size(), 1) << "the second probe waits 3 s; a press meanwhile does nothing";
        s().advance(200ms);
        ASSERT_TRUE(pressEnded());
        EXPECT_EQ(probes->single, (QList<qint64>{7, 7}));
        EXPECT_EQ(s().screens.questions,
                  c.asked ? QStringList{appText("connect.activating.wait.title")} : QStringList{});
        if (c.asked) {
            EXPECT_EQ(s().screens.messages.first(), appText("connect.activating.wait.body"));
        }
        EXPECT_TRUE(probes->groups.isEmpty()) << "no automatic switch after a purchase";
        EXPECT_EQ(s().startCalls(), c.connects ? 1 : 0);
        EXPECT_EQ(s().serverList.selectedNode()->id, 7);
    }
}

TEST_F(ConnectPreflightTest, WithTheAutomaticSwitchOffAnUnansweringNodeIsConnectedOnlyWhenTheUserGoesOn) {
    for (const bool goOn : {true, false}) {
        SCOPED_TRACE(goOn);
        TearDown();
        SetUp();
        // Written before the press, because the preflight decides by this setting whether to look
        // for another node.
        s().account.drive(s().storage.write("auto_switch_node", false));
        s().useNodes({testNode(7, "JP"), testNode(8, "JP")});
        // A reachable node exists, so an untouched selection comes from the setting and not from a
        // lack of candidates.
        probes->alive.insert(8, 20);
        s().screens.answers.push_back(goOn);
        press();
        ASSERT_TRUE(pressEnded());
        EXPECT_EQ(s().screens.questions, QStringList{appText("connect.unreachable.title")});
        EXPECT_EQ(s().screens.messages, QStringList{appText("connect.unreachable.subtitle")});
        EXPECT_TRUE(probes->groups.isEmpty());
        EXPECT_EQ(s().serverList.selectedNode()->id, 7);
        EXPECT_EQ(s().startCalls(), goOn ? 1 : 0);
    }
}

TEST_F(ConnectPreflightTest, AFoundNodeIsSelectedKeepingADeferredSwitchThenConnectedOrTheRunningTunnelReconnected) {
    for (const bool connectedMeanwhile : {false, true}) {
        SCOPED_TRACE(connectedMeanwhile);
        TearDown();
        SetUp();
        ScopedLocale locale(QStringLiteral("en_US"));
        s().useNodes({testNode(1, "JP"), testNode(2, "JP"), testNode(3, "JP"), testNode(4, "US")});
        // A switch to node 9 kept for later, stored with its time. The automatic selection of node
        // 3 must leave this entry as it is.
        const QString deferred = QStringLiteral("9:%1").arg(s().envelope.time->epochMs());
        s().account.drive(s().storage.write("server.deferred_select_id", deferred));
        // Node 4 is the fastest with 5 but stands in another country. The seed's own country is
        // tried first and has two nodes that answer, so 30 wins over 50 and node 3 is chosen.
        probes->alive = {{2, 50}, {3, 30}, {4, 5}};
        // Keeps the group ping open for a second, the gap in which the second case connects the
        // tunnel from elsewhere.
        probes->pingTime = 1s;
        press();
        ASSERT_EQ(probes->groups, QList<QList<qint64>>{(QList<qint64>{2, 3})}) << "the seed's country, without it";
        if (connectedMeanwhile) {
            // The tray connected the seed while the country was pinged.
            s().connect();
            s().event("connecting");
            s().event("connected");
            ASSERT_EQ(s().vpn->status(), VpnStatus::connected);
        }
        s().advance(1100ms);
        ASSERT_TRUE(s().waitFor([&] { return s().serverList.selectedNode()->id == 3; }));
        EXPECT_EQ(s().storage.getString("server.deferred_select_id"), deferred);
        EXPECT_EQ(toastsOf("info"),
                  QStringList{"info: " + appText("connect.auto_switch.switched", {{"name", "node 3"}})});
        EXPECT_EQ(s().storage.getInt("selected_server_id"), 3);
        if (!connectedMeanwhile) {
            ASSERT_TRUE(pressEnded());
            EXPECT_EQ(s().startCalls(), 1);
            continue;
        }
        // The tunnel now runs on the seed, so the new selection means a stop first. The start
        // follows only after the provider has reported "disconnected".
        ASSERT_TRUE(s().waitFor([&] { return s().vpn->bridge().status() == VpnStatus::disconnecting; }));
        EXPECT_EQ(s().host.callsTo(kAppleChannel, "tun.stop").size(), 1) << "the running tunnel is reconnected";
        s().event("disconnected");
        s().advance(500ms);
        ASSERT_TRUE(pressEnded());
        EXPECT_EQ(s().startCalls(), 2) << "one start of the tray, one of the reconnect";
        // The reconnect must not be dismissed as a connect to something already connected.
        EXPECT_TRUE(s().logLines("connect intent: already").isEmpty());
    }
}

TEST_F(ConnectPreflightTest, AnExhaustedSwitchFilesItsReportBeforeTheNoAvailableQuestionAndNoCandidatesFileNone) {
    struct Case {
        const char* name;
        QList<ServerNode> nodes;
        std::deque<bool> answers;
        int groups;
        std::optional<ReportExtras> extras;
        bool connects;
    };
    // The other two nodes have no payload and cannot be connected, so the seed is left without
    // candidates.
    QList<ServerNode> onlySeed{testNode(1, "JP"), testNode(2, "JP", false), testNode(3, "US", false)};
    // Six nodes in four countries give 5 + 6 + 6 = 17 tried and a stop after three groups. Three
    // nodes in two countries give 2 + 3 = 5 and simply run out, so that report has no
    // "aborted_early". The last answer in each row is for the final question and decides about the
    // start; those before it agree to a further country.
    const Case cases[] = {
        {"aborted early",
         nodeList({"JP", "US", "DE", "SG"}, 6),
         {true, true, true},
         3,
         ReportExtras{{"seed_server_id", "1"}, {"tried", "17"}, {"groups_tried", "3"}, {"aborted_early", "1"}},
         true},
        {"every group tried",
         nodeList({"JP", "US"}, 3),
         {true, false},
         2,
         ReportExtras{{"seed_server_id", "1"}, {"tried", "5"}, {"groups_tried", "2"}},
         false},
        {"no candidates", onlySeed, {true}, 0, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        s().useNodes(c.nodes);
        // As many answers as questions: one for each country after the first and one for the final
        // question.
        s().screens.answers = c.answers;
        press();
        ASSERT_TRUE(pressEnded());
        EXPECT_EQ(probes->groups.size(), c.groups);
        ASSERT_FALSE(s().screens.questions.isEmpty());
        EXPECT_EQ(s().screens.questions.last(), appText("connect.no_available.title"));
        EXPECT_EQ(s().screens.messages.last(), appText("connect.no_available.subtitle"));
        if (c.extras) {
            ASSERT_EQ(s().failures->reports.size(), 1);
            const RecordingFailures::Report& report = s().failures->reports.first();
            EXPECT_EQ(report.trigger, "auto_switch_exhausted");
            EXPECT_EQ(report.kind, QString("auto_switch_exhausted"));
            EXPECT_EQ(report.extras, *c.extras);
        } else {
            // Nothing was tried, so there is no failed switch to report, although the user is
            // asked the same final question.
            EXPECT_TRUE(s().failures->reports.isEmpty());
        }
        EXPECT_EQ(s().serverList.selectedNode()->id, 1) << "the seed stays selected";
        EXPECT_EQ(s().startCalls(), c.connects ? 1 : 0);
    }
}

TEST_F(ConnectPreflightTest, AFailingPreflightIsLoggedAndToastedAndTheNextPressRunsAgain) {
    s().useNodes({testNode(7, "JP")});
    // The probe throws, which stands for an error in the preflight itself and not for a silent
    // node.
    probes->failing = true;
    press();
    ASSERT_TRUE(pressEnded());
    EXPECT_EQ(s().logLines("[E] connect preflight failed").size(), 1);
    EXPECT_EQ(toastsOf("error"), QStringList{"error: " + appText("error.generic")});
    EXPECT_EQ(s().startCalls(), 0);

    probes->failing = false;
    probes->alive.insert(7, 40);
    // The same controller is used on purpose: had the failure left the preflight marked as
    // running, this press would do nothing and no start would be counted.
    press();
    ASSERT_TRUE(pressEnded());
    EXPECT_EQ(s().startCalls(), 1);
}
