// One CDN optimisation of a country against loopback CDN addresses: 300
// IPv4 candidates (stack v4Only), 300 IPv6 ones (v6Only; IPv4-mapped
// loopback addresses, the only IPv6 range loopback has room for) and
// 150 + 150 (dual). Every address answers the TCP ping and serves a paced
// 20 MiB download over TLS from a server thread of its own, so the
// benchmark thread's CPU time is the client's.
//
// Printed beside the wall time: the bound the limits allow (every ping group
// at its 2 s limit, then every kept answer's download at its 3 s connect,
// 4 s TLS and 8 s transfer limits), the time the downloads that ran need at
// the fixture's pace, and the client's CPU time per candidate (ping phase,
// and the whole run).
#include "api/api_client.h"
#include "bench_app.h"
#include "core/local_storage.h"
#include "fake_cdn_server.h"
#include "nodes/cdn_api.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/cdn_random.h"
#include "test_certificates.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr qint64 kPace = 24 * 1024 * 1024;
constexpr qint64 kDownloadBytes = 20 * 1024 * 1024;
const char kTlsHost[] = "speed.edge4.bench.test";

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The providers' answer, without a service behind it; reports are dropped.
class BenchCdnApi final : public CdnApi {
public:
    BenchCdnApi(ApiClient& client, QList<WireJson> providers) : CdnApi(client), m_providers(std::move(providers)) {}
    QCoro::Task<QList<WireJson>> fetchIpRanges() override {
        QList<WireJson> answer = m_providers;
        co_return answer;
    }
    QCoro::Task<> postReport(WireJson) override { co_return; }

private:
    QList<WireJson> m_providers;
};

