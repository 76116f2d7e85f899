#include "nodes/node_probe_service.h"
#include "api/core_config_api.h"
#include "api/core_config_service.h"
#include "api/endpoint_overrides.h"
#include "api/envelope_stack.h"
#include "core/neighbour_services.h"
#include "fake_node_server.h"
#include "fake_nodes.h"
#include "nodes/node_speed_test_service.h"
#include "nodes_test_support.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"
#include "platform/platform_exception.h"
#include "shell/stand_in_core.h"
#include "support/fake_native_host.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;

namespace {

// One entry of a ping answer. It takes a QVariant so that tests can also pass fractions and text
// where a number belongs.
QVariantMap entry(QVariant ms) {
    return {{QStringLiteral("ms"), std::move(ms)}};
}

// The probes over a scripted native host and the built-in base configurations.
class NodeProbeServiceTest : public ::testing::Test {
protected:
    NodeProbeServiceTest() : coreConfigApi(*fx.api), coreConfig(coreConfigApi), probes(*fx.controller, coreConfig) {
        // Pings need a base configuration to cut down; the built-in ones provide it without a
        // request.
        coreConfig.loadBuiltInConfigs();
    }

    // The answer stays in force for later calls until another replaces it, and its delay runs on
    // fake time.
    void answerPing(QVariant answer, std::chrono::milliseconds delay = {}) {
        host.answer(NativeHost::kVpnChannel, "ping.run", std::move(answer), delay);
    }
    QList<FakeNativeHost::Call> pingCalls() const { return host.callsTo(NativeHost::kVpnChannel, "ping.run"); }
    // Outbounds travel as JSON text inside the call's arguments, so they are parsed again before
    // they are compared.
    WireJson outboundsOf(const FakeNativeHost::Call& call) const {
        return WireJson::parse(call.args.value("outboundsJson").toString().toStdString());
    }

    // Each member takes references to the ones above it, so this order has to stay.
    ControllerFixture fx;
    FakeNativeHost host;
    CoreConfigApi coreConfigApi;
    CoreConfigService coreConfig;
    NodeProbeService probes;
};

}  // namespace

TEST_F(NodeProbeServiceTest, AnswersAreHalvedForTheTwoRoundsAndWrittenIntoTheTables) {
    const QList<ServerNode> nodes{testNode(1), testNode(2), testNode(3), testNode(4), testNode(5), testNode(6)};
    fx.load(nodes);
    // Nodes 1 and 4 start in the table opposite to their outcome, which shows that a success
    // clears the failure and a failure clears the latency.
    fx.controller->recordProbeFailure(1);
    fx.controller->recordLatency(4, 77);
    answerPing(QVariantList{entry(100), entry(101), entry(0), entry(-1),
                            QVariantMap{{"error", "dial tcp: i/o timeout"}}, entry(240.9)});

    const QList<std::optional<int>> latencies = runTask(probes.pingBatch(nodes));
    // The native side reports the time for two rounds: 100 gives 50, 101 gives 51 as halves round
    // up, and 240.9 gives 120. Zero is a valid latency, while a negative time or an error entry is
    // a failure without a value.
    EXPECT_EQ(latencies, (QList<std::optional<int>>{50, 51, 0, std::nullopt, std::nullopt, 120}));
    EXPECT_EQ(fx.controller->latencies().value(1), 50);
    EXPECT_FALSE(fx.controller->failed().contains(1)) << "a success takes the node out of the failed set";
    EXPECT_EQ(fx.controller->latencies().value(3), 0);
    EXPECT_FALSE(fx.controller->latencies().contains(4)) << "a failure removes the old latency";
    EXPECT_TRUE(fx.controller->failed().contains(4));
    EXPECT_TRUE(fx.controller->failed().contains(5));
    // Node 4 fails by its negative time and brings no text, so the first error in the line is that
    // of node 5.
    EXPECT_TRUE(fx.log.lines().contains(
        R"([W] [ping] batch n=6 ok=4 fail=2 nodes=[#4 "node 4", #5 "node 5"] firstErr=dial tcp: i/o timeout)"));
    EXPECT_TRUE(probes.pinging().isEmpty());

    const QList<FakeNativeHost::Call> calls = pingCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].args.value("rounds").toInt(), 2);
    EXPECT_EQ(calls[0].args.value("configJson").toString(), probes.pingBaseConfig());
    EXPECT_EQ(outboundsOf(calls[0]).size(), 6u);
}

