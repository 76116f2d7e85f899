/*
 * Runs node list loads through the real controller, repository, API client and envelope against a
 * fake service, and checks the request, the retries and how refreshes overlap. The fixture builds
 * the layers from the client upwards, and build() replaces them when a test needs other limits or
 * another address. A typical test starts a load, waits with waitForEnded() until an attempt is
 * over, and only then advances fake time across the wait before the next one. That order is needed
 * because time advanced while an attempt still runs would not count towards its wait. Failed
 * attempts are followed by waits of 0.8 s and 2 s, then by an endpoint recovery and a last
 * attempt.
 */
#include "api/endpoint_recovery_interface.h"
#include "api/envelope_stack.h"
#include "nodes/node_errors.h"
#include "nodes/node_speed_test_service.h"
#include "nodes_test_support.h"
#include "shell/stand_in_core.h"
#include "stalling_front.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr char kNodesPath[] = "/api/v1/app/subscribe/nodes";

// Counts the calls and finishes at once without changing any endpoint, so the attempt after a
// recovery goes to the same service as before.
class RecordingRecovery final : public EndpointRecoveryInterface {
public:
    QCoro::Task<> recover() override {
        ++recoveries;
        co_return;
    }
    int recoveries = 0;
};

// The real repository, counting the attempts that have ended, so a test
// knows when the load is waiting on its ladder.
class CountingRepository final : public NodeRepository {
public:
    using NodeRepository::NodeRepository;
    QCoro::Task<NodeListResponse> fetchNodes(QString clientStack, QString keyId,
                                             std::optional<QString> country) override {
        // Counted before the first suspension, so a test can read it right after starting a load,
        // even if no request has reached the service yet.
        ++started;
        try {
            QCoro::Task<NodeListResponse> fetching = NodeRepository::fetchNodes(clientStack, keyId, country);
            NodeListResponse response = co_await fetching;
            ++ended;
            co_return response;
        } catch (...) {
            // A failed attempt counts as ended too, and the same exception goes on to the caller,
            // which decides from it whether to retry.
            ++ended;
            throw;
        }
    }
    int started = 0;
    int ended = 0;
};

// The node list against the fake service, through the whole envelope, on
// fake time (real sockets move on their own and are pumped).
class NodeLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage = LocalStorage::load(stack.support.path() + "/store");
        // The service refuses a key id it does not know, so the client starts out with the
        // service's own.
        sealKeys.id = stack.service.nodes().sealKeyId();
        NetworkStackService::Settings stackSettings;
        networkStack = std::make_unique<NetworkStackService>(stackSettings);
        build();
    }
    void TearDown() override { stack.time->advance(0ms); }

    // (Re)builds the API client with `limit` for each phase, and the layers over it.
    void build(std::chrono::milliseconds limit = ApiClient::kDefaultTimeout, std::optional<QString> baseUrl = {}) {
        // The old controller refers to the repository, so it goes before the layers below it are
        // replaced. The new ones are made from the client upwards, because each takes a reference
        // to the one before.
        controller.reset();
        ApiClient::Settings settings;
        settings.baseUrl = baseUrl.value_or(stack.endpoint->url());
        // The fake service's certificate is issued by its own CA, which the client must know to
        // accept the connection.
        settings.extraCaCertificates = {stack.service.certificates().caCertificate()};
        settings.envelopeSessions = stack.sessions.get();
        settings.deviceIdentity = stack.identity.get();
        // One limit covers all three phases. Tests that move the clock far raise it, or the
        // request would time out before the behaviour they look at.
        settings.connectTimeout = settings.sendTimeout = settings.receiveTimeout = limit;
        stack.api = std::make_unique<ApiClient>(settings);
        nodeApi = std::make_unique<NodeApi>(*stack.api);
        repository = std::make_unique<CountingRepository>(*nodeApi);
        controller = std::make_unique<ServerListController>(*repository, *storage, &sealKeys, *networkStack, &region);
    }
    // Requests that reached the service. An attempt whose connection stalls on the way is missing
    // here but is counted in repository->started.
    int attempts() const { return static_cast<int>(stack.requestsTo(kNodesPath).size()); }
    // The count runs from the last build(), which makes a new repository with both counters at
    // zero.
    void waitForEnded(int count) {
        ASSERT_TRUE(until([this, count] { return repository->ended >= count; })) << "attempt " << count;
    }
    template <typename Done>
    bool until(Done done, std::chrono::milliseconds limit = 10s) {
        stack.pumpUntil(done, limit);
        // Pumping also stops at the limit, so the condition is asked once more to tell success
        // from giving up.
        return done();
    }
    // The condition never holds, so this pumps for the whole span. Used before checking that
    // nothing happened, it gives an unwanted request time to arrive.
    void pump(std::chrono::milliseconds span = 100ms) {
        stack.pumpUntil([] { return false; }, span);
    }

    // Members are destroyed in reverse, so the controller goes first and the stack, which
    // everything else uses, last.
    EnvelopeStack stack;
    FakeSealKeys sealKeys;
    RecordingRegion region;
    Registered<EndpointRecoveryInterface, RecordingRecovery> recovery;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<NetworkStackService> networkStack;
    std::unique_ptr<NodeApi> nodeApi;
    std::unique_ptr<CountingRepository> repository;
    std::unique_ptr<ServerListController> controller;
};

}  // namespace