// The CDN addresses 127.77.0.0/23 and 127.78.0.0/23 (the IPv4-mapped
// ::ffff:7f4e:0/119), served on a thread of their own.
class ServerThread {
public:
    explicit ServerThread(const TestCertificates& certificates) {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QList<QHostAddress> addresses;
        for (int block : {77, 78})
            for (int host = 0; host < 512; ++host)
                addresses << QHostAddress(QStringLiteral("127.%1.%2.%3").arg(block).arg(host / 256).arg(host % 256));
        const IssuedCertificate certificate = certificates.issueHostCertificate({QString::fromLatin1(kTlsHost)});
        QMetaObject::invokeMethod(
            &m_context,
            [this, addresses, certificate] {
                m_server = std::make_unique<FakeCdnServer>(addresses, certificate);
                m_server->setDownloadBytes(kDownloadBytes);
                m_server->setPace([](const QHostAddress&) { return kPace; });
                m_listening = m_server->listen();
                m_tlsPort = m_server->tlsPort();
                m_plainPort = m_server->plainPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        // The context goes back with the server gone; only its own thread may move it.
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_context,
            [this, home] {
                m_server.reset();
                m_context.moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool listening() const { return m_listening; }
    quint16 tlsPort() const { return m_tlsPort; }
    quint16 plainPort() const { return m_plainPort; }
    int downloads() {
        int count = 0;
        QMetaObject::invokeMethod(
            &m_context, [this, &count] { count = int(m_server->requests().size()); }, Qt::BlockingQueuedConnection);
        return count;
    }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<FakeCdnServer> m_server;
    bool m_listening = false;
    quint16 m_tlsPort = 0;
    quint16 m_plainPort = 0;
};

ServerNode node(qint64 id, const char* provider) {
    ServerNode entry;
    entry.id = id;
    entry.name = QStringLiteral("日本 %1").arg(id);
    entry.country = QStringLiteral("JP");
    entry.cdnProvider = QString::fromLatin1(provider);
    entry.sealed = std::make_shared<const WireJson>(WireJson{{"v", 1}, {"e", "core-bench"}, {"c", "c"}});
    return entry;
}

void BM_CdnOptimizeCountry(benchmark::State& state) {
    ensureBenchApp();
    const NetworkStack stack = state.range(0) == 0   ? NetworkStack::v4Only
                               : state.range(0) == 1 ? NetworkStack::v6Only
                                                     : NetworkStack::dual;
    const bool both = stack == NetworkStack::dual;
    TestCertificates certificates;
    ServerThread servers(certificates);
    if (!servers.listening()) {
        state.SkipWithError("the CDN addresses cannot listen on loopback");
        return;
    }
    QTemporaryDir dir;
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(dir.path());
    ApiClient::Settings apiSettings;
    apiSettings.baseUrl = QStringLiteral("https://127.0.0.1:9");
    ApiClient api(apiSettings);
    WireJson edge{
        {"key", "edge"},
        {"cidrs", {"127.77.0.0/23", "::ffff:7f4e:0/119"}},
        {"blocked_ips", WireJson::array()},
        {"speed_test_url", "https://" + std::string(kTlsHost) + ":" + std::to_string(servers.tlsPort()) + "/20mb"}};
    BenchCdnApi cdnApi(api, {edge});
    CdnAddressProbe::Settings probeSettings;
    probeSettings.pingPort = servers.tlsPort();
    probeSettings.extraCaCertificates = {certificates.caCertificate()};
    const QList<ServerNode> nodes{node(1, "edge")};

    double wallMs = 0;
    double pingCpuMs = 0;
    double pingWallMs = 0;
    double cpuMs = 0;
    int candidates = 0;
    int downloads = 0;
    for (auto _ : state) {
        CdnRandom::instance().seed(1);
        // No history: exactly the budget's candidates, no seeds near them.
        QCoro::Task<> clearing = storage->remove(QString::fromLatin1(CdnOptimizerService::kGoodIpsKey));
        if (!driveTask(std::move(clearing))) state.SkipWithError("the history could not be cleared");
        CdnOptimizerService optimiser(cdnApi, *storage, probeSettings);
        double pingEndCpu = 0;
        QElapsedTimer wall;
        QObject::connect(&optimiser, &CdnOptimizerService::progressChanged, [&](const CdnOptimizeProgress& p) {
            if (p.phase == CdnTestPhase::pingTest) candidates = p.total;
            if (p.phase != CdnTestPhase::speedTest || pingEndCpu != 0) return;
            pingEndCpu = threadCpuMs();
            pingWallMs = double(wall.nsecsElapsed()) / 1e6;
        });
        const int downloadsBefore = servers.downloads();
        const double cpuStart = threadCpuMs();
        wall.start();
        if (!driveTask(optimiser.optimize(QStringLiteral("JP"), nodes, stack))) state.SkipWithError("the run failed");
        wallMs = double(wall.nsecsElapsed()) / 1e6;
        cpuMs = threadCpuMs() - cpuStart;
        pingCpuMs = pingEndCpu - cpuStart;
        state.SetIterationTime(wallMs / 1000.0);
        downloads = servers.downloads() - downloadsBefore;
        if (optimiser.progress().phase != CdnTestPhase::done) state.SkipWithError("the run did not reach its end");
    }
    const int groups = int(std::ceil(candidates / double(CdnAddressProbe::kPingGroup)));
    const int kept = both ? 2 * CdnOptimizerService::kKeptBothFamilies : CdnOptimizerService::kKeptOneFamily;
    const double downloadLimitMs = double((CdnAddressProbe::kConnectTimeout + CdnAddressProbe::kHardLimit).count());
    const double pingBoundMs = groups * double(CdnAddressProbe::kPingTimeout.count());
    const double boundMs = pingBoundMs + kept * (downloadLimitMs + double(CdnAddressProbe::kTlsTimeout.count()));
    state.counters["wall_ms"] = wallMs;
    state.counters["bound_ms"] = boundMs;
    state.counters["wall_over_bound"] = wallMs / boundMs;
    state.counters["ping_wall_ms"] = pingWallMs;
    state.counters["ping_bound_ms"] = pingBoundMs;
    state.counters["download_need_ms"] = downloads * double(kDownloadBytes) / double(kPace) * 1000.0;
    state.counters["candidates"] = candidates;
    state.counters["downloads"] = downloads;
    state.counters["ping_cpu_us_per_candidate"] = candidates ? pingCpuMs * 1000.0 / candidates : 0;
    state.counters["cpu_us_per_candidate"] = candidates ? cpuMs * 1000.0 / candidates : 0;
}

}  // namespace

BENCHMARK(BM_CdnOptimizeCountry)
    ->ArgName("stack")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
