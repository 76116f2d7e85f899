#include "api/api_client.h"
#include "bench_app.h"
#include "fake_service.h"
#include "request_times.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

#include <memory>

// One small POST against the loopback fake service, through the whole
// ApiClient chain and, for comparison, with a bare QNetworkAccessManager.
// Both keep their connection alive between requests. The fake service runs
// on the same event loop, so both figures include its share; the difference
// is the client's own overhead.
namespace {
const QString kPath = QStringLiteral("/api/v1/app/config/site");

FakeService& apiService() {
    static FakeService* instance = [] {
        ensureBenchApp();
        return new FakeService;
    }();
    return *instance;
}

const FakeEndpoint& endpoint() {
    static FakeEndpoint* http = apiService().addEndpoint(FakeEndpoint::Kind::http, QHostAddress("127.0.0.9"));
    return *http;
}

// Blocks in an event loop until finish(), so neither side spins while the other works.
struct PostCompletion {
    QEventLoop loop;
    bool done = false;
    bool failed = false;

    void finish() {
        done = true;
        loop.quit();
    }
    void wait() {
        if (!done) loop.exec();
    }
};

QCoro::Task<> postOnce(ApiClient* client, PostCompletion* completion) {
    try {
        QCoro::Task<HttpResponse> request = client->post(kPath, WireJson::object());
        co_await request;
    } catch (...) {
        completion->failed = true;
    }
    completion->finish();
}

}  // namespace

// The chain's POST and the bare one in turns (each iteration both, the
// order changing every time), against the same endpoint.
static void BM_ChainAgainstBarePost(benchmark::State& state) {
    ApiClient::Settings settings;
    settings.baseUrl = endpoint().url();
    settings.readStoredToken = nullptr;
    ApiClient client(std::move(settings));
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(endpoint().url() + kPath));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    auto chainPost = [&client] {
        PostCompletion completion;
        postOnce(&client, &completion);
        completion.wait();
        return !completion.failed;
    };
    auto barePost = [&manager, &request] {
        PostCompletion completion;
        QNetworkReply* reply = manager.post(request, QByteArray("{}"));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&completion] { completion.finish(); });
        completion.wait();
        benchmark::DoNotOptimize(reply->readAll());
        const bool ok = reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        return ok;
    };
    timeInTurns(state, apiService(), chainPost, barePost);
    apiService().clearRequests();
}
BENCHMARK(BM_ChainAgainstBarePost)->UseRealTime()->MinTime(4.0);