TEST_F(NodeLoadingTest, TheListArrivesWithSealedPayloadsTheStandInCoreOpens) {
    region.country = QStringLiteral("DE");
    stack.drive(controller->ensureFresh());

    const QList<FakeRequest> requests = stack.requestsTo(kNodesPath);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].sealed);
    // The country comes from the region and the key id from sealKeys. No test here probes the
    // network stack, and it is sent as v4.
    EXPECT_EQ(requests[0].opened.dump(),
              R"({"core_key_id":")" + sealKeys.id->toStdString() + R"(","country":"DE","client_stack":"v4"})");

    const QList<FakeNodeEntry>& catalogue = stack.service.nodes().catalogue();
    const QList<ServerNode>& nodes = controller->nodes();
    ASSERT_EQ(nodes.size(), catalogue.size());
    EXPECT_EQ(nodes[0].name, "香港 01 | 家宽");
    EXPECT_EQ(nodeCountryCode(nodes[5]), "US") << "a node without a country is told by its name";
    // Storage is new for each test, so there is no earlier choice and the first node is selected.
    EXPECT_EQ(controller->selectedNode()->id, nodes[0].id);

    StandInCore::Settings core;
    core.keyId = stack.service.nodes().sealKeyId();
    core.key = stack.service.nodes().sealKey();
    const StandInCore standIn(core);
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        ASSERT_TRUE(hasSealedPayload(nodes[i]));
        const StandInCore::DialTarget target = standIn.dialTargetOf(probeOutbound(nodes[i], QStringLiteral("ping-")));
        EXPECT_EQ(target.host, catalogue[i].server);
        EXPECT_EQ(target.port, catalogue[i].port);
    }
}

TEST_F(NodeLoadingTest, AConnectTimeOutIsRetriedAfter800Ms) {
    StallingFront front(stack.https->address(), stack.https->port(), 1);
    build(ApiClient::kDefaultTimeout, front.url());
    TaskProbe<void> load(controller->ensureFresh());
    ASSERT_TRUE(until([&] { return front.connections() == 1; }, 10s)) << "no connection reached the front";
    // Lets the attempt settle on the stalled connection before the clock moves past its limit.
    pump();
    stack.time->advance(ApiClient::kDefaultTimeout);
    waitForEnded(1);
    EXPECT_TRUE(controller->nodes().isEmpty());
    // The client gave up on the connection; the stalled path lets it go.
    front.release();
    pump();

    stack.time->advance(799ms);
    pump();
    // This checks started and not attempts(), since a retry held up on its way would not show at
    // the service.
    EXPECT_EQ(repository->started, 1) << "the retry waits 0.8 s";
    stack.time->advance(1ms);
    stack.pumpUntil([&] { return load.isDone(); });
    ASSERT_TRUE(load.isDone()) << "front connections " << front.connections() << ", attempts " << repository->started
                               << "/" << repository->ended << ", requests " << attempts();
    EXPECT_FALSE(load.hasFailed());
    EXPECT_EQ(repository->started, 2);
    EXPECT_EQ(controller->nodes().size(), stack.service.nodes().catalogue().size());
    // A failure made good by a retry within the same load is not counted.
    EXPECT_EQ(controller->consecutiveFailures(), 0);
    EXPECT_EQ(recovery->recoveries, 0);
}