TEST_F(NodeProbeServiceTest, OutboundsCarryTheSealedPayloadUnopened) {
    ServerNode source = testNode(17);
    // Only v, e and c are copied from the payload; x does not appear in the outbound.
    source.sealed = std::make_shared<const WireJson>(WireJson{{"v", 2}, {"e", "core-k"}, {"c", "Q0lQSEVS"}, {"x", 1}});
    // A variant keeps its own id in the tag, here -4749 and hence the double dash, while node_id
    // names the source node 17. The address override is written only when there is one.
    ServerNode variant = source;
    variant.id = -4749;
    variant.sourceNodeId = 17;
    variant.addressOverride = QStringLiteral("104.16.1.1");
    // A null v is written as 1, and e and c are written even though this payload lacks them.
    ServerNode sparse = testNode(9);
    sparse.sealed = std::make_shared<const WireJson>(WireJson{{"v", nullptr}});

    EXPECT_EQ(toWireText(NodeProbeService::pingOutbound(source)),
              R"({"type":"sealed","tag":"ping-17","node_id":17,"v":2,"e":"core-k","c":"Q0lQSEVS"})");
    EXPECT_EQ(
        toWireText(NodeProbeService::pingOutbound(variant)),
        R"({"type":"sealed","tag":"ping--4749","node_id":17,"v":2,"e":"core-k","c":"Q0lQSEVS","address_override":"104.16.1.1"})");
    EXPECT_EQ(toWireText(NodeSpeedTestService::speedTestOutbound(sparse)),
              R"({"type":"sealed","tag":"speedtest-9","node_id":9,"v":1,"e":"","c":""})");
}

TEST_F(NodeProbeServiceTest, AFailedBatchRemovesLatenciesAndLeavesTheFailedSet) {
    const QList<ServerNode> nodes{testNode(1), testNode(2)};
    fx.load(nodes);
    // The first answer has the wrong type as a whole; in the second, one entry's time is not a
    // number. Either way the whole batch fails, whereas a negative time fails just its own node.
    const QVariant badAnswers[] = {QVariant(QStringLiteral("not a list")), QVariant(QVariantList{entry("fast")})};
    for (const QVariant& bad : badAnswers) {
        // Both tables are filled again on each pass, as the failed batch before has removed the
        // latency.
        fx.controller->recordLatency(1, 30);
        fx.controller->recordProbeFailure(2);
        answerPing(bad);
        EXPECT_EQ(runTask(probes.pingBatch(nodes)), (QList<std::optional<int>>{std::nullopt, std::nullopt}));
        EXPECT_TRUE(fx.controller->latencies().isEmpty());
        EXPECT_TRUE(fx.controller->failed().contains(2));
        EXPECT_FALSE(fx.controller->failed().contains(1)) << "a failed batch marks nobody failed";
    }
    host.fail(NativeHost::kVpnChannel, "ping.run", "core_unavailable", "the core is not running");
    EXPECT_EQ(runTask(probes.pingBatch(nodes)), (QList<std::optional<int>>{std::nullopt, std::nullopt}));
    int warnings = 0;
    for (const QString& line : fx.log.lines()) warnings += line.startsWith("[W] ping batch failed: ");
    // One for each of the two bad answers and one for the failed channel call.
    EXPECT_EQ(warnings, 3);
    EXPECT_TRUE(probes.pinging().isEmpty());
}

