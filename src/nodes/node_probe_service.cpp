/*
 * Measures node latencies by handing temporary outbounds to the native core and writing the
 * outcome to the server list. pingNodes() filters the nodes and starts a few workers over one
 * shared PingRun; each worker takes the next node and awaits pingBatch() for it alone. pingBatch()
 * marks the ids as pinging, makes the native call with the configuration from pingBaseConfig(),
 * and matches the answer to the nodes by position. Calls can outlast the service, so each
 * coroutine keeps a guarded pointer and checks it before it uses members after a wait.
 */
#include "nodes/node_probe_service.h"

#include "api/core_config_service.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/errors.h"
#include "nodes/node_errors.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/server_list_controller.h"
#include "platform/method_channel.h"
#include "platform/native_call.h"
#include "platform/native_host.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// The answer of "ping.run" as its list of entries: none counts as an empty
// list; another type, or an entry whose "ms" is there but is no number, fails
// the batch.
QVariantList readPingAnswer(const QVariant& answer) {
    if (!answer.isValid() || answer.isNull()) return {};
    if (answer.metaType().id() != QMetaType::QVariantList) throw NodeTypeError("the answer is not a list");
    const QVariantList entries = answer.toList();
    for (const QVariant& entry : entries) {
        // An entry that is not a map does not fail the batch; entryMs() later gives none for it,
        // so only its own node counts as failed.
        if (entry.metaType().id() != QMetaType::QVariantMap) continue;
        const QVariant ms = entry.toMap().value(QStringLiteral("ms"));
        if (ms.isValid() && !ms.isNull() && !isNumberAnswer(ms)) throw NodeTypeError("ms is not a number");
    }
    return entries;
}

