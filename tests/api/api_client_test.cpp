/*
 * Sends requests through a complete ApiClient to fake endpoints on loopback addresses, then checks
 * what reached the service and what came back to the caller. A failure is first mapped to carry an
 * ApiException, is then offered to the endpoint health counter, and finally reaches the caller, so
 * the tests can inspect it at the last two points. The fixture puts a recording counter and a
 * fixed locale into process-wide slots and takes them out again afterwards. The closing tests use
 * createApiClient() instead, which depends on AppConfig and EndpointOverrides being set up
 * beforehand.
 */
#include "api/api_client.h"

#include "api/api_errors.h"
#include "api/api_exception.h"
#include "api/endpoint_health_interceptor.h"
#include "api/endpoint_overrides.h"
#include "api_test_helpers.h"
#include "core/app_config.h"
#include "core/app_translations.h"
#include "core/errors.h"
#include "core/secure_store.h"
#include "fake_session.h"
#include "network_test_support.h"
#include "scoped_app_settings.h"
#include "support/scoped_error_reporter.h"
#include "support/scoped_support_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
// Stands in for the endpoint health monitor: records what the last link offers it.
class RecordingCounter final : public EndpointHealthCounter {
public:
    void reset() override { ++resets; }
    // The error is stored first and marked afterwards. Because it comes in by reference, the mark
    // lands on the request of the very error that travels on, and a test can look for it on the
    // caller's side.
    void countFailure(TransportError& error) override {
        offered.append(error);
        error.request().extras["ehm_counted"] = true;
    }
    int resets = 0;
    QList<TransportError> offered;
};

// The co_return after the throw is never reached, but it makes the function a coroutine. The
// exception therefore sits in the task and appears when the reader's result is awaited, not when
// the reader is called.
QCoro::Task<std::optional<QString>> failingRead() {
    throw std::runtime_error("StorageUnavailableException(read): preferences unreadable");
    co_return std::nullopt;
}

// The token is taken by value, so the coroutine frame holds its own copy however late the task is
// resumed.
QCoro::Task<std::optional<QString>> storedToken(QString token) {
    co_return token;
}

class ApiClientTest : public ::testing::Test {
protected:
    // The locale is pinned because many expectations compare whole English sentences.
    void SetUp() override {
        AppTranslations::instance().setCurrentLocale("en_US");
        EndpointHealthCounter::setInstance(&counter);
        http = endpointOf(service, FakeEndpoint::Kind::http, 2);
    }
    // The counter is a member and dies after TearDown, so the global pointer to it has to be
    // cleared here. Otherwise a later test could reach a destroyed object.
    void TearDown() override {
        EndpointHealthCounter::setInstance(nullptr);
        AppTranslations::instance().setCurrentLocale(std::nullopt);
    }

    // Without a reader the client has no stored-token source. One limit serves for connecting,
    // sending and receiving, so a test can shorten all three at once.
    std::unique_ptr<ApiClient> clientFor(const QString& baseUrl, AuthHeaderInterceptor::StoredTokenReader reader = {},
                                         std::chrono::milliseconds limit = kAnswerLimit) {
        ApiClient::Settings settings;
        settings.baseUrl = baseUrl;
        settings.readStoredToken = std::move(reader);
        settings.readPackageVersion = [] { return QString("2.7.1"); };
        settings.connectTimeout = limit;
        settings.sendTimeout = limit;
        settings.receiveTimeout = limit;
        // Adds the fake service's own authority, which lets the client accept certificates issued
        // by it while still refusing others.
        settings.extraCaCertificates = {service.certificates().caCertificate()};
        return std::make_unique<ApiClient>(std::move(settings));
    }

    // The reference points into the given error, so callers keep that error in a named variable. A
    // missing exception throws, which ends the test before anything is read through a null
    // pointer.
    static const ApiException& apiExceptionOf(const TransportError& error) {
        if (!error.apiException()) throw std::logic_error("no ApiException in the failure");
        return *error.apiException();
    }

    FakeService service;
    FakeEndpoint* http = nullptr;
    RecordingCounter counter;
};