TEST_F(NodeProbeServiceTest, MissingEntriesAndNodesNoLongerListedAreHandledApart) {
    fx.load({testNode(1), testNode(2)});
    // One entry for two nodes: the first gets 80 / 2 = 40, the second has none.
    answerPing(QVariantList{entry(80)});
    EXPECT_EQ(runTask(probes.pingBatch({testNode(1), testNode(2)})), (QList<std::optional<int>>{40, std::nullopt}));
    EXPECT_TRUE(fx.controller->failed().contains(2)) << "a missing entry is a failure";

    // A null answer counts as a list without entries, so the node is marked failed, unlike after
    // an answer of the wrong type.
    answerPing(QVariant());
    EXPECT_EQ(runTask(probes.pingBatch({testNode(1)})), (QList<std::optional<int>>{std::nullopt}));
    EXPECT_TRUE(fx.controller->failed().contains(1)) << "no answer at all fails every node";

    // The caller still gets the latency of a node that is not listed; only the controller's tables
    // leave it out.
    answerPing(QVariantList{entry(60)});
    EXPECT_EQ(runTask(probes.pingBatch({testNode(99)})), (QList<std::optional<int>>{30}));
    EXPECT_FALSE(fx.controller->latencies().contains(99)) << "a node that left the list gets no table change";

    answerPing(QVariantList{entry(60)}, 50ms);
    TaskProbe<QList<std::optional<int>>> running(probes.pingBatch({testNode(2)}));
    // Replacing the list while the call is open shows that nodes are looked up when the answer
    // arrives, not when the batch starts.
    fx.load({testNode(1)});
    fx.time->advance(50ms);
    ASSERT_TRUE(running.isDone());
    EXPECT_EQ(running.result(), (QList<std::optional<int>>{30})) << "still answered";
    EXPECT_FALSE(fx.controller->latencies().contains(2)) << "removed from the list while its batch ran";
}

TEST_F(NodeProbeServiceTest, PingNodesSpreadsSealedNodesOverItsWorkers) {
    struct Case {
        int nodes;
        int concurrency;
        int workers;
    };
    // The number of workers is the concurrency, raised to at least 1 and held to the number of
    // sealed nodes: 2 nodes at 3 give 2 workers, and 0 or -2 gives 1.
    for (const Case c : {Case{2, 3, 2}, Case{5, 0, 1}, Case{9, 8, 8}, Case{4, -2, 1}}) {
        host.clearCalls();
        QList<ServerNode> nodes{testNode(100, "JP", false)};
        for (int i = 0; i < c.nodes; ++i) nodes.append(testNode(i + 1));
        fx.load(nodes);
        answerPing(QVariantList{entry(10)}, 50ms);
        QList<std::pair<int, int>> progress;
        TaskProbe<void> run(probes.pingNodes(nodes, c.concurrency, {}, [&progress](int done, int total) {
            progress.append({done, total});
        }));
        // The answers are still held back by their delay, so the calls made so far are one per
        // worker.
        EXPECT_EQ(pingCalls().size(), c.workers) << c.nodes << " nodes at " << c.concurrency;
        EXPECT_EQ(probes.pinging().size(), c.workers);
        // Every 50 ms each worker finishes one node. A single worker needs as many steps as there
        // are nodes, while 9 nodes on 8 workers are done after two.
        for (int i = 0; i < c.nodes && !run.isDone(); ++i) fx.time->advance(50ms);
        ASSERT_TRUE(run.isDone());
        EXPECT_EQ(pingCalls().size(), c.nodes) << "one node per call; the unsealed node is never probed";
        ASSERT_EQ(progress.size(), c.nodes);
        EXPECT_EQ(progress.last(), std::make_pair(c.nodes, c.nodes));
        EXPECT_EQ(fx.controller->latencies().size(), c.nodes);
        // Clears the latencies, so that the next case's count starts from zero.
        fx.controller->reset();
    }

    host.clearCalls();
    bool progressed = false;
    runTask(probes.pingNodes({testNode(7, "JP", false)}, 3, {}, [&progressed](int, int) { progressed = true; }));
    EXPECT_FALSE(progressed) << "nothing to probe: no progress call";
    EXPECT_TRUE(pingCalls().isEmpty());
}

