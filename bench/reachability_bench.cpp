/*
 * Measures how soon a race among loopback endpoints ends when one of them answers and the others
 * stay silent. Each benchmark opens its listeners once, in static variables, on one shared fake
 * service, then times each round from the start of a coroutine until ResultCompletion lets the
 * waiting function go on. The result is compared with the expected text, so a quick failure ends
 * the run with an error. Between rounds, with timing paused, the silent listeners are reopened.
 */
#include "api/dns_resolver.h"
#include "api/endpoint_selector.h"
#include "bench_app.h"
#include "fake_reachability.h"
#include "fake_service.h"
#include "test_certificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

// The two races of the reachability code against the loopback fake service,
// on the real timer service: a resolution where one DNS-over-HTTPS resolver
// answers after 50 ms and ten never answer, and an endpoint race of 47
// candidates where one says hello after 20 ms and the others hang. Either
// must end with the first answer, not with the silent ones' limits.
namespace {

using namespace std::chrono_literals;
using Kind = FakeEndpoint::Kind;

// Built on the first call, after ensureBenchApp(), and never deleted, so it outlasts both
// benchmarks and the static endpoint pointers they keep.
FakeService& reachabilityService() {
    static FakeService* instance = [] {
        ensureBenchApp();
        return new FakeService;
    }();
    return *instance;
}

QList<QSslCertificate> trust() {
    return {reachabilityService().certificates().caCertificate()};
}

// Lets a plain function wait for a coroutine. The done flag covers a task that finishes before
// wait(): quit() on a loop that isn't running has no effect, so a later exec() would block. It
// must outlive the coroutine holding its address.
struct ResultCompletion {
    QEventLoop loop;
    bool done = false;
    QString result;
    void finish(QString value) {
        result = std::move(value);
        done = true;
        loop.quit();
    }
    void wait() {
        if (!done) loop.exec();
    }
};

// Turns either kind of result into comparable text: a list is joined with commas, so a single
// address stays as it is. An exception becomes "failed", which matches neither expected result.
// Callers drop the returned task; the coroutine starts at once and runs on without it.
template <typename T>
QCoro::Task<> complete(QCoro::Task<T> task, ResultCompletion* completion) {
    QString text;
    try {
        T value = co_await task;
        if constexpr (std::is_same_v<T, QStringList>)
            text = value.join(u',');
        else
            text = value;
    } catch (...) {
        text = QStringLiteral("failed");
    }
    completion->finish(text);
}

// The hanging listeners hold every connection they take; closing and
// listening again between rounds lets the held sockets go.
void recycle(const std::vector<FakeEndpoint*>& endpoints) {
    for (FakeEndpoint* endpoint : endpoints) {
        // Read before close(), since the URLs and settings are built once with this port and the
        // listener has to come back on it.
        const quint16 port = endpoint->port();
        endpoint->close();
        endpoint->listen(port);
    }
}

// Sorts the samples in place and takes the upper middle one: of 20, index 10, the eleventh
// smallest. Without samples it leaves early, as back() needs one.
void report(benchmark::State& state, std::vector<qint64>& nanos) {
    if (nanos.empty()) return;
    std::sort(nanos.begin(), nanos.end());
    state.counters["median_ms"] = static_cast<double>(nanos[nanos.size() / 2]) / 1e6;
    state.counters["max_ms"] = static_cast<double>(nanos.back()) / 1e6;
}

FakeEndpoint* listenOn(Kind kind, const QString& address, quint16 port = 0) {
    return reachabilityService().addEndpoint(kind, QHostAddress(address), port);
}

}  // namespace