// The entry's "ms" as whole milliseconds, none when it has none.
std::optional<qint64> entryMs(const QVariant& entry) {
    if (entry.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
    const QVariant ms = entry.toMap().value(QStringLiteral("ms"));
    if (!ms.isValid() || ms.isNull() || !isNumberAnswer(ms)) return std::nullopt;
    const double value = ms.toDouble();
    if (!std::isfinite(value)) return std::nullopt;
    // Clamped so that absurd figures cannot overflow the conversion.
    return static_cast<qint64>(std::trunc(std::clamp(value, -1e15, 1e15)));
}

// Used for the log line only, so a value of another type is simply converted to text and does not
// fail the batch.
std::optional<QString> entryError(const QVariant& entry) {
    if (entry.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
    const QVariant error = entry.toMap().value(QStringLiteral("error"));
    if (!error.isValid() || error.isNull()) return std::nullopt;
    return error.toString();
}

}  // namespace

// State shared by the workers of one pingNodes() call. next is the index of the first node not yet
// taken, done counts finished nodes, and ok counts those that gave a latency, so ok <= done <=
// next.
struct NodeProbeService::PingRun {
    QList<ServerNode> nodes;
    std::function<bool()> shouldStop;
    std::function<void(int, int)> onProgress;
    int next = 0;
    int done = 0;
    int ok = 0;
};

NodeProbeService::NodeProbeService(ServerListController& serverList, CoreConfigService& coreConfig, QObject* parent)
    : QObject(parent), m_serverList(serverList), m_coreConfig(coreConfig) {}

// The tag is the prefix plus the node id, so node 42 becomes "ping-42".
WireJson NodeProbeService::pingOutbound(const ServerNode& node) {
    return probeOutbound(node, QStringLiteral("ping-"));
}

QString NodeProbeService::pingBaseConfig() const {
    // The base is always the cn and v4 variant, whatever stack or region is in use. Only its DNS
    // part and default resolver are carried over below.
    const std::optional<QString> text = selectBaseCoreConfig(m_coreConfig, CoreRegion::cn, CoreStack::v4);
    if (!text || text->isEmpty()) return {};
    WireJson base;
    try {
        base = parseWire(text->toUtf8());
        if (!base.is_object()) throw std::runtime_error("the base configuration is not a JSON object");
    } catch (const std::exception& error) {
        AppLog::warn("ping base config sanitize failed: " + QString::fromUtf8(error.what()), error);
        return {};
    }
    const WireJson& dns = jsonMember(base, "dns");
    const WireJson& servers = jsonMember(dns, "servers");
    // Without DNS servers there is nothing to build on, so the result is the same empty text as
    // for an absent or unreadable base.
    if (!servers.is_array() || servers.empty()) return {};

    WireJson config = WireJson::object();
    config["log"] = {{"disabled", true}};
    WireJson pingDns = WireJson::object();
    WireJson pingServers = WireJson::array();
    for (const WireJson& server : servers) {
        WireJson copy = server;
        // The fallback resolver must give up on its primary quickly inside a probe.
        if (copy.is_object() && jsonMember(copy, "type") == "vesk_fallback") copy["primary_timeout"] = "1000ms";
        pingServers.push_back(std::move(copy));
    }
    pingDns["servers"] = std::move(pingServers);
    // Optional settings are copied only when the base has them, so that no null member ends up in
    // the configuration.
    if (const WireJson& final = jsonMember(dns, "final"); !final.is_null()) pingDns["final"] = final;
    if (const WireJson& strategy = jsonMember(dns, "strategy"); !strategy.is_null()) pingDns["strategy"] = strategy;
    config["dns"] = std::move(pingDns);
    // Only the direct outbound is listed here; the nodes under test travel separately, in the
    // "outboundsJson" argument of the call.
    config["outbounds"] = WireJson::array({{{"type", "direct"}, {"tag", "direct"}}});
    const WireJson& route = jsonMember(base, "route");
    if (const WireJson& resolver = jsonMember(route, "default_domain_resolver"); !resolver.is_null())
        config["route"] = {{"default_domain_resolver", resolver}};
    return toWireText(config);
}

QCoro::Task<> NodeProbeService::pingNodes(QList<ServerNode> nodes, int concurrency, std::function<bool()> shouldStop,
                                          std::function<void(int, int)> onProgress) {
    // Shared ownership keeps the run alive for as long as a worker still uses it.
    auto run = std::make_shared<PingRun>();
    for (const ServerNode& node : std::as_const(nodes))
        if (hasSealedPayload(node)) run->nodes.append(node);
    const int total = static_cast<int>(run->nodes.size());
    if (total == 0) co_return;
    run->shouldStop = std::move(shouldStop);
    run->onProgress = std::move(onProgress);
    QPointer<NodeProbeService> self(this);

    std::vector<QCoro::Task<>> workers;
    // At least one worker and never more than there are nodes: a concurrency of 0 with 5 nodes
    // gives 1, a concurrency of 3 with 2 nodes gives 2.
    const int count = std::min(std::max(concurrency, 1), total);
    for (int i = 0; i < count; ++i) workers.push_back(pingWorker(run));
    QCoro::Task<> all = whenAll(std::move(workers));
    co_await all;

    // Every node failed: more likely the probe than the nodes, so none is
    // marked failed. A run stopped early never does this.
    if (self && run->ok == 0 && run->done == total && total >= 3) {
        // Needs three nodes or more: when one or two nodes all fail, that says too little about
        // the probe itself, and their failure marks stay.
        QList<qint64> ids;
        for (const ServerNode& node : std::as_const(run->nodes)) ids.append(node.id);
        m_serverList.clearFailed(ids);
    }
}

QCoro::Task<> NodeProbeService::pingWorker(std::shared_ptr<PingRun> run) {
    QPointer<NodeProbeService> self(this);
    const int total = static_cast<int>(run->nodes.size());
    while (run->next < total) {
        // Asked before each node is taken, so a stop lets calls already running finish and only
        // keeps new ones from starting.
        if (run->shouldStop && run->shouldStop()) break;
        // No wait lies between the loop test and this increment, so interleaved workers never take
        // the same node twice.
        const ServerNode node = run->nodes[run->next++];
        if (!self) break;
        QCoro::Task<QList<std::optional<int>>> batch = pingBatch({node});
        const QList<std::optional<int>> latencies = co_await batch;
        if (!latencies.isEmpty() && latencies.first()) ++run->ok;
        ++run->done;
        if (run->onProgress) run->onProgress(run->done, total);
    }
}

QCoro::Task<QList<std::optional<int>>> NodeProbeService::pingBatch(QList<ServerNode> nodes) {
    QPointer<NodeProbeService> self(this);
    QList<qint64> ids;
    for (const ServerNode& node : std::as_const(nodes)) ids.append(node.id);
    for (const qint64 id : std::as_const(ids)) m_pinging.insert(id);
    emit pingingChanged();

    QVariantList answer;
    bool callFailed = false;
    try {
        NativeHost* host = NativeHost::instance();
        // Thrown inside the try, so a missing host is handled like a native call that failed.
        if (!host) throw std::runtime_error("no native host");
        WireJson outbounds = WireJson::array();
        for (const ServerNode& node : std::as_const(nodes)) outbounds.push_back(pingOutbound(node));
        QVariantMap args{{QStringLiteral("outboundsJson"), toWireText(outbounds)},
                         {QStringLiteral("configJson"), pingBaseConfig()},
                         {QStringLiteral("rounds"), kRounds}};
        QCoro::Task<QVariant> call =
            host->methodChannel(QString::fromLatin1(NativeHost::kVpnChannel)).invoke(QStringLiteral("ping.run"), args);
        const QVariant reply = co_await call;
        answer = readPingAnswer(reply);
    } catch (...) {
        AppLog::warn("ping batch failed: " + exceptionText(std::current_exception()), std::current_exception());
        callFailed = true;
    }

    QList<std::optional<int>> results;
    // Once the service is gone the answer is an empty list, not one entry per node; pingWorker()
    // checks for that before it reads the first entry.
    if (self) {
        ServerListController& serverList = m_serverList;
        if (callFailed) {
            // When the call as a whole fails, nothing was learned about the single nodes: their
            // latency is removed, but no probe failure is recorded as it is further down for a
            // node without a result.
            for (const qint64 id : std::as_const(ids))
                if (findNodeById(serverList.nodes(), id)) serverList.removeLatency(id);
            for (qsizetype i = 0; i < nodes.size(); ++i) results.append(std::nullopt);
        } else {
            QStringList failedNodes;
            for (qsizetype j = 0; j < nodes.size(); ++j) {
                const ServerNode& node = nodes[j];
                // An answer shorter than the node list leaves the remaining nodes with an invalid
                // entry, which counts as a failure for them.
                const QVariant entry = j < answer.size() ? answer.at(j) : QVariant();
                // The list may have changed during the wait. A node no longer in it gets nothing
                // recorded, yet still gets its place in the results, which stay aligned with the
                // input.
                const bool listed = findNodeById(serverList.nodes(), node.id) != nullptr;
                const std::optional<qint64> ms = entryMs(entry);
                // Zero is a valid latency and a negative figure is a failure. For example 175
                // gives (175 + 1) / 2 = 88, and a huge figure is capped at the largest int.
                if (ms && *ms >= 0) {
                    // Two rounds: halved, halves rounded up.
                    const int latency =
                        static_cast<int>(std::min<qint64>((*ms + 1) / 2, std::numeric_limits<int>::max()));
                    if (listed) serverList.recordLatency(node.id, latency);
                    results.append(latency);
                } else {
                    if (listed) serverList.recordProbeFailure(node.id);
                    results.append(std::nullopt);
                    failedNodes.append("#" + QString::number(node.id) + " \"" + node.name + "\"");
                }
            }
            if (!failedNodes.isEmpty()) {
                QString line = "[ping] batch n=" + QString::number(nodes.size()) +
                               " ok=" + QString::number(nodes.size() - failedNodes.size()) +
                               " fail=" + QString::number(failedNodes.size()) + " nodes=[" + failedNodes.join(", ") +
                               "]";
                // One error text is enough for the line: the first found in the answer, in entry
                // order.
                for (const QVariant& entry : std::as_const(answer)) {
                    if (const std::optional<QString> error = entryError(entry)) {
                        line += " firstErr=" + *error;
                        break;
                    }
                }
                AppLog::warn(line);
            }
        }
        for (const qint64 id : std::as_const(ids)) m_pinging.remove(id);
        emit pingingChanged();
    }
    co_return results;
}

#include "moc_node_probe_service.cpp"