// A signed-in session with a failing token reader splits requests in two. The user path is refused
// before anything is sent, while the site configuration goes out without an Authorization header.
TEST_F(ApiClientTest, SignedInWithAnUnreadableTokenRejectsUserInfoLocallyButSendsPublicPaths) {
    ScopedFakeSession session(true);
    auto client = clientFor(http->url(), [] { return failingRead(); });

    const TransportError rejected = failure(client->post("/api/v1/app/user/info"));
    const ApiException& exception = apiExceptionOf(rejected);
    EXPECT_EQ(exception.code(), QString("APP_LOCAL_TOKEN_UNAVAILABLE"));
    EXPECT_EQ(exception.message(), "Cannot read your saved credentials right now, please retry");
    EXPECT_FALSE(exception.transient());
    EXPECT_EQ(apiErrorCode(rejected), QString("APP_LOCAL_TOKEN_UNAVAILABLE"));
    EXPECT_TRUE(service.requests().isEmpty());
    // The error interceptor left the local exception as it was; the health link saw it last.
    ASSERT_EQ(counter.offered.size(), 1);
    // Both sides hold the same wrapped exception, so equality here means it was passed along and
    // not wrapped again.
    EXPECT_EQ(counter.offered[0].error(), rejected.error());
    EXPECT_EQ(rejected.kind(), TransportErrorKind::unknown);

    const HttpResponse site = succeed(client->post("/api/v1/app/config/site"));
    EXPECT_TRUE(unwrapData(site.body).contains("currency_symbol"));
    const QList<FakeRequest> sent = service.requestsTo("/api/v1/app/config/site");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
}

TEST_F(ApiClientTest, SendsTheStoredTokenAndTheClientHeaders) {
    ScopedAppSettings settings;
    runTask(settings.controller().setLocaleMode(LocaleMode::enUS), kTaskDeadline);
    auto client = clientFor(http->url(), [] { return storedToken("tok-42"); });
    const HttpResponse response = succeed(client->post("/api/v1/app/user/info", WireJson{{"with", "stats"}}));
    EXPECT_EQ(unwrapData(response.body).value("email", ""), "traveller@veskvpn.example");

    const FakeRequest seen = service.requestsTo("/api/v1/app/user/info").value(0);
    // The header is the bare token, with no scheme word in front.
    EXPECT_EQ(seen.header("Authorization"), "tok-42");
    EXPECT_EQ(seen.header("Accept-Language"), "en-US,en;q=0.9");
    EXPECT_EQ(seen.header("X-App-Platform"), "macos");
    EXPECT_EQ(seen.header("X-App-Version"), "2.7.1");
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.body, R"({"with":"stats"})");
    // One successful answer resets the failure count once.
    EXPECT_EQ(counter.resets, 1);
}

// The path prefix decides. Both answers have status 401, but only the one outside /api/v1/app
// clears the session; the one inside gives the caller the expired-session text and leaves the
// session as it is.
TEST_F(ApiClientTest, A401OutsideTheAppApiClearsTheSessionAndOneInsideDoesNot) {
    ScopedFakeSession session(true, "tok");
    auto client = clientFor(http->url());
    service.setAnswer("/api/v1/app/user/info", FakeAnswer::error(401, "APP_AUTH_INVALID_TOKEN", "bad token"));
    service.setAnswer("/api/v1/user/legacy", FakeAnswer::error(401, "UNAUTHORIZED", "who are you"));

    const TransportError inside = failure(client->post("/api/v1/app/user/info"));
    EXPECT_EQ(apiExceptionOf(inside).statusCode(), 401);
    EXPECT_EQ(apiExceptionOf(inside).message(), "Your session has expired, please sign in again");
    EXPECT_TRUE(session->clears.isEmpty());

    failure(client->post("/api/v1/user/legacy"));
    ASSERT_EQ(session->clears.size(), 1);
    // The clear request names neither a reason nor a path.
    EXPECT_EQ(session->clears[0].reason, std::nullopt);
    EXPECT_EQ(session->clears[0].path, std::nullopt);
}

// The error code selects the text, so neither the service's message "x" nor the status 500 shows
// up in it. The status is still kept for the caller.
TEST_F(ApiClientTest, ARateLimitedAnswerGivesTheTranslatedTextCodeAndStatus) {
    auto client = clientFor(http->url());
    service.setAnswer("/api/v1/app/user/info", FakeAnswer::error(500, "APP_DEV_RATE_LIMITED", "x"));

    const TransportError error = failure(client->post("/api/v1/app/user/info"));
    const ApiException& exception = apiExceptionOf(error);
    EXPECT_EQ(exception.message(), "Too many requests, please try again later");
    EXPECT_EQ(exception.code(), QString("APP_DEV_RATE_LIMITED"));
    EXPECT_EQ(exception.statusCode(), 500);
    EXPECT_FALSE(exception.transient());
    EXPECT_TRUE(exception.toString().startsWith("ApiException(500): ")) << exception.what();
    EXPECT_EQ(apiErrorMessage(error), "Too many requests, please try again later");
}

