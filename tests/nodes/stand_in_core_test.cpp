/*
 * Runs the core against fixture servers on real loopback sockets and checks ping rounds, payload
 * opening, the loopback limit and timed downloads. The measuring tests start servers, put their
 * ports into node entries, let the fake service turn those into JSON, and pass the parsed nodes to
 * the core as outbounds. Answers come back as variant maps, while the servers' request counters
 * show which address was really dialled. The fake service and the core have to share one seal key,
 * or no payload opens.
 */
#include "fake_node_server.h"
#include "fake_nodes.h"
#include "nodes/node_speed_test_service.h"
#include "nodes_test_support.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"
#include "platform/platform_exception.h"
#include "shell/stand_in_core.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The stand-in core over the fake service's sealing and loopback fixture
// nodes, on real time: it measures real sockets.
class StandInCoreTest : public ::testing::Test {
protected:
    StandInCoreTest() {
        StandInCore::Settings settings;
        // Id and key come from the same fake service that seals the entries in listed(). With
        // another pair, dialTargetOf() would throw for every node.
        settings.keyId = nodes.sealKeyId();
        settings.key = nodes.sealKey();
        // The timeout must stay well above the 60 ms delay of the slow node, yet let a silent node
        // fail long before the 10 s limit in ping().
        settings.roundTimeout = 400ms;
        settings.speedTestDuration = 500ms;
        core = std::make_unique<StandInCore>(settings);
    }

    // With the default port 0 the caller reads the real port back through port(). The servers are
    // held by unique_ptr, so a returned reference stays valid when a later fixture makes the
    // vector grow.
    FakeNodeServer& fixture(const char* address = "127.0.0.1", quint16 port = 0) {
        auto server = std::make_unique<FakeNodeServer>(QHostAddress(QString::fromLatin1(address)));
        // A port of 0 from listen() means failure. Throwing ends the test here, before it measures
        // an address nobody serves.
        if (server->listen(port) == 0) throw std::runtime_error("the fixture cannot listen");
        servers.push_back(std::move(server));
        return *servers.back();
    }
    // The node as the client holds it: the service's JSON, parsed.
    ServerNode listed(const FakeNodeEntry& entry) { return ServerNode::fromJson(nodes.nodeJson(entry)); }
    FakeNodeEntry entryFor(qint64 id, const QString& server, quint16 port) {
        FakeNodeEntry entry;
        entry.id = id;
        entry.name = QStringLiteral("节点 %1").arg(id);
        entry.server = server;
        entry.port = port;
        return entry;
    }
    // Sends the nodes as one array in a single call. The tests read answers[i] as the answer for
    // list[i], so the order of the list matters.
    QVariantList ping(const QList<ServerNode>& list, int rounds = 2) {
        WireJson outbounds = WireJson::array();
        for (const ServerNode& node : list) outbounds.push_back(probeOutbound(node, QStringLiteral("ping-")));
        return runTask(core->pingRun({{"outboundsJson", toWireText(outbounds)}, {"configJson", ""}, {"rounds", rounds}}),
                       10s)
            .toList();
    }
    QVariantMap speed(const ServerNode& node, qint64 maxBytes, QString url = QStringLiteral("http://127.0.0.1/speedtest")) {
        return runTask(core->speedTestRun({{"outboundJson", toWireText(probeOutbound(node, "speedtest-"))},
                                           {"url", url},
                                           {"maxBytes", maxBytes}}),
                       10s)
            .toMap();
    }

    // The constructor body reads nodes to set up the core. On destruction the order is reversed:
    // servers first, then the core, then the fake service.
    FakeNodes nodes;
    std::unique_ptr<StandInCore> core;
    std::vector<std::unique_ptr<FakeNodeServer>> servers;
};

}  // namespace