TEST_F(NodeLoadingTest, RetriedErrorsWaitThenRecoverThenFailOnTheFourthAttempt) {
    stack.service.setAnswer(kNodesPath, FakeAnswer::error(503, "APP_BUSY", "busy"));
    TaskProbe<void> load(controller->ensureFresh());
    // Attempts start at 0, 800 and 2800 ms of fake time. The fourth follows the recovery at once,
    // so after the third the clock is not moved again.
    waitForEnded(1);
    stack.time->advance(799ms);
    pump();
    EXPECT_EQ(attempts(), 1);
    stack.time->advance(1ms);
    waitForEnded(2);
    EXPECT_EQ(attempts(), 2);
    stack.time->advance(1999ms);
    pump();
    EXPECT_EQ(attempts(), 2) << "the second wait is 2 s";
    EXPECT_EQ(recovery->recoveries, 0);
    stack.time->advance(1ms);
    waitForEnded(3);
    stack.pumpUntil([&] { return load.isDone(); });
    ASSERT_TRUE(load.hasFailed());
    EXPECT_EQ(recovery->recoveries, 1) << "the endpoint is recovered before the last attempt, without a wait";
    EXPECT_EQ(attempts(), 4);
    // The load fails with the error of an attempt itself, status code included, not with one about
    // the retries.
    try {
        std::rethrow_exception(load.error());
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportErrorKind::badResponse);
        EXPECT_EQ(error.statusCode(), 503);
    }
    int warnings = 0;
    for (const QString& line : stack.log.lines()) warnings += line.startsWith("[W] server fetch fail: ");
    EXPECT_EQ(warnings, 1) << "logged once per load, not per attempt";
    EXPECT_FALSE(controller->loading());
}

TEST_F(NodeLoadingTest, Http500FailsAtOnce) {
    // Only one error is scripted, so a retry would get the list and the load would not fail.
    stack.service.setAnswer(kNodesPath, FakeAnswer::error(500, "APP_INTERNAL", "internal"), 1);
    TaskProbe<void> load = stack.run(controller->ensureFresh());
    ASSERT_TRUE(load.hasFailed());
    EXPECT_EQ(attempts(), 1);
    EXPECT_EQ(recovery->recoveries, 0);
}

TEST_F(NodeLoadingTest, Http503ThreeTimesThenTheRecoveredAttemptSucceeds) {
    // The scripted error covers exactly the three attempts before the recovery; the fourth gets
    // the service's normal answer.
    stack.service.setAnswer(kNodesPath, FakeAnswer::error(503, "APP_BUSY", "busy"), 3);
    TaskProbe<void> load(controller->ensureFresh());
    waitForEnded(1);
    stack.time->advance(800ms);
    waitForEnded(2);
    stack.time->advance(2000ms);
    stack.pumpUntil([&] { return load.isDone(); });
    ASSERT_TRUE(load.isDone());
    EXPECT_FALSE(load.hasFailed());
    EXPECT_EQ(attempts(), 4);
    EXPECT_EQ(recovery->recoveries, 1);
    EXPECT_FALSE(controller->nodes().isEmpty());
}

TEST_F(NodeLoadingTest, ASessionResetDuringAWaitEndsTheLoadWithoutAnotherAttempt) {
    stack.service.setAnswer(kNodesPath, FakeAnswer::error(502, "APP_GATEWAY", "gateway"));
    TaskProbe<void> load(controller->ensureFresh());
    waitForEnded(1);
    stack.time->advance(800ms);
    waitForEnded(2);
    controller->reset();
    // The clock still passes the whole 2 s wait, so a load that missed the reset would send its
    // third attempt here.
    stack.time->advance(2000ms);
    stack.pumpUntil([&] { return load.isDone(); });
    ASSERT_TRUE(load.hasFailed());
    EXPECT_EQ(attempts(), 2);
    EXPECT_EQ(recovery->recoveries, 0);
    EXPECT_EQ(controller->consecutiveFailures(), 0) << "the ended session's failure is not counted";
}

