#include "api/http_client.h"

#include "api_test_helpers.h"
#include "network_test_support.h"
#include "support/event_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
class HttpClientTest : public ::testing::Test {
protected:
    static HttpClient::Options limits(const QString& baseUrl, std::chrono::milliseconds limit = kAnswerLimit) {
        HttpClient::Options options;
        options.baseUrl = baseUrl;
        options.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
        options.connectTimeout = limit;
        options.sendTimeout = limit;
        options.receiveTimeout = limit;
        return options;
    }

    static HttpRequest post(const QString& path, std::optional<WireJson> data = std::nullopt) {
        HttpRequest request;
        request.path = path;
        request.data = std::move(data);
        return request;
    }

    static QString wrappedText(const TransportError& error) {
        return error.error() ? QString::fromUtf8(error.error()->what()) : QString();
    }

    FakeService service;
};

TEST_F(HttpClientTest, PostsTheBodyBytesAsWrittenAndDecodesTheAnswer) {
    FakeEndpoint* http = endpointOf(service, FakeEndpoint::Kind::http, 2);
    HttpClient client(limits(http->url()));
    service.setAnswer("/api/v1/app/echo", FakeAnswer::ok(FakeJson::parse(R"({"zeta":1,"alpha":[true]})")));

    const HttpResponse response =
        succeed(client.fetch(post("/api/v1/app/echo", WireJson::parse(R"({"b":1,"a":"é/x"})"))));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(toWireText(response.body), R"({"data":{"zeta":1,"alpha":[true]}})");

    const QList<FakeRequest> seen = service.requestsTo("/api/v1/app/echo");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, QByteArray(R"({"b":1,"a":"é/x"})"));
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_FALSE(seen[0].hasHeader("Cookie"));
    EXPECT_TRUE(seen[0].receivedAt.isValid());
}

TEST_F(HttpClientTest, EmptyAndNonJsonBodies) {
    FakeEndpoint* http = endpointOf(service, FakeEndpoint::Kind::http, 2);
    HttpClient client(limits(http->url()));
    service.setAnswer("/empty", FakeAnswer::raw(200, {}));
    service.setAnswer("/text", FakeAnswer::raw(200, "plain words"));

    EXPECT_TRUE(succeed(client.fetch(post("/empty"))).body.is_null());
    const HttpResponse text = succeed(client.fetch(post("/text")));
    EXPECT_EQ(text.body, WireJson("plain words"));
    EXPECT_EQ(text.bytes, "plain words");
}

TEST_F(HttpClientTest, AStatusOutside2xxIsABadResponseWithTheAnswer) {
    FakeEndpoint* http = endpointOf(service, FakeEndpoint::Kind::http, 2);
    HttpClient client(limits(http->url()));
    service.setAnswer("/broken", FakeAnswer::raw(503, "<html>down</html>", "text/html"));

    const TransportError error = failure(client.fetch(post("/broken")));
    EXPECT_EQ(error.kind(), TransportErrorKind::badResponse);
    EXPECT_EQ(error.statusCode(), 503);
    ASSERT_TRUE(error.response());
    EXPECT_EQ(error.response()->body, WireJson("<html>down</html>"));
    EXPECT_TRUE(isTransientError(error));
}

TEST_F(HttpClientTest, RedirectsAreNotFollowed) {
    FakeEndpoint* http = endpointOf(service, FakeEndpoint::Kind::http, 2);
    HttpClient client(limits(http->url()));
    FakeAnswer moved = FakeAnswer::raw(302, {});
    moved.headers = {{"Location", (http->url() + "/elsewhere").toUtf8()}};
    service.setAnswer("/api/v1/app/user/info", moved);

    const TransportError error = failure(client.fetch(post("/api/v1/app/user/info", WireJson::parse(R"({"s":1})"))));
    EXPECT_EQ(error.kind(), TransportErrorKind::badResponse);
    EXPECT_EQ(error.statusCode(), 302);
    EXPECT_TRUE(service.requestsTo("/elsewhere").isEmpty());
}

TEST_F(HttpClientTest, AServerThatAcceptsAndNeverAnswersGivesAReceiveTimeout) {
    FakeEndpoint* hang = endpointOf(service, FakeEndpoint::Kind::hang, 3);
    HttpClient client(
        limits("http://" + hang->address().toString() + ":" + QString::number(hang->port()), kShortLimit));

    for (const std::optional<WireJson>& body :
         {std::optional<WireJson>(), std::optional<WireJson>(WireJson{{"k", 1}})}) {
        QElapsedTimer elapsed;
        elapsed.start();
        const TransportError error = failure(client.fetch(post("/api/v1/app/user/info", body)));
        EXPECT_EQ(error.kind(), TransportErrorKind::receiveTimeout) << error.what();
        EXPECT_GE(elapsed.elapsed(), kShortLimit.count() - 20);
        EXPECT_LT(elapsed.elapsed(), 3000);
    }
    EXPECT_EQ(hang->acceptedConnections(), 2);
}

