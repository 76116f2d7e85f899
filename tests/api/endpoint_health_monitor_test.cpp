/*
 * Tests how counted transport failures lead to a recovery: the third one starts a new search for a
 * relay, a rescue document is tried when that finds none, and success moves the base URL and
 * clears the count. The monitor is one object for the whole process, so its state has to be reset
 * between tests, mostly by MonitorScope. Failures come from hand-made errors or, in the last test,
 * from requests of the API client; one test calls recover() directly. A recovery goes on after the
 * call that started it, so tests wait for its end before they check the outcome.
 */
#include "api/endpoint_health_monitor.h"

#include "api/api_client.h"
#include "api/endpoint_service.h"
#include "api_test_helpers.h"
#include "connection/network_monitor.h"
#include "core/app_config.h"
#include "envelope_fakes.h"
#include "envelope_stack.h"
#include "fake_reachability.h"
#include "fake_rescue_document.h"
#include "support/fake_connectivity.h"
#include "support/event_wait.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using Kind = FakeEndpoint::Kind;

namespace {

template <typename T>
std::shared_ptr<T> unowned(T& object) {
    // The deleter does nothing, so a registry can hold the object without ever destroying it. The
    // object must outlive all copies of the pointer.
    return std::shared_ptr<T>(&object, [](T*) {});
}

// The process-wide monitor, fresh and installed as the API client's counter
// for one test; AppConfig in the production flavour.
class MonitorScope {
public:
    MonitorScope() {
        AppConfig::init(AppFlavor::prod);
        monitor.resetForTesting();
        EndpointHealthCounter::setInstance(&monitor);
    }
    ~MonitorScope() {
        // The counter is taken out first, so that no client can count into the monitor while it
        // and AppConfig are being reset.
        EndpointHealthCounter::setInstance(nullptr);
        monitor.resetForTesting();
        AppConfig::resetForTesting();
    }
    MonitorScope(const MonitorScope&) = delete;
    MonitorScope& operator=(const MonitorScope&) = delete;

