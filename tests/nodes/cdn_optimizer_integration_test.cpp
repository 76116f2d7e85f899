/*
 * Takes the CDN optimiser through its whole path: it fetches the address ranges from the fake
 * service, pings and downloads from loopback addresses over https and http, keeps the winner and
 * posts a report. The fixture signs in and starts the CDN server before it builds the optimiser,
 * since the provider list and the ping port depend on ports known only once the server listens.
 * Tests start a run and then drive it by alternating real time for sockets with small steps of
 * fake time. The second test checks that a malformed range answer stops the run before any report.
 */
#include "account/account_stack.h"
#include "fake_cdn_server.h"
#include "nodes/cdn_api.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/cdn_random.h"
#include "nodes/cdn_sampling.h"
#include "nodes/node_errors.h"
#include "nodes/nodes_test_support.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A node in JP tied to one provider; testNode alone gives a node without one, which the optimiser
// leaves aside.
ServerNode integrationNode(qint64 id, const char* provider) {
    ServerNode node = testNode(id, QStringLiteral("JP"));
    node.cdnProvider = QString::fromLatin1(provider);
    return node;
}

bool inRange(const std::string& address, const char* cidr) {
    const std::optional<CdnIpv4Range> range = parseV4Cidr(QString::fromLatin1(cidr));
    const std::optional<quint32> value = parseV4(QString::fromStdString(address));
    return range && value && *value >= range->start && *value - range->start < range->size;
}

// The optimiser over the whole envelope against the fake service, its CDN
// addresses on loopback (https and plain http), signed in, on fake time.
class CdnOptimizerIntegrationTest : public ::testing::Test {
protected:
    CdnOptimizerIntegrationTest()
        : cdnServer(addresses(),
                    account.envelope.service.certificates().issueHostCertificate(FakeCdn::speedTestHosts())) {
        // A fixed seed makes the choice of random candidates repeatable from run to run.
        CdnRandom::instance().seed(3);
        account.signIn();
        // Throws because a gtest ASSERT cannot be used in a constructor, and running on without
        // the server would fail later in less clear ways.
        if (!cdnServer.listen()) throw std::runtime_error("the CDN addresses cannot listen");
        // More than the 2 MiB warm-up of the speed test, so a full download has a measured part.
        cdnServer.setDownloadBytes(3 * 1024 * 1024);
        cdnServer.setPace([](const QHostAddress&) { return qint64(40) * 1024 * 1024; });
        // Must follow listen(), as the ports written into the provider list are picked there.
        service().cdn().providers = FakeCdn::loopbackProviders(cdnServer.tlsPort(), cdnServer.plainPort());
        CdnAddressProbe::Settings settings;
        settings.pingPort = cdnServer.tlsPort();
        settings.extraCaCertificates = {service().certificates().caCertificate()};
        optimiser = std::make_unique<CdnOptimizerService>(cdnApi, *account.storage, settings);
    }

    static QList<QHostAddress> addresses() {
        QList<QHostAddress> list;
        // Hosts 1 to 62 of both /26 ranges, without 10, 20 and so on up to 60: 56 listening
        // addresses in each, 112 together. The gaps make some candidates fail their ping.
        for (const char* prefix : {"127.0.1.", "127.0.2."})
            for (int host = 1; host <= 62; ++host)
                if (host % 10 != 0) list.append(QHostAddress(QString::fromLatin1(prefix) + QString::number(host)));
        return list;
    }
    FakeService& service() { return account.envelope.service; }

    // Real time for the sockets, fake time in small steps for the client's limits.
    void drive(TaskProbe<void>& run) {
        // The predicate is false throughout, so each round spends its full 3 ms on sockets. The
        // cap lets a stuck run end after 60 s of fake time, and the caller's isDone check then
        // fails instead of hanging.
        for (int round = 0; round < 3000 && !run.isDone(); ++round) {
            account.envelope.pumpUntil([] { return false; }, 3ms);
            account.envelope.time->advance(20ms);
        }
    }

    // Declared first because the initialisers of the API and the CDN server below read from it;
    // moving it down would have them use an object not yet built.
    AccountStack account;
    CdnApi cdnApi{*account.envelope.api};
    FakeCdnServer cdnServer;
    std::unique_ptr<CdnOptimizerService> optimiser;
};

}  // namespace