// Each phase keeps its own limit: a short receive limit after a long connect
// limit ends the call when the short one has passed, and a long receive
// limit after a short connect limit is not cut to the connect limit.
TEST_F(HttpClientTest, EachPhaseEndsAfterItsOwnLimit) {
    FakeEndpoint* hang = endpointOf(service, FakeEndpoint::Kind::hang, 3);
    const QString url = "http://" + hang->address().toString() + ":" + QString::number(hang->port());
    struct Case {
        std::chrono::milliseconds connect;
        std::chrono::milliseconds receive;
    };
    for (const Case& phase : {Case{10 * kShortLimit, kShortLimit}, Case{kShortLimit, 3 * kShortLimit}}) {
        HttpClient::Options options = limits(url);
        options.connectTimeout = phase.connect;
        options.sendTimeout = phase.connect;
        options.receiveTimeout = phase.receive;
        HttpClient client(options);
        QElapsedTimer elapsed;
        elapsed.start();
        const TransportError error = failure(client.fetch(post("/api/v1/app/user/info", WireJson{{"k", 1}})));
        EXPECT_EQ(error.kind(), TransportErrorKind::receiveTimeout) << error.what();
        EXPECT_GE(elapsed.elapsed(), phase.receive.count() - 20);
        EXPECT_LT(elapsed.elapsed(), phase.receive.count() + 1000);
    }
}

TEST_F(HttpClientTest, AnAnswerLaterThanTheReceiveLimitIsDroppedByTheService) {
    FakeEndpoint* http = endpointOf(service, FakeEndpoint::Kind::http, 2);
    HttpClient client(limits(http->url(), kShortLimit));
    FakeAnswer late = FakeAnswer::ok(FakeJson::object());
    late.delay = 2 * kShortLimit;
    service.setAnswer("/api/v1/app/slow", late, 1);

    EXPECT_EQ(failure(client.fetch(post("/api/v1/app/slow"))).kind(), TransportErrorKind::receiveTimeout);
    // Let the delayed answer fall due: the client's socket is gone by then.
    waitFor(kShortLimit + std::chrono::milliseconds(100));
    // The service lives on and answers the next request (the script was used up).
    EXPECT_EQ(failure(client.fetch(post("/api/v1/app/slow"))).statusCode(), 404);
}

TEST_F(HttpClientTest, FaultsAreSwitchedPerEndpointAddress) {
    FakeEndpoint* healthy = endpointOf(service, FakeEndpoint::Kind::http, 2);
    FakeEndpoint* failing = endpointOf(service, FakeEndpoint::Kind::http, 10);
    failing->setForcedAnswer(FakeAnswer::raw(502, "bad gateway"));
    HttpClient client(limits(healthy->url()));

    EXPECT_EQ(succeed(client.fetch(post("/api/v1/app/config/site"))).statusCode, 200);
    HttpRequest elsewhere = post(failing->url() + "/api/v1/app/config/site");
    const TransportError error = failure(client.fetch(elsewhere));
    EXPECT_EQ(error.statusCode(), 502);
    EXPECT_EQ(error.response()->bytes, "bad gateway");
    ASSERT_EQ(service.requests().size(), 2);
    EXPECT_EQ(service.requests()[1].endpoint, failing->url());
}

TEST_F(HttpClientTest, ATlsServerThatNeverShakesHandsGivesAConnectTimeout) {
    FakeEndpoint* hang = endpointOf(service, FakeEndpoint::Kind::hang, 3);
    HttpClient client(
        limits("https://" + hang->address().toString() + ":" + QString::number(hang->port()), kShortLimit));

    const TransportError error = failure(client.fetch(post("/api/v1/app/user/info")));
    EXPECT_EQ(error.kind(), TransportErrorKind::connectionTimeout) << error.what();
}

TEST_F(HttpClientTest, AClosedPortIsARefusedConnection) {
    FakeEndpoint* closed = endpointOf(service, FakeEndpoint::Kind::closed, 4);
    HttpClient client(limits(closed->url()));

    const TransportError error = failure(client.fetch(post("/api/v1/app/user/info")));
    EXPECT_EQ(error.kind(), TransportErrorKind::connectionError);
    EXPECT_TRUE(wrappedText(error).contains("connection refused")) << error.what();
    EXPECT_TRUE(isTransientError(error));
}