    // Bound before the constructor's body runs, which already uses it. It refers to the
    // process-wide object and owns nothing.
    EndpointHealthMonitor& monitor = EndpointHealthMonitor::instance();
};

struct CountCase {
    const char* name;
    TransportErrorKind kind;
    std::optional<int> status;
    bool counted;
};

class FailureCountingTest : public ::testing::TestWithParam<CountCase> {
protected:
    // The order matters: the log capture needs the clock, and members are destroyed in reverse, so
    // the monitor is reset while both still exist.
    ScopedFakeTime time;
    LogCapture log{*time};
    MonitorScope scope;
};

TEST_P(FailureCountingTest, OnlyTransportFailuresAndGatewayStatusesCount) {
    // A response is attached only where the case has a status; the other kinds fail before any
    // answer exists.
    TransportError error = transportError(
        GetParam().kind,
        GetParam().status ? std::optional<HttpResponse>(answer(*GetParam().status, nullptr)) : std::nullopt);
    scope.monitor.countFailure(error);
    EXPECT_EQ(scope.monitor.failureCount(), GetParam().counted ? 1 : 0);
    // A counted failure leaves this mark on its request, and one that is not counted must leave
    // none.
    EXPECT_EQ(error.request().extraFlag("ehm_counted"), GetParam().counted);
    if (GetParam().counted) {
        EXPECT_TRUE(log.lines().contains("[W] endpoint health: failure #1 (" + enumValueName(GetParam().kind) +
                                         " https://edge.test/api/v1/app/user/info)"));
    }
}

// Among the statuses 502, 503 and 504 count, while 500 and 429 do not. A bad certificate, a
// cancelled request and an unknown error stay out of the count as well.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureCountingTest,
    ::testing::Values(CountCase{"ConnectTimeout", TransportErrorKind::connectionTimeout, std::nullopt, true},
                      CountCase{"SendTimeout", TransportErrorKind::sendTimeout, std::nullopt, true},
                      CountCase{"ReceiveTimeout", TransportErrorKind::receiveTimeout, std::nullopt, true},
                      CountCase{"ConnectionError", TransportErrorKind::connectionError, std::nullopt, true},
                      CountCase{"BadGateway", TransportErrorKind::badResponse, 502, true},
                      CountCase{"Unavailable", TransportErrorKind::badResponse, 503, true},
                      CountCase{"GatewayTimeout", TransportErrorKind::badResponse, 504, true},
                      CountCase{"ServerError", TransportErrorKind::badResponse, 500, false},
                      CountCase{"TooManyRequests", TransportErrorKind::badResponse, 429, false},
                      CountCase{"BadCertificate", TransportErrorKind::badCertificate, std::nullopt, false},
                      CountCase{"Cancel", TransportErrorKind::cancel, std::nullopt, false},
                      CountCase{"Unknown", TransportErrorKind::unknown, std::nullopt, false}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// The endpoint service over fixtures of its own, registered with the monitor
// in scope: one relay on 127.0.0.21 with its https and plain ports.
class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_relay = service.addEndpoint(Kind::https, QHostAddress("127.0.0.21"));
        // This port is given to the service as the relay's plain port, so that the https port is
        // the one that can answer. The rescue location is of the closed kind too, which makes the
        // rescue step fail unless a test replaces it.
        m_closed = service.addEndpoint(Kind::closed, QHostAddress("127.0.0.21"));
        m_rescue = service.addEndpoint(Kind::closed, QHostAddress("127.0.0.22"));
        ASSERT_TRUE(m_relay && m_closed && m_rescue);
        EndpointOverrides settings;
        settings.edgeHosts = {"edge-default.example"};
        settings.relayIps = {"127.0.0.21"};
        settings.httpsPorts = {m_relay->port()};
        settings.httpPorts = {m_closed->port()};
        // A loopback address, so that looking up the edge host sends nothing to an outside
        // resolver.
        settings.dohUrls = {"https://127.0.0.1:1/dns-query"};
        settings.dnsPort = 53;
        settings.rescueUrls = {m_rescue->url() + "/rescue/config.txt"};
        settings.rescueKey = service.rescueKey();
        settings.rescuePublicKey = service.rescueSigningPublicKey();
        settings.extraCaCertificates = {service.certificates().caCertificate()};
        // Kept so that a test can change single values and build a second service from the same
        // fixtures.
        m_settings = settings;
        m_endpoints.emplace(std::make_shared<EndpointService>(settings));
    }
    void TearDown() override { m_endpoints.reset(); }

    TransportError timeout(int request) {
        return transportError(TransportErrorKind::connectionTimeout, std::nullopt, nullptr,
                              "request " + QString::number(request));
    }
    void failOnce() {
        // A new error with a new number each time, because the same error passed twice counts
        // once.
        TransportError error = timeout(++m_requests);
        scope.monitor.countFailure(error);
    }
    void pumpUntil(const std::function<bool()>& done) {
        waitUntil(done, 10s, *time);
    }
    int recoveries() {
        // Counts started attempts by their log line, whether they succeed or not.
        return static_cast<int>(log.lines().count("[I] endpoint health: threshold reached, attempting re-resolve"));
    }
    QString relayUrl() const { return m_relay->url(); }

    ScopedFakeTime time;
    LogCapture log{*time};
    MonitorScope scope;
    FakeService service;
    FakeEndpoint* m_relay = nullptr;
    FakeEndpoint* m_closed = nullptr;
    FakeEndpoint* m_rescue = nullptr;
    EndpointOverrides m_settings;
    std::optional<Registered<EndpointService, EndpointService>> m_endpoints;
    int m_requests = 0;
};