TEST_F(NodeProbeServiceTest, ARunWhereEveryNodeFailsMarksNoneOfThreeOrMoreFailed) {
    const QList<ServerNode> three{testNode(1), testNode(2), testNode(3)};
    fx.load(three);
    // The single failing entry answers every call below, since each call carries one node.
    answerPing(QVariantList{entry(-1)});
    runTask(probes.pingNodes(three));
    EXPECT_TRUE(fx.controller->failed().isEmpty());
    EXPECT_TRUE(fx.controller->latencies().isEmpty());

    runTask(probes.pingNodes({testNode(1), testNode(2)}));
    EXPECT_EQ(fx.controller->failed(), (NodeIdSet{1, 2})) << "two failures stay failed";
    // Empties the failed set, so that the stopped run below has to fill it itself.
    fx.controller->clearFailed({1, 2});

    int checks = 0;
    // With one worker the stop check runs before each node: 1 and 2 are not above 2, so nodes 1
    // and 2 are probed, and the third check stops the run. Only two nodes were tried, so their
    // failures stay although the list holds three.
    runTask(probes.pingNodes(three, 1, [&checks] { return ++checks > 2; }));
    EXPECT_EQ(fx.controller->failed(), (NodeIdSet{1, 2})) << "a stopped run leaves the rest and keeps its failures";
    // Three calls from the full run, two from the pair and two from the stopped run.
    EXPECT_EQ(pingCalls().size(), 3 + 2 + 2);
}

TEST_F(NodeProbeServiceTest, TheBuiltInBaseConfigurationGivesAMinimalPingConfiguration) {
    const WireJson config = WireJson::parse(probes.pingBaseConfig().toStdString());
    // The ping configuration starts from the cn and v4 base, so the same one is selected here to
    // compare with.
    const WireJson base =
        WireJson::parse(selectBaseCoreConfig(coreConfig, CoreRegion::cn, CoreStack::v4)->toStdString());
    EXPECT_EQ(config["log"], (WireJson{{"disabled", true}}));
    EXPECT_EQ(config["dns"]["servers"], base["dns"]["servers"]);
    EXPECT_EQ(config["dns"]["final"], base["dns"]["final"]);
    // The configuration has just a direct outbound; the nodes to probe go separately, in
    // outboundsJson.
    EXPECT_EQ(config["outbounds"], WireJson::parse(R"([{"type":"direct","tag":"direct"}])"));
    EXPECT_FALSE(config["dns"].contains("rules"));
}