static void BM_ResolveWithOneAnsweringAndTenSilentResolvers(benchmark::State& state) {
    static FakeEndpoint* answering = [] {
        FakeEndpoint* endpoint = listenOn(Kind::https, "127.0.70.1");
        FakeAnswer answer = fakeDohAnswer({{"203.0.113.7"}});
        answer.delay = 50ms;
        if (endpoint) endpoint->setForcedAnswer(answer);
        return endpoint;
    }();
    static std::vector<FakeEndpoint*> silent = [] {
        std::vector<FakeEndpoint*> endpoints;
        for (int i = 2; i <= 11; ++i) endpoints.push_back(listenOn(Kind::hang, QStringLiteral("127.0.70.%1").arg(i)));
        return endpoints;
    }();
    if (!answering || std::find(silent.begin(), silent.end(), nullptr) != silent.end()) {
        state.SkipWithError("cannot listen on 127.0.70.x");
        return;
    }
    QStringList urls;
    for (FakeEndpoint* endpoint : silent)
        urls.append("https://" + endpoint->address().toString() + ":" + QString::number(endpoint->port()) +
                    "/dns-query");
    // Puts the answering resolver sixth of eleven, with five silent ones on either side, so trying
    // them strictly in order would meet silence first.
    urls.insert(5, answering->url() + "/dns-query");

    std::vector<qint64> nanos;
    QElapsedTimer timer;
    for (auto _ : state) {
        // A new resolver each round: its cache would answer the second.
        DnsResolver resolver(DnsResolver::Settings{urls, {}, 53, trust()});
        ResultCompletion completion;
        timer.start();
        complete(resolver.resolve(QStringLiteral("relay.example")), &completion);
        completion.wait();
        nanos.push_back(timer.nsecsElapsed());
        if (completion.result != u"203.0.113.7") {
            state.SkipWithError("the resolution gave no address");
            break;
        }
        state.PauseTiming();
        recycle(silent);
        state.ResumeTiming();
    }
    report(state, nanos);
    reachabilityService().clearRequests();
}
// Wall time is what counts, because a round is mostly waiting and uses little processor time; 20
// rounds of at least 50 ms take about a second.
BENCHMARK(BM_ResolveWithOneAnsweringAndTenSilentResolvers)
    ->UseRealTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

static void BM_RaceOfFortySevenCandidatesOneAnswering(benchmark::State& state) {
    // Nine relay addresses on five ports each (45), a silent edge host and
    // the answering one.
    static std::vector<FakeEndpoint*> hanging;
    static QList<quint16> ports;
    static FakeEndpoint* answering = nullptr;
    static bool ready = [] {
        for (int p = 0; p < 5; ++p) {
            FakeEndpoint* first = listenOn(Kind::hang, "127.0.71.1");
            if (!first) return false;
            hanging.push_back(first);
            ports.append(first->port());
        }
        for (int i = 2; i <= 9; ++i)
            for (const quint16 port : ports) {
                FakeEndpoint* endpoint = listenOn(Kind::hang, QStringLiteral("127.0.71.%1").arg(i), port);
                if (!endpoint) return false;
                hanging.push_back(endpoint);
            }
        FakeEndpoint* edge = listenOn(Kind::hang, "127.0.71.10");
        answering = listenOn(Kind::https, "127.0.71.11");
        if (!edge || !answering) return false;
        // Has to be pushed last: the settings below find the edge host through hanging.back().
        hanging.push_back(edge);
        FakeAnswer hello = fakeHelloAnswer();
        hello.delay = 20ms;
        answering->setForcedAnswer(hello);
        return true;
    }();
    if (!ready) {
        state.SkipWithError("cannot listen on 127.0.71.x");
        return;
    }
    EndpointSelector::Settings settings;
    for (int i = 1; i <= 9; ++i) settings.relayIps.append(QStringLiteral("127.0.71.%1").arg(i));
    settings.httpsPorts = {ports[0], ports[1], ports[2]};
    settings.httpPorts = {ports[3], ports[4]};
    settings.directDomains = {"127.0.71.10:" + QString::number(hanging.back()->port()),
                              "127.0.71.11:" + QString::number(answering->port())};
    settings.defaultHost = QStringLiteral("127.0.71.11");
    settings.extraCaCertificates = trust();
    auto resolver = std::make_shared<DnsResolver>(DnsResolver::Settings{{"https://127.0.0.1:1/dns-query"}, {}, 53, {}});

    std::vector<qint64> nanos;
    QElapsedTimer timer;
    for (auto _ : state) {
        EndpointSelector selector(settings, resolver);
        ResultCompletion completion;
        timer.start();
        complete(selector.race(), &completion);
        completion.wait();
        nanos.push_back(timer.nsecsElapsed());
        // The count is checked along with the winner, so that a smaller race can't pass for the
        // full one: 9 addresses × (3 + 2) ports + 2 direct domains = 47.
        if (completion.result != answering->url() || selector.lastReport()->candidates != 47) {
            state.SkipWithError("the answering candidate did not win");
            break;
        }
        state.PauseTiming();
        recycle(hanging);
        state.ResumeTiming();
    }
    report(state, nanos);
    reachabilityService().clearRequests();
}
BENCHMARK(BM_RaceOfFortySevenCandidatesOneAnswering)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);