TEST_F(RecoveryTest, ThreeCountedFailuresMakeExactlyOneRecovery) {
    FakeAnswer slow = fakeHelloAnswer();
    // Keeps the first recovery running while the fourth and fifth failures come in; with an
    // instant answer they might fall after its end and show nothing.
    slow.delay = 200ms;
    m_relay->setForcedAnswer(slow);
    failOnce();
    failOnce();
    EXPECT_FALSE(scope.monitor.isRecovering());
    failOnce();
    EXPECT_TRUE(scope.monitor.isRecovering());
    failOnce();
    failOnce();
    pumpUntil([&] { return !scope.monitor.isRecovering(); });
    EXPECT_EQ(recoveries(), 1);
    EXPECT_TRUE(log.lines().contains("[I] endpoint health: recovered via re-resolve → " + relayUrl()));
    // Success clears the whole count, including the two failures that arrived during the recovery.
    EXPECT_EQ(scope.monitor.failureCount(), 0);
    EXPECT_EQ(AppConfig::baseUrl(), relayUrl());
}

TEST_F(RecoveryTest, AnAnswerInBetweenStartsTheCountAgain) {
    failOnce();
    failOnce();
    // Stands for the answer in between. Without it the third failure would reach the threshold,
    // and four would be counted instead of two.
    scope.monitor.reset();
    failOnce();
    failOnce();
    EXPECT_EQ(scope.monitor.failureCount(), 2);
    EXPECT_EQ(recoveries(), 0);
}

TEST_F(RecoveryTest, AFailureThatPassesTwoCountingPointsCountsOnce) {
    TransportError error = timeout(1);
    scope.monitor.countFailure(error);
    // The same error object again, as when a failure is seen at two places on its way up.
    scope.monitor.countFailure(error);
    EXPECT_EQ(scope.monitor.failureCount(), 1);
}

TEST_F(RecoveryTest, AFailedRecoveryWaitsThirtySecondsAndKeepsTheCount) {
    // With the relay closed and the rescue location closed from the start, both steps of the
    // recovery fail.
    m_relay->close();
    for (int i = 0; i < 3; ++i) failOnce();
    pumpUntil([&] { return !scope.monitor.isRecovering(); });
    EXPECT_TRUE(log.lines().contains("[I] endpoint health: re-resolve failed, trying rescue"));
    EXPECT_TRUE(log.lines().contains("[W] endpoint health: all recovery attempts failed"));
    // Unlike a success, a failed attempt leaves the count at 3, so that a single further failure
    // is enough to try again once the wait is over.
    EXPECT_EQ(scope.monitor.failureCount(), 3);

    // Ten seconds are within the wait: the fourth failure is counted but starts nothing.
    time->advance(10s);
    failOnce();
    EXPECT_FALSE(scope.monitor.isRecovering());
    EXPECT_EQ(recoveries(), 1);
    EXPECT_EQ(scope.monitor.failureCount(), 4);

    // Now 10 + 21 = 31 s have passed, so the fifth failure starts the second attempt at once.
    time->advance(21s);
    failOnce();
    EXPECT_EQ(recoveries(), 2);
    // Lets the second attempt end before the fixture takes the endpoints and the service away from
    // under it.
    pumpUntil([&] { return !scope.monitor.isRecovering(); });
}

TEST_F(RecoveryTest, NoRecoveryRunsWhileOffline) {
    auto connectivity = std::make_shared<FakeConnectivity>();
    connectivity->setCurrent({ConnectivityKind::none});
    Registered<NetworkMonitor, NetworkMonitor> network(std::make_shared<NetworkMonitor>(connectivity));
    network->setOffline(true);
    for (int i = 0; i < 5; ++i) failOnce();
    EXPECT_EQ(recoveries(), 0);
    // Failures are counted offline too; only the recovery is held back.
    EXPECT_EQ(scope.monitor.failureCount(), 5);
    network->setOffline(false);
    // The count is already past three, so one failure after the return is enough and no three new
    // ones are needed.
    failOnce();
    EXPECT_EQ(recoveries(), 1);
    pumpUntil([&] { return !scope.monitor.isRecovering(); });
}