TEST_F(ApiClientTest, TheServicesFieldErrorsDataAndTerminalFlagReachTheCaller) {
    auto client = clientFor(http->url());
    FakeAnswer invalid = FakeAnswer::error(422, "VALIDATION_FAILED", "The given data was invalid.");
    // "email" comes first as received although "a" would sort before it. A step that reordered the
    // members would turn the expected "taken" into "y".
    invalid.errors = FakeJson::parse(R"({"email":["taken","x"],"a":["y"]})");
    invalid.data = FakeJson::parse(R"({"retry_after":30})");
    invalid.terminal = false;
    service.setAnswer("/api/v1/app/auth/register", invalid);

    const TransportError error = failure(client->post("/api/v1/app/auth/register", WireJson{{"email", "a@b.c"}}));
    const ApiException& exception = apiExceptionOf(error);
    EXPECT_EQ(exception.message(), "The given data was invalid.");
    EXPECT_EQ(exception.data(), WireJson::parse(R"({"retry_after":30})"));
    EXPECT_EQ(firstErrorText(exception), "taken");
    // The screen text prefers the first field error, while the exception itself keeps the
    // service's general message.
    EXPECT_EQ(apiErrorMessage(error), "taken");
    ASSERT_TRUE(error.response());
    // The fallback is true, so a flag lost on the way would fail this check instead of passing by
    // accident.
    EXPECT_EQ(error.response()->body.value("terminal", true), false);
}

// Callers can look up members without first testing for a null body.
TEST_F(ApiClientTest, AnEmptyAnswerIsAnEmptyObject) {
    auto client = clientFor(http->url());
    service.setAnswer("/api/v1/app/notice/read", FakeAnswer::raw(200, {}));
    const HttpResponse response = succeed(client->post("/api/v1/app/notice/read"));
    EXPECT_EQ(response.body, WireJson::object());
}

// Each fault has its own endpoint and client. The endpoint that hangs runs into the short limit,
// the closed and the resetting one both count as connection errors, and the untrusted certificate
// is the only fault that is not transient.
TEST_F(ApiClientTest, EndpointFaultsGiveTheirKindsAndTexts) {
    struct Fault {
        FakeEndpoint::Kind kind;
        int address;
        TransportErrorKind expected;
        const char* text;
        bool transient;
    };
    const Fault faults[] = {
        {FakeEndpoint::Kind::hang, 3, TransportErrorKind::receiveTimeout, "Request timed out, please retry", true},
        {FakeEndpoint::Kind::closed, 4, TransportErrorKind::connectionError, "Cannot reach the server", true},
        {FakeEndpoint::Kind::reset, 5, TransportErrorKind::connectionError, "Cannot reach the server", true},
        {FakeEndpoint::Kind::httpsUntrusted, 7, TransportErrorKind::badCertificate,
         "The server's certificate could not be verified", false},
    };
    for (const Fault& fault : faults) {
        FakeEndpoint* endpoint = endpointOf(service, fault.kind, fault.address);
        const QString scheme = fault.kind == FakeEndpoint::Kind::httpsUntrusted ? "https" : "http";
        auto client = clientFor(
            scheme + "://" + endpoint->address().toString() + ":" + QString::number(endpoint->port()), {}, kShortLimit);
        const TransportError error = failure(client->post("/api/v1/app/user/info"));
        EXPECT_EQ(error.kind(), fault.expected) << error.what();
        EXPECT_EQ(apiErrorMessage(error), fault.text) << error.what();
        EXPECT_EQ(apiExceptionOf(error).transient(), fault.transient) << error.what();
        // No HTTP answer arrived in any of these cases, so there is no status to report.
        EXPECT_EQ(apiExceptionOf(error).statusCode(), std::nullopt);
    }
    // Every fault in the table reaches the health link, the refused certificate included.
    EXPECT_EQ(counter.offered.size(), 4);
}