TEST_F(NodeLoadingTest, ARefreshYoungerThan30SecondsIsJoinedAndAnOlderOneIsNot) {
    // With the usual limits the 31 s that pass below could time out the first request, and its age
    // would no longer be what is tested.
    build(10min);
    // A scripted answer replaces the service's own, so it is built from the same catalogue. The
    // delay keeps the request open while the clock moves.
    stack.service.setAnswer(kNodesPath, FakeAnswer{.data = stack.service.nodes().answer(
                                                       {{"core_key_id", sealKeys.id->toStdString()}}).data,
                                                   .delay = 400ms});
    TaskProbe<void> first(controller->ensureFresh());
    ASSERT_TRUE(until([&] { return attempts() == 1; }));
    stack.time->advance(5s);
    // The first refresh is 5 s old here and 31 s old at the next call, on either side of the 30 s
    // bound. Three calls therefore make two requests.
    TaskProbe<void> joined(controller->ensureFresh());
    EXPECT_EQ(repository->started, 1) << "a refresh 5 s old is joined";
    stack.time->advance(26s);
    TaskProbe<void> second(controller->ensureFresh());
    EXPECT_EQ(repository->started, 2) << "a refresh 31 s old still runs, and a new one starts beside it";
    stack.pumpUntil([&] { return first.isDone() && joined.isDone() && second.isDone(); });
    EXPECT_FALSE(first.hasFailed());
    EXPECT_FALSE(joined.hasFailed());
    EXPECT_FALSE(second.hasFailed());
    EXPECT_EQ(attempts(), 2);
}

TEST_F(NodeLoadingTest, ALoadPast120SecondsWedgesTheRefreshButStillPublishes) {
    // The phase limit has to lie beyond 120 s, or the request would time out before the hard limit
    // on the refresh is reached.
    build(10min);
    stack.service.setAnswer(kNodesPath, FakeAnswer{.data = stack.service.nodes().answer(
                                                       {{"core_key_id", sealKeys.id->toStdString()}}).data,
                                                   .delay = 1500ms});
    TaskProbe<void> refresh(controller->refreshNodes());
    ASSERT_TRUE(until([&] { return attempts() == 1; }));
    EXPECT_TRUE(controller->loading());
    stack.time->advance(120s);
    // No events are pumped in between, so reaching 120 s on the clock is enough to fail the
    // refresh while its request is still open.
    ASSERT_TRUE(refresh.hasFailed());
    try {
        std::rethrow_exception(refresh.error());
    } catch (const TimeoutError& error) {
        EXPECT_STREQ(error.what(), "node refresh wedged");
        EXPECT_EQ(error.after(), 120s);
    }
    EXPECT_FALSE(controller->loading());
    EXPECT_TRUE(stack.log.lines().contains("[E] node refresh wedged, hard timeout after 120s"));
    EXPECT_TRUE(controller->nodes().isEmpty());

    // The timeout ends the refresh but not the load under it, so the delayed answer still fills
    // the list.
    ASSERT_TRUE(until([&] { return !controller->nodes().isEmpty(); }));
    EXPECT_EQ(controller->nodes().size(), stack.service.nodes().catalogue().size()) << "the late load still publishes";
}

TEST_F(NodeLoadingTest, AnUnknownCoreKeyIsRefusedByTheServiceWithoutRetry) {
    // The controller got a pointer to sealKeys, so the change takes effect without another
    // build().
    sealKeys.id = QStringLiteral("core-other");
    TaskProbe<void> load = stack.run(controller->ensureFresh());
    ASSERT_TRUE(load.hasFailed());
    EXPECT_EQ(attempts(), 1);
}