// The built-in relay is dead; a rescue document names a relay that says hello.
TEST_F(RecoveryTest, ARescueRecoversWhenTheReRaceFindsNothing) {
    m_relay->close();
    // Uses the port of the closed relay, because the document names only an address and the
    // service tries the ports from its settings. That port may be taken on the new address, hence
    // the skip below.
    FakeEndpoint* rescued = service.addEndpoint(Kind::https, QHostAddress("127.0.0.24"), m_relay->port());
    FakeEndpoint* location = service.addEndpoint(Kind::http, QHostAddress("127.0.0.25"));
    if (!rescued || !location) GTEST_SKIP() << "the rescued relay's port is taken on 127.0.0.24";
    // Made with the key and the signing key that belong to rescueKey and rescuePublicKey in the
    // settings, so that the service can open and verify the document.
    const FakeRescueDocument producer(service.rescueKey(), service.rescueSigningPrivateKey());
    location->setForcedAnswer(
        FakeAnswer::raw(200, producer.make(FakeJson{{"relay_ips", {"127.0.0.24"}}}, std::nullopt)));
    EndpointOverrides settings = m_settings;
    settings.rescueUrls = {location->url() + "/rescue/config.txt"};
    // Ends the old registration before the new service is built; emplace alone would build the new
    // one first.
    m_endpoints.reset();
    m_endpoints.emplace(std::make_shared<EndpointService>(settings));
    // The monitor is a process-wide object, so the registry gets a pointer that does not delete
    // it.
    Registered<EndpointRecoveryInterface, EndpointRecoveryInterface> recovery(
        unowned<EndpointRecoveryInterface>(scope.monitor));

    // The node list's direct call goes through the same gates and steps.
    TaskProbe<void> recovering(ServiceRegistry::instance().get<EndpointRecoveryInterface>().recover());
    pumpUntil([&] { return recovering.isDone(); });
    ASSERT_TRUE(recovering.isDone());
    EXPECT_FALSE(recovering.hasFailed());
    EXPECT_TRUE(log.lines().contains("[I] endpoint health: re-resolve failed, trying rescue"));
    EXPECT_TRUE(log.lines().contains("[I] endpoint health: recovered via rescue → " + rescued->url()));
    EXPECT_EQ(AppConfig::baseUrl(), rescued->url());
    // No failure was counted here, yet the direct call writes the same threshold line, so the
    // counter of attempts works for it too.
    EXPECT_EQ(recoveries(), 1);

    TaskProbe<void> again(ServiceRegistry::instance().get<EndpointRecoveryInterface>().recover());
    // The wait applies after a success as well: the call returns a finished task and starts no
    // second attempt.
    EXPECT_TRUE(again.isDone()) << "within 30 s of the last one nothing runs";
    EXPECT_EQ(recoveries(), 1);
}

TEST(EndpointHealthMonitorTest, RecoveringNeedsAnInitialisedAppConfig) {
    ScopedFakeTime time;
    EndpointHealthMonitor& monitor = EndpointHealthMonitor::instance();
    monitor.resetForTesting();
    // MonitorScope is not used here because it would initialise AppConfig, whose absence is what
    // the test is about.
    AppConfig::resetForTesting();
    TaskProbe<void> recovering(monitor.recover());
    // The error arrives inside the returned task and not as a throw from recover(). It must be
    // there before the rethrow below, which needs a stored exception.
    ASSERT_TRUE(recovering.hasFailed());
    try {
        std::rethrow_exception(recovering.error());
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "AppConfig not initialized. Call AppConfig.init() in bootstrap.");
    }
    // Not a task, so here the same kind of error is thrown straight at the caller.
    EXPECT_THROW(applyResolvedBaseUrl("https://127.0.0.9"), StateError);
}

