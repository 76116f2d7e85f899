// Callgrind driver: N requests of one kind after a warm-up, with the
// instrumentation on only around the N. Not part of vesk_bench.
#include "envelope_bench_stack.h"
#include "request_times.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {
// Blocks in an event loop (no polling, so idle waits count no instructions).
QCoro::Task<> keep(QCoro::Task<HttpResponse> task, bool* done, bool* failed, QEventLoop* loop) {
    try {
        co_await task;
    } catch (...) {
        *failed = true;
    }
    *done = true;
    loop->quit();
}
// Answers whether the task ended without an exception; the response itself isn't looked at. A task
// that ends before exec() is caught by done, as its quit() would be lost. The coroutine writes to
// locals here, so this must not return before it has ended.
bool drive(QCoro::Task<HttpResponse> task) {
    bool done = false, failed = false;
    QEventLoop loop;
    QCoro::Task<> watcher = keep(std::move(task), &done, &failed, &loop);
    if (!done) loop.exec();
    return !failed;
}
}  // namespace

// Takes a mode and a request count; exits with 2 when either is missing, 1 when a request failed,
// otherwise 0. The bare mode posts straight through QNetworkAccessManager, the others through
// ApiClient. Warm-up failures count too, so the failures printed can exceed the requests.
int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const char* mode = argv[1];
    const int n = std::atoi(argv[2]);
    ensureBenchApp();
    EnvelopeBench bench;
    const QString path = QStringLiteral("/api/v1/app/config/site");
    int failures = 0;
    if (!std::strcmp(mode, "bare")) {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(QUrl(bench.endpoint->url() + path));
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("Content-Type", "application/json");
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        auto once = [&] {
            QNetworkReply* reply = manager.post(request, QByteArray("{}"));
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            if (!reply->isFinished()) loop.exec();
            reply->readAll();
            failures += reply->error() != QNetworkReply::NoError;
            reply->deleteLater();
        };
        for (int i = 0; i < 20; ++i) once();
        // The warm-up stays out of the profile only when Callgrind was started with
        // instrumentation off (--instr-atstart=no).
        CALLGRIND_START_INSTRUMENTATION;
        // Counts from 1 because the service's record is dropped at multiples of 256: with n = 600,
        // after requests 256 and 512.
        for (int i = 1; i <= n; ++i) {
            once();
            forgetRequestsNowAndThen(bench.service, i);
        }
        CALLGRIND_STOP_INSTRUMENTATION;
    } else {
        // Service and client get the same flag, so both agree on the envelope. Modes other than
        // bare and enveloped use the plain client; chain differs from them only in its body.
        const bool enveloped = !std::strcmp(mode, "enveloped");
        bench.service.envelope().setRequired(enveloped);
        std::unique_ptr<ApiClient> client = bench.client(enveloped);
        // The chain's body is the bare POST's; the round trip's that of the
        // enveloped/plain benchmark.
        const bool chain = !std::strcmp(mode, "chain");
        const WireJson body = chain ? WireJson::object() : WireJson{{"current", 1}, {"page_size", 10}};
        auto once = [&] { failures += !drive(client->post(path, body)); };
        for (int i = 0; i < 20; ++i) once();
        CALLGRIND_START_INSTRUMENTATION;
        for (int i = 1; i <= n; ++i) {
            once();
            forgetRequestsNowAndThen(bench.service, i);
        }
        CALLGRIND_STOP_INSTRUMENTATION;
    }
    std::printf("%s: %d requests, %d failed\n", mode, n, failures);
    return failures ? 1 : 0;
}