TEST_F(CdnOptimizerIntegrationTest, ACountryIsOptimisedEndToEndAndTheServiceGetsTheReport) {
    // The first node has no provider, so the winner has to belong to node 103 or 104.
    const QList<ServerNode> nodes{testNode(101), integrationNode(103, "gcore"), integrationNode(104, "cloudflare")};
    TaskProbe<void> run(optimiser->optimize(QStringLiteral("JP"), nodes, NetworkStack::v4Only));
    drive(run);
    ASSERT_TRUE(run.isDone());
    EXPECT_TRUE(account.logLinesContaining(QStringLiteral("CDN optimize failed")).isEmpty());

    const QList<FakeRequest> fetches = account.envelope.requestsTo(FakeCdn::kIpRangesPath);
    ASSERT_EQ(fetches.size(), 1);
    EXPECT_TRUE(fetches.first().sealed);
    EXPECT_TRUE(fetches.first().signatureVerified);
    EXPECT_FALSE(cdnServer.requests().isEmpty());
    // Downloads go to bare loopback addresses, so the Host line alone tells the providers apart.
    // The path shows which one was meant.
    for (const FakeCdnServer::Request& request : cdnServer.requests()) {
        const QByteArray host =
            request.head.contains("/__down") ? "speed.cloudflare.veskvpn.test" : "speed.gcore.veskvpn.test";
        EXPECT_TRUE(request.head.contains("\r\nHost: " + host + "\r\n")) << request.head.toStdString();
    }

    // The report goes out after the run, which does not wait for it.
    account.envelope.pumpUntil([&] { return !service().cdnReports().isEmpty(); }, 5s);
    const QList<FakeJson> reports = service().cdnReports();
    ASSERT_EQ(reports.size(), 1);
    const FakeJson& report = reports.first();
    std::vector<std::string> keys;
    for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
    // Compares order as well as names, so a key that is added, dropped or moved fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"country", "event", "vpn_active", "local_stack", "entries"}));
    EXPECT_EQ(report["country"], "JP");
    EXPECT_EQ(report["event"], "success");
    EXPECT_EQ(report["vpn_active"], false);
    EXPECT_EQ(report["local_stack"], "v4");
    ASSERT_EQ(report["entries"].size(), 1u);
    const FakeJson& entry = report["entries"][0];
    std::vector<std::string> entryKeys;
    for (auto it = entry.begin(); it != entry.end(); ++it) entryKeys.push_back(it.key());
    EXPECT_EQ(entryKeys, (std::vector<std::string>{"family", "provider", "ip", "latency_ms", "speed_mbps"}));
    EXPECT_EQ(entry["family"], "v4");
    const std::string provider = entry["provider"];
    const std::string ip = entry["ip"];
    // Which provider wins depends on socket timing, so either is accepted and the range and node
    // are checked against the one reported.
    const bool cloudflare = provider == "cloudflare";
    EXPECT_TRUE(cloudflare || provider == "gcore") << provider;
    EXPECT_TRUE(inRange(ip, cloudflare ? "127.0.1.0/26" : "127.0.2.0/26")) << ip;
    for (const char* blocked : {"127.0.1.7", "127.0.1.13", "127.0.2.5", "127.0.2.40"}) EXPECT_NE(ip, blocked);
    EXPECT_TRUE(entry["latency_ms"].is_number_integer());
    ASSERT_TRUE(entry["speed_mbps"].is_number());
    const double speed = entry["speed_mbps"];
    EXPECT_GT(speed, 0);
    // A value with two decimals is whole after multiplying by 100; the tolerance absorbs the
    // binary rounding.
    EXPECT_NEAR(speed * 100, std::round(speed * 100), 1e-6) << "two decimals";

    const std::optional<CdnOptimizationResult> result = optimiser->resultFor(QStringLiteral("JP"));
    ASSERT_TRUE(result && result->v4);
    EXPECT_EQ(result->v4->ip.toStdString(), ip);
    EXPECT_EQ(result->v4->sourceNodeId, cloudflare ? 104 : 103);
    // The stored speed is not rounded and the reported one is, so they may differ by half of the
    // last decimal, 0.005.
    EXPECT_NEAR(*result->v4->speedMbps, speed, 0.005);
    EXPECT_EQ(optimiser->progress().phase, CdnTestPhase::done);
}

// The three answers are a providers value that is no list, data that is no object, and an object
// without the key.
TEST_F(CdnOptimizerIntegrationTest, AnIpRangesAnswerWithoutAProvidersListFailsTheFetch) {
    for (const FakeJson& data : {FakeJson{{"providers", "cloudflare"}}, FakeJson("providers"), FakeJson::object()}) {
        service().setAnswer(QString::fromLatin1(FakeCdn::kIpRangesPath), FakeAnswer::ok(data), 1);
        const std::optional<NodeFormatError> failure =
            account.envelope.failure<NodeFormatError>(cdnApi.fetchIpRanges());
        ASSERT_TRUE(failure) << data.dump();
        EXPECT_TRUE(QString::fromUtf8(failure->what()).startsWith("Invalid CDN ip-ranges response: {"))
            << failure->what();
    }
    // The same kind of answer inside a run: the error is logged once, the task still finishes
    // normally, and no report goes out.
    service().setAnswer(QString::fromLatin1(FakeCdn::kIpRangesPath), FakeAnswer::ok({{"providers", "none"}}), 1);
    TaskProbe<void> run(
        optimiser->optimize(QStringLiteral("JP"), {integrationNode(104, "cloudflare")}, NetworkStack::dual));
    drive(run);
    ASSERT_TRUE(run.isDone());
    EXPECT_EQ(
        account.logLinesContaining(QStringLiteral("[E] CDN optimize failed | Invalid CDN ip-ranges response: ")).size(),
        1);
    EXPECT_TRUE(service().cdnReports().isEmpty());
}
