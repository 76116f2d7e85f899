#include "api/api_client.h"
#include "api/core_config_api.h"
#include "api/core_config_service.h"
#include "api/seal_key_service_interface.h"
#include "bench_app.h"
#include "core/local_storage.h"
#include "fake_node_server.h"
#include "fake_nodes.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_api.h"
#include "nodes/node_probe_service.h"
#include "nodes/node_repository.h"
#include "nodes/server_list_controller.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"
#include "shell/stand_in_core.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

// A latency run over 300 nodes through NodeProbeService and the stand-in
// core, against loopback fixture nodes: half answer each round after a fixed
// delay, a few never answer (each costs one round's time-out), the rest answer
// at once. Run at the group ping's concurrency (3) and find-best's (8).
//
// Printed beside the wall time: the lower bound any schedule has at that
// concurrency (the larger of the summed node times over the workers and the
// longest single node), and the ideal time of the run's own order (workers
// that take the next node the moment they are free, with no overhead).
namespace {

using namespace std::chrono_literals;

constexpr int kProbedNodes = 300;
constexpr int kSilentNodes = 5;
constexpr std::chrono::milliseconds kNodeDelay = 25ms;
constexpr std::chrono::milliseconds kRoundTimeout = 1000ms;

class BenchSealKeys final : public SealKeyServiceInterface {
public:
    explicit BenchSealKeys(QString id) : m_id(std::move(id)) {}
    std::optional<QString> keyId() const override { return m_id; }
    QCoro::Task<> ensureKeyId() override { co_return; }
    void whenKeyReady(std::function<void()> callback) override { callback(); }

private:
    QString m_id;
};

// Answers the bench's node list without a service behind it.
class BenchRepository final : public NodeRepository {
public:
    BenchRepository(NodeApi& api, QList<ServerNode> nodes) : NodeRepository(api), m_nodes(std::move(nodes)) {}
    QCoro::Task<NodeListResponse> fetchNodes(QString, QString, std::optional<QString>) override {
        co_return NodeListResponse{m_nodes, false};
    }

private:
    QList<ServerNode> m_nodes;
};

struct RunState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
};