// The body is plain text and not JSON, so "upstream down" is not used and the message names the
// status instead.
TEST_F(ApiClientTest, TheHealthLinkSeesTheMappedErrorAndItsMarkReachesTheCaller) {
    auto client = clientFor(http->url());
    service.setAnswer("/api/v1/app/node/list", FakeAnswer::raw(503, "upstream down"));

    const TransportError error = failure(client->post("/api/v1/app/node/list"));
    ASSERT_EQ(counter.offered.size(), 1);
    // The exception is already attached when the link sees the error, which fixes the order:
    // mapping first, counting second.
    EXPECT_NE(counter.offered[0].apiException(), nullptr);
    EXPECT_TRUE(error.request().extraFlag("ehm_counted"));
    EXPECT_TRUE(apiExceptionOf(error).transient());
    EXPECT_EQ(apiErrorMessage(error), "The server answered with HTTP status 503");
}

// The reporter is started before the client is built. Both exchanges leave a breadcrumb, and the
// event captured afterwards carries them in the order they were made.
TEST_F(ApiClientTest, TheErrorReportersHttpIntegrationSeesEveryExchangeOfTheTransport) {
    ScopedSupportDir support;
    ScopedErrorReporter reporter;
    runTask(reporter->start(ErrorReportingOptions{}, {}), kTaskDeadline);
    auto client = clientFor(http->url());
    service.setAnswer("/api/v1/app/config/bundle", FakeAnswer::error(503, "DOWN", "busy"), 1);
    succeed(client->post("/api/v1/app/config/site?v=2"));
    failure(client->post("/api/v1/app/config/bundle"));
    reporter->captureError(std::make_exception_ptr(StateError("after two requests")), {}, {});

    const std::vector<WireJson> events = ScopedErrorReporter::events();
    ASSERT_EQ(events.size(), 1u);
    const WireJson& event = events.front();
    QStringList crumbs;
    // Only the http category is compared, so breadcrumbs of other kinds cannot disturb the result.
    for (const WireJson& crumb : event["breadcrumbs"])
        if (crumb.value("category", "") == "http") crumbs.append(QString::fromStdString(crumb.value("message", "")));
    // The expected host is in masked form, with the first and last number of the address left. The
    // query "?v=2" does not appear in the breadcrumb either.
    const QString host = "http://127.*.*.2:" + QString::number(http->port());
    EXPECT_EQ(crumbs, (QStringList{"POST " + host + "/api/v1/app/config/site → 200",
                                   "POST " + host + "/api/v1/app/config/bundle → 503"}));
}

TEST(CreateApiClientTest, NeedsAppConfig) {
    // Another test in the same process may have set the configuration, so it is cleared before its
    // absence is checked.
    AppConfig::resetForTesting();
    ScopedSupportDir dir;
    std::unique_ptr<SecureStore> store = openSecureStore(true);
    try {
        createApiClient({}, *store);
        FAIL() << "created without AppConfig";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "AppConfig not initialized. Call AppConfig.init() in bootstrap.");
    }
}

// The trusted authority is not passed in here; it has to come from the installed overrides, or the
// https request would fail. The token takes the same kind of path, from the secure store into the
// header.
TEST(CreateApiClientTest, UsesAppConfigTheSecureStoreAndTheOverridesTrust) {
    FakeService service;
    FakeEndpoint* https = endpointOf(service, FakeEndpoint::Kind::https, 6);
    FakeEndpoint* http = endpointOf(service, FakeEndpoint::Kind::http, 2);
    ScopedSupportDir dir;
    std::unique_ptr<SecureStore> store = openSecureStore(true);
    runTask(store->write(SecureStore::kAuthToken, "stored-token"), kTaskDeadline);

    // Order matters: the overrides supply the default base URL that is put into AppConfig, and
    // both must be in place before createApiClient() runs.
    EndpointOverrides::install(
        EndpointOverrides::fromJson(WireJson::parse(service.overrideDocument(*https, *http).dump())));
    AppConfig::init(AppFlavor::prod);
    AppConfig::setBaseUrl(EndpointOverrides::current().defaultBaseUrl());
    std::unique_ptr<ApiClient> client = createApiClient({}, *store);
    const HttpResponse response = succeed(client->post("/api/v1/app/user/info"));
    EndpointOverrides::resetForTesting();
    AppConfig::resetForTesting();

    EXPECT_EQ(response.statusCode, 200);
    const FakeRequest seen = service.requestsTo("/api/v1/app/user/info").value(0);
    EXPECT_EQ(seen.endpoint, https->url());
    EXPECT_EQ(seen.header("Authorization"), "stored-token");
}
}  // namespace