TEST_F(NodeProbeServiceTest, SpeedAnswersAreTripledAndOnlyGoodOnesKept) {
    NodeSpeedTestService speeds;
    const ServerNode node = testNode(5);
    struct Case {
        QVariant answer;
        qint64 speedBps;
        std::optional<QString> error;
    };
    // Speeds are cut to whole numbers before they are tripled: 250.7 becomes 250 and then 750,
    // where tripling first would give 752. An error or a missing answer gives -1, and zero is a
    // result without an error.
    const Case cases[] = {
        {QVariantMap{{"speed_bps", 1000000}, {"downloaded_bytes", 20971520}, {"duration_ms", 2100}}, 3000000, {}},
        {QVariantMap{{"speed_bps", 0}}, 0, {}},
        {QVariantMap{{"error", "dial tcp: refused"}}, -1, QStringLiteral("dial tcp: refused")},
        {QVariantMap{{"speed_bps", 250.7}, {"error", ""}}, 750, {}},
        {QVariant(), -1, QStringLiteral("null response")},
        // Figures beyond 64 bits, before or after the tripling, stop at the bound.
        {QVariantMap{{"speed_bps", 4e18}}, std::numeric_limits<qint64>::max(), {}},
        {QVariantMap{{"speed_bps", 1e30}}, std::numeric_limits<qint64>::max(), {}},
    };
    // Follows the last positive speed, which is what the service should still hold after a zero or
    // a failure. The first case is a good one, so there is a stored result from then on.
    qint64 stored = -1;
    for (const Case& c : cases) {
        host.answer(NativeHost::kVpnChannel, "speedtest.run", c.answer);
        const std::optional<SpeedTestResult> result = runTask(speeds.testNode(node));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->speedBps, c.speedBps);
        EXPECT_EQ(result->error, c.error);
        if (c.speedBps > 0) stored = c.speedBps;
        EXPECT_EQ(speeds.results().value(5).speedBps, stored) << "a failed test never replaces a good result";
        EXPECT_FALSE(speeds.inFlight());
    }
    const FakeNativeHost::Call call = host.callsTo(NativeHost::kVpnChannel, "speedtest.run").first();
    // The download is capped at 20 MiB, which is 20 × 1024 × 1024 bytes.
    EXPECT_EQ(call.args.value("maxBytes").toLongLong(), 20971520);
    EXPECT_EQ(call.args.value("url").toString(), NodeSpeedTestService::speedTestUrl());
    EXPECT_EQ(WireJson::parse(call.args.value("outboundJson").toString().toStdString())["tag"], "speedtest-5");

    // Text in place of the speed ends as a failed result carrying the message, not as an exception
    // to the caller.
    host.answer(NativeHost::kVpnChannel, "speedtest.run", QVariantMap{{"speed_bps", "fast"}});
    const std::optional<SpeedTestResult> malformed = runTask(speeds.testNode(node));
    EXPECT_EQ(malformed->speedBps, -1);
    EXPECT_EQ(malformed->error, "speed_bps is not a number");
    EXPECT_TRUE(fx.log.lines().contains("[W] speedtest failed: speed_bps is not a number | speed_bps is not a number"));
    EXPECT_FALSE(runTask(speeds.testNode(testNode(6, "JP", false)))) << "no sealed payload, no test";
}

TEST_F(NodeProbeServiceTest, OneSpeedTestAtATimeAndAResetVoidsTheRunningOne) {
    NodeSpeedTestService speeds;
    host.answer(NativeHost::kVpnChannel, "speedtest.run", QVariantMap{{"speed_bps", 1000}}, 5s);
    TaskProbe<std::optional<SpeedTestResult>> running(speeds.testNode(testNode(5)));
    // inFlight() holds the id of the node under test, and while it is set another test is turned
    // away.
    EXPECT_EQ(speeds.inFlight(), 5);
    EXPECT_FALSE(runTask(speeds.testNode(testNode(6)))) << "a second test answers none without waiting";
    // The reset frees the slot at once but does not end the native call, whose answer still comes
    // after 5 s.
    speeds.reset();
    EXPECT_FALSE(speeds.inFlight());
    fx.time->advance(5s);
    ASSERT_TRUE(running.isDone());
    // The caller that waited gets its speed, 1000 × 3, even though the result is no longer stored.
    EXPECT_EQ(running.result()->speedBps, 3000);
    EXPECT_TRUE(speeds.results().isEmpty()) << "the voided test stores nothing";
    EXPECT_FALSE(speeds.inFlight());
}

TEST_F(NodeProbeServiceTest, TheSpeedTestUrlComesFromTheBundleElseTheDeployment) {
    // The config lookup is shared by the whole process, so it is reset before the test and again
    // at the end, or it would carry over into others.
    NeighbourServices::resetForTesting();
    EXPECT_EQ(NodeSpeedTestService::speedTestUrl(), EndpointOverrides::current().speedTestUrl);
    // Answers for the speed test key alone, so the test also proves which key is asked for.
    NeighbourServices::setConfigItem([](const QString& key) -> WireJson {
        return key == NodeSpeedTestService::kSpeedTestUrlKey ? WireJson("https://speed.example/20m") : WireJson();
    });
    EXPECT_EQ(NodeSpeedTestService::speedTestUrl(), "https://speed.example/20m");
    NeighbourServices::setConfigItem([](const QString&) -> WireJson { return ""; });
    EXPECT_EQ(NodeSpeedTestService::speedTestUrl(), EndpointOverrides::current().speedTestUrl);
    NeighbourServices::resetForTesting();
}

