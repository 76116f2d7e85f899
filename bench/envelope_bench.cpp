#include "api/api_client.h"
#include "api/device_api.h"
#include "api/device_identity_service.h"
#include "api/envelope_crypto.h"
#include "api/envelope_session_service.h"
#include "api/handshake_api.h"
#include "bench_app.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/secure_store.h"
#include "envelope_bench_stack.h"
#include "fake_crypto.h"
#include "fake_service.h"
#include "request_times.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* out) {
    out->emplace(co_await task);
}

// Drives the task through the event loop; none when it failed.
template <typename T>
std::optional<T> drive(QCoro::Task<T> task) {
    std::optional<T> result;
    driveTask(keep(std::move(task), &result));
    return result;
}

// A body of about `size` bytes, shaped like the node lists the service sends.
WireJson bodyOf(qsizetype size) {
    WireJson items = WireJson::array();
    while (qsizetype(toWireBytes(items).size()) < size - 64)
        items.push_back(WireJson{{"id", items.size()},
                                 {"name", "node-jp-07"},
                                 {"host", "edge.example.net"},
                                 {"flag", "🇯🇵"},
                                 {"latency", 37}});
    return WireJson{{"data", WireJson{{"nodes", std::move(items)}}}};
}

// Sealing one request body (session already agreed).
void BM_EnvelopeSeal(benchmark::State& state) {
    EnvelopeBench bench;
    if (!drive(bench.sessions->ensureSession())) return state.SkipWithError("handshake failed");
    const WireJson body = bodyOf(state.range(0));
    for (auto _ : state) {
        std::optional<WireJson> sealed = drive(bench.sessions->seal(QString(), "/api/v1/app/node/list", body));
        benchmark::DoNotOptimize(sealed);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * qint64(toWireBytes(body).size()));
}
BENCHMARK(BM_EnvelopeSeal)->Arg(1024)->Arg(350 * 1024)->Unit(benchmark::kMicrosecond);

// Opening one sealed answer, sealed by the service half.
void BM_EnvelopeOpen(benchmark::State& state) {
    EnvelopeBench bench;
    const std::optional<EnvelopeSession> session = drive(bench.sessions->ensureSession());
    if (!session) return state.SkipWithError("handshake failed");
    const QByteArray plaintext = toWireBytes(bodyOf(state.range(0)));
    const qint64 ts = 1741356309;
    const QByteArray nonce = FakeCrypto::randomBytes(12);
    const auto [ciphertext, tag] =
        FakeCrypto::aesGcmSeal(*bench.service.envelope().sessionKey(session->sessionId), nonce, plaintext,
                               envelopeAad(session->sessionId, ts, "RESP", "/api/v1/app/node/list", QString()));
    const WireJson sealed{{"sid", session->sessionId},
                          {"n", nonce.toBase64().toStdString()},
                          {"c", ciphertext.toBase64().toStdString()},
                          {"t", tag.toBase64().toStdString()},
                          {"ts", ts}};
    for (auto _ : state) {
        WireJson opened = bench.sessions->open(QString(), sealed, "/api/v1/app/node/list");
        benchmark::DoNotOptimize(opened);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * qint64(plaintext.size()));
}
BENCHMARK(BM_EnvelopeOpen)->Arg(1024)->Arg(350 * 1024)->Unit(benchmark::kMicrosecond);

// One API call with a small JSON body against the fake service, plain and
// signed and sealed both ways, in turns (each iteration both, the order
// changing every time) on two clients of one fake service, which takes
// both kinds; the difference is what the envelope adds. Both carry a body,
// as a sealed call always does: a body-less plain call would skip Qt's
// upload path (the body handed between the caller's thread and Qt's HTTP
// thread), which is no cost of the envelope.
void BM_EnvelopedAgainstPlainRoundTrip(benchmark::State& state) {
    EnvelopeBench bench;
    bench.service.envelope().setRequired(false);
    std::unique_ptr<ApiClient> plain = bench.client(false);
    std::unique_ptr<ApiClient> sealed = bench.client(true);
    const QString path = QStringLiteral("/api/v1/app/config/site");
    const WireJson body{{"current", 1}, {"page_size", 10}};
    // The first sealed call pays for the handshake and the registration.
    if (!drive(sealed->post(path, body)) || !drive(plain->post(path, body)))
        return state.SkipWithError("first call failed");
    auto call = [&](ApiClient& client) { return drive(client.post(path, body)).has_value(); };
    timeInTurns(state, bench.service, [&] { return call(*sealed); }, [&] { return call(*plain); });
}
BENCHMARK(BM_EnvelopedAgainstPlainRoundTrip)->UseRealTime()->MinTime(4.0);

}  // namespace