QCoro::Task<> watchRun(QCoro::Task<> task, std::shared_ptr<RunState> state) {
    try {
        co_await task;
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

// Runs the task on the event loop until it ends; throws when it fails or
// outlives the limit.
void runToEnd(QCoro::Task<> task, std::chrono::milliseconds limit = 120s) {
    auto state = std::make_shared<RunState>();
    QCoro::Task<> watching = watchRun(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(limit, &state->loop, [&state] { state->loop.quit(); });
        state->loop.exec();
    }
    if (!state->done) throw std::runtime_error("the probe run did not end in time");
    if (state->error) std::rethrow_exception(state->error);
}

enum class NodeKind { delayed, immediate, silent };

// Node i's kind: every other node delayed, five silent spread over the list.
NodeKind kindOf(int index) {
    if ((index + 1) % (kProbedNodes / kSilentNodes) == 0) return NodeKind::silent;
    return index % 2 == 0 ? NodeKind::delayed : NodeKind::immediate;
}

double nodeCostMs(NodeKind kind) {
    switch (kind) {
        case NodeKind::delayed:
            return double(NodeProbeService::kRounds * kNodeDelay.count());
        case NodeKind::silent:
            return double(kRoundTimeout.count());  // the first round gives up; there is no second
        case NodeKind::immediate:
            return 0.0;
    }
    return 0.0;
}

struct Bounds {
    double lowerMs = 0;
    double inOrderMs = 0;
};

Bounds boundsFor(const std::vector<NodeKind>& kinds, int concurrency) {
    Bounds bounds;
    double sum = 0;
    double longest = 0;
    std::vector<double> workers(static_cast<size_t>(concurrency), 0.0);
    for (const NodeKind kind : kinds) {
        const double cost = nodeCostMs(kind);
        sum += cost;
        longest = std::max(longest, cost);
        *std::min_element(workers.begin(), workers.end()) += cost;
    }
    bounds.lowerMs = std::max(sum / concurrency, longest);
    bounds.inOrderMs = *std::max_element(workers.begin(), workers.end());
    return bounds;
}

void BM_PingNodesThroughTheStandInCore(benchmark::State& state) {
    ensureBenchApp();
    const int concurrency = static_cast<int>(state.range(0));

    FakeNodes sealing;
    FakeNodeServer delayed(QHostAddress::LocalHost);
    FakeNodeServer immediate(QHostAddress::LocalHost);
    FakeNodeServer silent(QHostAddress::LocalHost);
    if (!delayed.listen() || !immediate.listen() || !silent.listen()) {
        state.SkipWithError("the fixture nodes cannot listen on loopback");
        return;
    }
    delayed.setDelay(kNodeDelay);
    silent.setMode(FakeNodeServer::Mode::silent);

    QList<ServerNode> nodes;
    std::vector<NodeKind> kinds;
    for (int i = 0; i < kProbedNodes; ++i) {
        const NodeKind kind = kindOf(i);
        FakeNodeEntry entry;
        entry.id = i + 1;
        entry.name = QStringLiteral("节点 %1").arg(i + 1);
        entry.country = QStringLiteral("JP");
        entry.port = kind == NodeKind::delayed  ? delayed.port()
                     : kind == NodeKind::silent ? silent.port()
                                                : immediate.port();
        nodes.append(ServerNode::fromJson(sealing.nodeJson(entry)));
        kinds.push_back(kind);
    }

    StandInCore::Settings coreSettings;
    coreSettings.keyId = sealing.sealKeyId();
    coreSettings.key = sealing.sealKey();
    coreSettings.roundTimeout = kRoundTimeout;
    StandInCore core(coreSettings);
    NativeHost host;
    core.registerOn(host.methodChannel(NativeHost::kVpnChannel));
    NativeHost::setInstance(&host);

    QTemporaryDir dir;
    std::unique_ptr<LocalStorage> storage = LocalStorage::load(dir.path());
    ApiClient::Settings apiSettings;
    apiSettings.baseUrl = QStringLiteral("https://127.0.0.1:9");
    ApiClient api(apiSettings);
    NodeApi nodeApi(api);
    BenchRepository repository(nodeApi, nodes);
    BenchSealKeys keys(sealing.sealKeyId());
    NetworkStackService stack{NetworkStackService::Settings{}};
    ServerListController serverList(repository, *storage, &keys, stack, nullptr);
    CoreConfigApi coreConfigApi(api);
    CoreConfigService coreConfig(coreConfigApi);
    coreConfig.loadBuiltInConfigs();
    NodeProbeService probes(serverList, coreConfig);
    runToEnd(serverList.refreshNodes());

    const Bounds bounds = boundsFor(kinds, concurrency);
    double wallMs = 0;
    int measured = 0;
    int failed = 0;
    for (auto _ : state) {
        serverList.clearFailed(QList<qint64>(serverList.failed().begin(), serverList.failed().end()));
        QElapsedTimer wall;
        wall.start();
        runToEnd(probes.pingNodes(nodes, concurrency));
        wallMs = double(wall.nsecsElapsed()) / 1e6;
        state.SetIterationTime(wallMs / 1000.0);
        measured = static_cast<int>(serverList.latencies().size());
        failed = static_cast<int>(serverList.failed().size());
    }
    state.counters["wall_ms"] = wallMs;
    state.counters["lower_bound_ms"] = bounds.lowerMs;
    state.counters["in_order_ideal_ms"] = bounds.inOrderMs;
    state.counters["wall_over_bound"] = wallMs / bounds.lowerMs;
    state.counters["measured"] = measured;
    state.counters["failed"] = failed;
    if (measured != kProbedNodes - kSilentNodes || failed != kSilentNodes)
        state.SkipWithError("the run did not measure every answering node");
}

}  // namespace

BENCHMARK(BM_PingNodesThroughTheStandInCore)
    ->Arg(NodeProbeService::kDefaultConcurrency)
    ->Arg(8)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