TEST_F(StandInCoreTest, AnswersTheSealKeyIdOnTheVpnChannel) {
    NativeHost host;
    core->registerOn(host.methodChannel(NativeHost::kVpnChannel));
    EXPECT_EQ(runTask(host.methodChannel(NativeHost::kVpnChannel).invoke("getSealKeyId")).toString(), nodes.sealKeyId());
    StandInCore keyless({});
    EXPECT_EQ(runTask(keyless.getSealKeyId({})).toString(), "") << "without a key file the core has no id";
}

TEST_F(StandInCoreTest, EachRoundIsATimedRequestThroughTheNode) {
    FakeNodeServer& slow = fixture();
    slow.setDelay(60ms);
    FakeNodeServer& silent = fixture();
    silent.setMode(FakeNodeServer::Mode::silent);
    FakeNodeServer& closed = fixture();
    // The port is read before close(), which leaves a number where nothing listens, so connecting
    // is refused at once and does not time out.
    const quint16 closedPort = closed.port();
    closed.close();

    const QVariantList answers = ping({listed(entryFor(1, "127.0.0.1", slow.port())),
                                       listed(entryFor(2, "127.0.0.1", silent.port())),
                                       listed(entryFor(3, "127.0.0.1", closedPort))});
    ASSERT_EQ(answers.size(), 3);
    const QVariantMap answered = answers[0].toMap();
    // The figure is the sum of the rounds, not their mean: 2 rounds x 60 ms give at least 120,
    // where a mean could be near 60.
    EXPECT_GE(answered.value("ms").toLongLong(), 120) << "two rounds of at least the node's delay";
    EXPECT_FALSE(answered.contains("error"));
    EXPECT_EQ(slow.probeRequests(), 2);
    EXPECT_EQ(answers[1].toMap().value("ms").toInt(), -1);
    EXPECT_EQ(answers[1].toMap().value("error").toString(), "no answer in time");
    EXPECT_EQ(answers[2].toMap().value("ms").toInt(), -1);
    EXPECT_TRUE(answers[2].toMap().value("error").toString().contains("refused", Qt::CaseInsensitive))
        << answers[2].toMap().value("error").toString().toStdString();
}

TEST_F(StandInCoreTest, TheAddressOverrideReplacesTheSealedServer) {
    FakeNodeServer& sealedAt = fixture("127.0.0.1");
    // Both servers use the same port because the override replaces the host alone. The request
    // counters then tell which of the two hosts was dialled.
    FakeNodeServer& cdn = fixture("127.0.0.2", sealedAt.port());
    ServerNode variant = listed(entryFor(17, "127.0.0.1", sealedAt.port()));
    // The variant has an id of its own, but its payload was made for node 17. It opens only if the
    // outbound carries the source node's id.
    variant.id = -4749;
    variant.sourceNodeId = 17;
    variant.addressOverride = QStringLiteral("127.0.0.2");
    const QVariantList answers = ping({variant}, 1);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_GE(answers[0].toMap().value("ms").toInt(), 0) << answers[0].toMap().value("error").toString().toStdString();
    EXPECT_EQ(cdn.probeRequests(), 1);
    EXPECT_EQ(sealedAt.probeRequests(), 0);
}

TEST_F(StandInCoreTest, DestinationsOutsideLoopbackAreRefused) {
    FakeNodeServer& local = fixture();
    // Three ways out of loopback: the address in the entry, an override on top of a good local
    // address, and a host name.
    ServerNode outside = listed(entryFor(4, "192.0.2.10", 443));
    ServerNode overridden = listed(entryFor(5, "127.0.0.1", local.port()));
    overridden.id = -10;
    overridden.sourceNodeId = 5;
    overridden.addressOverride = QStringLiteral("198.51.100.7");
    ServerNode named = listed(entryFor(6, "node.example", 443));
    const QVariantList answers = ping({outside, overridden, named});
    for (const QVariant& answer : answers)
        EXPECT_EQ(answer.toMap().value("error").toString(), "destination outside loopback refused");
    // A core that fell back from the refused override to the entry's own address would have
    // reached this server.
    EXPECT_EQ(local.probeRequests(), 0);

    EXPECT_TRUE(core->isAllowedDestination("::1"));
    EXPECT_TRUE(core->isAllowedDestination("127.9.8.7"));
    EXPECT_TRUE(core->isAllowedDestination("localhost"));
    // An outside IPv4 address written in its IPv6-mapped form must not slip through.
    EXPECT_FALSE(core->isAllowedDestination("::ffff:192.0.2.1"));
    StandInCore::Settings open;
    open.allowOutsideLoopback = true;
    EXPECT_TRUE(StandInCore(open).isAllowedDestination("192.0.2.10")) << "the setting lets others through";
}