// The base configuration fetched from the fake service, cut down by the probe.
TEST(PingBaseConfigTest, TheFetchedConfigurationIsCutDownToItsResolvers) {
    EnvelopeStack stack;
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(stack.support.path() + "/store");
    NodeApi nodeApi(*stack.api);
    NodeRepository repository(nodeApi);
    NetworkStackService networkStack(NetworkStackService::Settings{});
    // No node list is loaded in this test, so the seal keys and the region can stay null.
    ServerListController serverList(repository, *storage, nullptr, networkStack, nullptr);
    CoreConfigApi api(*stack.api);
    CoreConfigService coreConfig(api);
    NodeProbeService probes(serverList, coreConfig);

    struct Case {
        const char* v4;
        const char* expected;
    };
    // The first document shows each cut. Logging is disabled, the fallback's primary_timeout goes
    // from 5s to 1000ms, and the dns rules, the null strategy and the block outbound are dropped.
    // Of the route only default_domain_resolver stays, and a server that is not an object passes
    // unchanged. In the second a strategy with a value is kept, while a null resolver takes the
    // whole route with it.
    const Case cases[] = {
        {R"({"log": {"level": "info"},
             "dns": {"servers": [{"tag": "fb", "type": "vesk_fallback", "primary": "doh", "primary_timeout": "5s"},
                                 {"tag": "doh", "type": "https", "server": "223.5.5.5"}, "odd"],
                     "rules": [{"rule_set": "geosite-cn", "server": "doh"}], "final": "fb", "strategy": null},
             "outbounds": [{"type": "direct", "tag": "direct"}, {"type": "block", "tag": "block"}],
             "route": {"rules": [], "default_domain_resolver": {"server": "doh"}}})",
         R"({"log":{"disabled":true},"dns":{"servers":[{"tag":"fb","type":"vesk_fallback","primary":"doh","primary_timeout":"1000ms"},{"tag":"doh","type":"https","server":"223.5.5.5"},"odd"],"final":"fb"},"outbounds":[{"type":"direct","tag":"direct"}],"route":{"default_domain_resolver":{"server":"doh"}}})"},
        {R"({"dns": {"servers": [{"tag": "doh"}], "strategy": "ipv4_only"}, "route": {"default_domain_resolver": null}})",
         R"({"log":{"disabled":true},"dns":{"servers":[{"tag":"doh"}],"strategy":"ipv4_only"},"outbounds":[{"type":"direct","tag":"direct"}]})"},
        {R"({"dns": {"servers": []}})", ""},
        {R"({"outbounds": []})", ""},
        {R"("{not json")", ""},
        {R"("[1, 2]")", ""},
    };
    for (const Case& c : cases) {
        // Every case replaces what the service serves and fetches the bundle again, so the probes
        // see the new document. It goes under cn and v4, the base that pings use.
        stack.service.config().coreConfigs = {{"cn", {{"v4", WireJson::parse(c.v4)}}}};
        stack.drive(coreConfig.loadBundle());
        EXPECT_EQ(probes.pingBaseConfig(), QString::fromUtf8(c.expected)) << c.v4;
    }
    // The last two cases are text: one is not JSON and the other decodes to a list. The documents
    // without usable dns servers are passed over without a warning.
    int warnings = 0;
    for (const QString& line : stack.log.lines()) warnings += line.startsWith("[W] ping base config sanitize failed: ");
    EXPECT_EQ(warnings, 2) << "only a document that does not decode to an object is worth a warning";
}

namespace {

// The probes end to end: the fake service's sealed nodes, the stand-in core
// opening them and timing real rounds against loopback fixture nodes.
class NodeProbeThroughTheCoreTest : public ::testing::Test {
protected:
    NodeProbeThroughTheCoreTest()
        : coreConfigApi(*fx.api), coreConfig(coreConfigApi), probes(*fx.controller, coreConfig) {
        coreConfig.loadBuiltInConfigs();
        StandInCore::Settings settings;
        // Nodes made by sealing can be opened only with its key, so the core gets both the key and
        // its id.
        settings.keyId = sealing.sealKeyId();
        settings.key = sealing.sealKey();
        // Generous, so that a loaded machine never turns an answering node into a silent one.
        settings.roundTimeout = 1500ms;
        core = std::make_unique<StandInCore>(settings);
        // The core answers the VPN channel of this host, and the host has to be the current
        // instance for the probes' calls to reach it.
        core->registerOn(host.methodChannel(NativeHost::kVpnChannel));
        NativeHost::setInstance(&host);
    }