// The whole road: requests of the API client fail on a dead endpoint, the
// third counted failure re-resolves, every client moves to the new
// endpoint and the next sealed request handshakes there.
TEST(EndpointSwitchTest, AfterARecoveryEveryClientUsesTheNewEndpointAndHandshakesThere) {
    EnvelopeStack stack;
    // Declared after the stack and so destroyed before it: the counter is uninstalled while the
    // API client still exists. The registrations below go even earlier.
    MonitorScope scope;
    FakeEndpoint* next = stack.service.addEndpoint(Kind::https, QHostAddress("127.0.0.23"));
    FakeEndpoint* nextClosed = stack.service.addEndpoint(Kind::closed, QHostAddress("127.0.0.23"));
    ASSERT_TRUE(next && nextClosed);
    // MonitorScope has just initialised AppConfig afresh, so the address the stack's clients use
    // has to be set here.
    AppConfig::setBaseUrl(stack.endpoint->url());
    // The stack goes on owning these four objects; registering them lets the recovery reach them
    // when the base URL changes.
    Registered<ApiClient, ApiClient> api(unowned(*stack.api));
    Registered<HandshakeApi, HandshakeApi> handshake(unowned(*stack.handshake));
    Registered<DeviceApi, DeviceApi> device(unowned(*stack.deviceApi));
    Registered<EnvelopeSessionService, EnvelopeSessionService> sessions(unowned(*stack.sessions));
    EndpointOverrides settings;
    settings.edgeHosts = {"edge-default.example"};
    // Only the new relay is listed, so the search cannot lead back to the old endpoint.
    settings.relayIps = {"127.0.0.23"};
    settings.httpsPorts = {next->port()};
    settings.httpPorts = {nextClosed->port()};
    settings.dohUrls = {"https://127.0.0.1:1/dns-query"};
    settings.dnsPort = 53;
    settings.extraCaCertificates = {stack.service.certificates().caCertificate()};
    Registered<EndpointService, EndpointService> endpoints(std::make_shared<EndpointService>(settings));

    // Makes a session with the old endpoint first, so that there is one to drop, and the handshake
    // counted below belongs to it.
    stack.drive(stack.post(kSitePath));
    const int handshakesBefore = stack.service.envelope().handshakeCount();
    stack.endpoint->close();
    // The failures are counted by the client itself, through the counter that MonitorScope
    // installed; the test never calls countFailure.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(stack.failure<TransportError>(stack.post(kSitePath)));
    // Both conditions are needed: a failed recovery also ends, but with the count still at 3, so
    // zero is the sign of success.
    stack.pumpUntil([&] { return scope.monitor.failureCount() == 0 && !scope.monitor.isRecovering(); });

    EXPECT_EQ(stack.log.lines().count("[I] endpoint health: threshold reached, attempting re-resolve"), 1);
    EXPECT_EQ(AppConfig::baseUrl(), next->url());
    EXPECT_EQ(stack.api->baseUrl(), next->url());
    EXPECT_EQ(stack.handshake->baseUrl(), next->url());
    EXPECT_EQ(stack.deviceApi->baseUrl(), next->url());
    EXPECT_FALSE(stack.sessions->current()) << "the old endpoint's session is dropped";

    // With the session gone this request has to shake hands before it can be sealed, which makes
    // exactly one handshake more. The last handshake and the last site request must both have gone
    // to the new endpoint.
    const HttpResponse response = stack.drive(stack.post(kSitePath));
    EXPECT_EQ(response.body["data"]["currency"], "CNY");
    EXPECT_EQ(stack.service.envelope().handshakeCount(), handshakesBefore + 1);
    const QList<FakeRequest> handshakes = stack.requestsTo(kHandshakePath);
    EXPECT_EQ(handshakes.last().endpoint, next->url());
    EXPECT_EQ(stack.requestsTo(kSitePath).last().endpoint, next->url());
}

}  // namespace