TEST_F(StandInCoreTest, APayloadOpensOnlyForItsNodeAndKey) {
    FakeNodeServer& local = fixture();
    const ServerNode node = listed(entryFor(8, "127.0.0.1", local.port()));
    // Each case spoils one field of an otherwise good outbound, so the throw can be put down to
    // that field. The untouched outbound opens at the end, which shows that the starting point was
    // good.
    WireJson moved = probeOutbound(node, "ping-");
    moved["node_id"] = 9;
    EXPECT_THROW(core->dialTargetOf(moved), std::runtime_error);
    WireJson otherKey = probeOutbound(node, "ping-");
    otherKey["e"] = "core-other";
    EXPECT_THROW(core->dialTargetOf(otherKey), std::runtime_error);
    WireJson cut = probeOutbound(node, "ping-");
    cut["c"] = cut["c"].get<std::string>().substr(0, 20);
    EXPECT_THROW(core->dialTargetOf(cut), std::runtime_error);
    const StandInCore::DialTarget target = core->dialTargetOf(probeOutbound(node, "ping-"));
    EXPECT_EQ(target.host, "127.0.0.1");
    EXPECT_EQ(target.port, local.port());

    EXPECT_THROW(runTask(core->pingRun({{"outboundsJson", "{}"}})), PlatformException);
}

TEST_F(StandInCoreTest, TheSpeedTestDownloadsThroughTheNodeAtItsPace) {
    FakeNodeServer& paced = fixture();
    // At 2,000,000 bytes a second, half a second brings about 1 MB, far below the cap of
    // 20,971,520. So the clock ends this run, not the cap.
    paced.setBytesPerSecond(2'000'000);
    const ServerNode node = listed(entryFor(11, "127.0.0.1", paced.port()));

    const QVariantMap timed = speed(node, 20'971'520);
    EXPECT_FALSE(timed.contains("error")) << timed.value("error").toString().toStdString();
    const qint64 bytes = timed.value("downloaded_bytes").toLongLong();
    const qint64 rate = timed.value("speed_bps").toLongLong();
    EXPECT_GT(bytes, 0);
    EXPECT_GE(timed.value("duration_ms").toLongLong(), 400) << "the test reads until its time is up";
    // speed_bps is compared with the server's pace in bytes, so it counts bytes per second. The
    // bounds are wide, 1.3 times and a fifth of the pace, because real sockets are timed.
    EXPECT_LE(rate, 2'600'000) << "never faster than the node's pace";
    EXPECT_GE(rate, 400'000);
    EXPECT_EQ(paced.downloadRequests(), 1);

    // 50,000 bytes take about 25 ms at this pace, so here the cap ends the run long before the
    // time is up.
    const QVariantMap capped = speed(node, 50'000);
    EXPECT_EQ(capped.value("downloaded_bytes").toLongLong(), 50'000) << "no more than maxBytes";

    FakeNodeServer& silent = fixture();
    silent.setMode(FakeNodeServer::Mode::silent);
    // A failed download is an ordinary answer with speed 0 and an error text, not an exception.
    const QVariantMap failed = speed(listed(entryFor(12, "127.0.0.1", silent.port())), 50'000);
    EXPECT_EQ(failed.value("speed_bps").toLongLong(), 0);
    EXPECT_FALSE(failed.value("error").toString().isEmpty());

    EXPECT_EQ(speed(node, 50'000, "ftp://127.0.0.1/x").value("error").toString(), "invalid speed test url");
}
