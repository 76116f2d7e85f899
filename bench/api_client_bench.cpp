#include "api/api_client.h"
#include "bench_app.h"
#include "fake_service.h"
#include "request_times.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// One small POST against the loopback fake service, through the whole
// ApiClient chain and, for comparison, with a bare QNetworkAccessManager.
// Both keep their connection alive between requests. The fake service runs
// on the same event loop, so both figures include its share; the difference
// is the client's own overhead.
namespace {
const QString kPath = QStringLiteral("/api/v1/app/config/site");

FakeService& service() {
    static FakeService* instance = [] {
        ensureBenchApp();
        return new FakeService;
    }();
    return *instance;
}

const FakeEndpoint& endpoint() {
    static FakeEndpoint* http = service().addEndpoint(FakeEndpoint::Kind::http, QHostAddress("127.0.0.9"));
    return *http;
}

// Blocks in an event loop until finish(), so neither side spins while the other works.
struct Completion {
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

QCoro::Task<> postOnce(ApiClient* client, Completion* completion) {
    try {
        QCoro::Task<HttpResponse> request = client->post(kPath, WireJson::object());
        co_await request;
    } catch (...) {
        completion->failed = true;
    }
    completion->finish();
}

}  // namespace

static void BM_ApiClientPostThroughTheChain(benchmark::State& state) {
    ApiClient::Settings settings;
    settings.baseUrl = endpoint().url();
    settings.readStoredToken = nullptr;
    ApiClient client(std::move(settings));
    std::vector<qint64> nanos;
    QElapsedTimer timer;
    for (auto _ : state) {
        Completion completion;
        timer.start();
        postOnce(&client, &completion);
        completion.wait();
        nanos.push_back(timer.nsecsElapsed());
        if (completion.failed) {
            state.SkipWithError("request failed");
            break;
        }
    }
    reportRequestTimes(state, nanos);
    service().clearRequests();
}
BENCHMARK(BM_ApiClientPostThroughTheChain)->UseRealTime()->MinTime(2.0);

static void BM_BareNetworkAccessManagerPost(benchmark::State& state) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(endpoint().url() + kPath));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    std::vector<qint64> nanos;
    QElapsedTimer timer;
    for (auto _ : state) {
        Completion completion;
        timer.start();
        QNetworkReply* reply = manager.post(request, QByteArray("{}"));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&completion] { completion.finish(); });
        completion.wait();
        benchmark::DoNotOptimize(reply->readAll());
        nanos.push_back(timer.nsecsElapsed());
        const bool failed = reply->error() != QNetworkReply::NoError;
        reply->deleteLater();
        if (failed) {
            state.SkipWithError("request failed");
            break;
        }
    }
    reportRequestTimes(state, nanos);
    service().clearRequests();
}
BENCHMARK(BM_BareNetworkAccessManagerPost)->UseRealTime()->MinTime(2.0);