    FakeNodeServer& fixture() {
        auto server = std::make_unique<FakeNodeServer>(QHostAddress::LocalHost);
        // listen() returns the port, and zero means that none was opened.
        if (server->listen() == 0) throw std::runtime_error("the fixture cannot listen");
        servers.push_back(std::move(server));
        // The vector holds pointers, so this reference stays valid when more servers are added.
        return *servers.back();
    }
    // Goes through the same JSON as a served node, so the payload is really sealed. With sealed
    // false the node has none and cannot be probed.
    ServerNode listed(qint64 id, quint16 port, bool sealed = true) {
        FakeNodeEntry entry;
        entry.id = id;
        entry.name = QStringLiteral("东京 %1").arg(id);
        entry.country = QStringLiteral("JP");
        entry.port = port;
        entry.sealed = sealed;
        return ServerNode::fromJson(sealing.nodeJson(entry));
    }

    ControllerFixture fx;
    CoreConfigApi coreConfigApi;
    CoreConfigService coreConfig;
    NodeProbeService probes;
    FakeNodes sealing;
    NativeHost host;
    std::unique_ptr<StandInCore> core;
    std::vector<std::unique_ptr<FakeNodeServer>> servers;
};

}  // namespace

TEST_F(NodeProbeThroughTheCoreTest, MeasuredNodesGetTheirLatencyAndDeadOnesAreMarkedFailed) {
    FakeNodeServer& slow = fixture();
    slow.setDelay(60ms);
    FakeNodeServer& fast = fixture();
    FakeNodeServer& silent = fixture();
    silent.setMode(FakeNodeServer::Mode::silent);
    FakeNodeServer& closed = fixture();
    // Read before close(), so that node 4 can point at a port where nothing listens any more.
    const quint16 closedPort = closed.port();
    closed.close();
    // Node 5 shares the port of the fast server, so it is left out for its missing payload and not
    // because it can't be reached.
    const QList<ServerNode> list{listed(1, slow.port()), listed(2, fast.port()), listed(3, silent.port()),
                                 listed(4, closedPort), listed(5, fast.port(), false)};
    fx.load(list);

    QList<std::pair<int, int>> progress;
    // This run takes real time, as the silent node uses up its round timeout of 1.5 s, so the task
    // gets a limit of 10 s.
    runTask(probes.pingNodes(list, NodeProbeService::kDefaultConcurrency, {},
                             [&progress](int done, int total) {
                                 progress.append({done, total});
                             }),
            10s);

    ASSERT_TRUE(fx.controller->latencies().contains(1));
    // Two rounds of at least 60 ms make 120 or more, and halving gives 60 again. The fast node
    // gets no such bound.
    EXPECT_GE(fx.controller->latencies().value(1), 60) << "two rounds through a node that answers after 60 ms";
    EXPECT_TRUE(fx.controller->latencies().contains(2));
    // Two of the four probed nodes answered, so the rule that clears the failures of an all-failed
    // run does not apply.
    EXPECT_EQ(fx.controller->failed(), (NodeIdSet{3, 4}));
    EXPECT_EQ(slow.probeRequests(), 2);
    EXPECT_EQ(progress.size(), 4) << "the node without a sealed payload is never probed";
    // pingNodes sends each node in its own batch, so the line speaks of one node even though four
    // were probed.
    EXPECT_TRUE(fx.log.lines().contains(
        QStringLiteral(R"([W] [ping] batch n=1 ok=0 fail=1 nodes=[#3 "东京 3"] firstErr=no answer in time)")));
    EXPECT_TRUE(probes.pinging().isEmpty());
}