TEST_F(HttpClientTest, AResetAfterAcceptIsAResetConnection) {
    FakeEndpoint* reset = endpointOf(service, FakeEndpoint::Kind::reset, 5);
    HttpClient client(limits(reset->url()));

    const TransportError error = failure(client.fetch(post("/api/v1/app/user/info")));
    EXPECT_EQ(error.kind(), TransportErrorKind::connectionError) << error.what();
    EXPECT_TRUE(wrappedText(error).contains("reset")) << error.what();
}

TEST_F(HttpClientTest, TlsTrustsTheTestCaOnlyWhenItIsGiven) {
    FakeEndpoint* https = endpointOf(service, FakeEndpoint::Kind::https, 6);
    HttpClient::Options trusting = limits(https->url());
    trusting.extraCaCertificates = {service.certificates().caCertificate()};
    HttpClient trusted(trusting);
    EXPECT_EQ(succeed(trusted.fetch(post("/api/v1/app/config/site"))).statusCode, 200);

    HttpClient plain(limits(https->url()));
    const TransportError error = failure(plain.fetch(post("/api/v1/app/config/site")));
    EXPECT_EQ(error.kind(), TransportErrorKind::badCertificate) << error.what();
    EXPECT_TRUE(wrappedText(error).startsWith("certificate verify failed: ")) << error.what();
    EXPECT_EQ(service.requestsTo("/api/v1/app/config/site").size(), 1);
}

TEST_F(HttpClientTest, ASelfSignedCertificateIsRefusedEvenBesideTheTestCa) {
    FakeEndpoint* untrusted = endpointOf(service, FakeEndpoint::Kind::httpsUntrusted, 7);
    HttpClient::Options options = limits(untrusted->url());
    options.extraCaCertificates = {service.certificates().caCertificate()};
    HttpClient client(options);

    const TransportError error = failure(client.fetch(post("/api/v1/app/config/site")));
    EXPECT_EQ(error.kind(), TransportErrorKind::badCertificate) << error.what();
    EXPECT_FALSE(isTransientError(error));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(HttpClientTest, TheApplicationProxyIsNeverUsed) {
    FakeEndpoint* http = endpointOf(service, FakeEndpoint::Kind::http, 2);
    FakeEndpoint* deadProxy = endpointOf(service, FakeEndpoint::Kind::closed, 8);
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, deadProxy->address().toString(), deadProxy->port()));
    HttpClient client(limits(http->url()));
    const TransportErrorKind kind = [&] {
        try {
            succeed(client.fetch(post("/api/v1/app/config/site")));
            return TransportErrorKind::unknown;
        } catch (const TransportError& error) {
            return error.kind();
        }
    }();
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    EXPECT_EQ(kind, TransportErrorKind::unknown) << "the request failed through the proxy";
    EXPECT_EQ(service.requestsTo("/api/v1/app/config/site").size(), 1);
}

TEST_F(HttpClientTest, ARequestOutlivesItsClient) {
    FakeEndpoint* hang = endpointOf(service, FakeEndpoint::Kind::hang, 3);
    auto client = std::make_unique<HttpClient>(
        limits("http://" + hang->address().toString() + ":" + QString::number(hang->port()), kShortLimit));
    QCoro::Task<HttpResponse> pending = client->fetch(post("/api/v1/app/user/info"));
    client.reset();
    EXPECT_EQ(failure(std::move(pending)).kind(), TransportErrorKind::receiveTimeout);
}

// Records the hooks it sees and decides as a test tells it.
class ScriptedInterceptor final : public HttpInterceptor {
public:
    ScriptedInterceptor(QString name, QStringList* trace) : m_name(std::move(name)), m_trace(trace) {}

    std::optional<HttpResponse> resolveRequest;
    bool rejectRequest = false;
    bool rejectResponse = false;
    bool throwOnRequest = false;
    HttpClient* resendThrough = nullptr;

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override {
        m_trace->append(m_name + ".request");
        if (throwOnRequest) throw std::runtime_error("hook broke");
        if (resolveRequest) co_return *resolveRequest;
        if (rejectRequest) co_return TransportError(std::move(request), TransportErrorKind::unknown, "rejected");
        request.headers.set("X-Seen-By-" + m_name, "1");
        co_return request;
    }
    QCoro::Task<ResponseStep> onResponse(HttpResponse response) override {
        m_trace->append(m_name + ".response");
        if (rejectResponse)
            co_return TransportError(response.request, TransportErrorKind::badResponse, "refused answer", response);
        co_return response;
    }
    QCoro::Task<ErrorStep> onError(TransportError error) override {
        m_trace->append(m_name + ".error");
        if (resendThrough && !error.request().extraFlag("resent")) {
            HttpRequest again = error.request();
            again.extras["resent"] = true;
            again.path = "/api/v1/app/config/site";
            QCoro::Task<HttpResponse> resend = resendThrough->fetch(std::move(again));
            HttpResponse response = co_await resend;
            co_return response;
        }
        co_return error;
    }

private:
    QString m_name;
    QStringList* m_trace;
};

class InterceptorChainTest : public HttpClientTest {
protected:
    void SetUp() override {
        http = endpointOf(service, FakeEndpoint::Kind::http, 2);
        client = std::make_unique<HttpClient>(limits(http->url()));
        client->addInterceptor(first);
        client->addInterceptor(second);
    }

    QStringList trace;
    FakeEndpoint* http = nullptr;
    std::unique_ptr<HttpClient> client;
    std::shared_ptr<ScriptedInterceptor> first = std::make_shared<ScriptedInterceptor>("first", &trace);
    std::shared_ptr<ScriptedInterceptor> second = std::make_shared<ScriptedInterceptor>("second", &trace);
};

TEST_F(InterceptorChainTest, RequestsAndAnswersPassTheHooksInChainOrder) {
    succeed(client->fetch(post("/api/v1/app/config/site")));
    EXPECT_EQ(trace, QStringList({"first.request", "second.request", "first.response", "second.response"}));
    const FakeRequest seen = service.requestsTo("/api/v1/app/config/site").value(0);
    EXPECT_EQ(seen.header("X-Seen-By-first"), "1");
    EXPECT_EQ(seen.header("X-Seen-By-second"), "1");
}

TEST_F(InterceptorChainTest, FailuresPassTheErrorHooksInChainOrder) {
    failure(client->fetch(post("/missing")));
    EXPECT_EQ(trace, QStringList({"first.request", "second.request", "first.error", "second.error"}));
}

TEST_F(InterceptorChainTest, ARequestRejectedLateRunsTheErrorHooksOfTheWholeChainAndNeverGoesOut) {
    second->rejectRequest = true;
    const TransportError error = failure(client->fetch(post("/api/v1/app/config/site")));
    EXPECT_EQ(error.message(), "rejected");
    EXPECT_EQ(trace, QStringList({"first.request", "second.request", "first.error", "second.error"}));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(InterceptorChainTest, ARequestResolvedByAHookEndsTheCallThere) {
    HttpResponse canned;
    canned.statusCode = 299;
    first->resolveRequest = canned;
    EXPECT_EQ(succeed(client->fetch(post("/api/v1/app/config/site"))).statusCode, 299);
    EXPECT_EQ(trace, QStringList({"first.request"}));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(InterceptorChainTest, AnAnswerRejectedByAHookBecomesAFailureOfTheWholeChain) {
    first->rejectResponse = true;
    const TransportError error = failure(client->fetch(post("/api/v1/app/config/site")));
    EXPECT_EQ(error.message(), "refused answer");
    EXPECT_EQ(error.statusCode(), 200);
    EXPECT_EQ(trace, QStringList({"first.request", "second.request", "first.response", "first.error", "second.error"}));
}

TEST_F(InterceptorChainTest, AnErrorHookCanAnswerTheCallWithAResendThroughTheWholeChain) {
    first->resendThrough = client.get();
    const HttpResponse response = succeed(client->fetch(post("/missing")));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.request.extraFlag("resent"));
    EXPECT_EQ(trace, QStringList({"first.request", "second.request", "first.error", "first.request", "second.request",
                                  "first.response", "second.response"}));
    EXPECT_EQ(service.requests().size(), 2);
}

TEST_F(InterceptorChainTest, AThrowingHookFailsTheCallAsUnknown) {
    second->throwOnRequest = true;
    const TransportError error = failure(client->fetch(post("/api/v1/app/config/site")));
    EXPECT_EQ(error.kind(), TransportErrorKind::unknown);
    ASSERT_NE(error.error(), nullptr);
    EXPECT_STREQ(error.error()->what(), "hook broke");
    EXPECT_EQ(trace, QStringList({"first.request", "second.request", "first.error", "second.error"}));
}
}  // namespace
