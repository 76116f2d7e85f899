#include "nodes/cdn_optimizer_service.h"

#include "api/api_client.h"
#include "api/ip_address.h"
#include "api/network_stack_interface.h"
#include "api/vpn_connection_interface.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "nodes/node_errors.h"

namespace {

// A family survives when its source node is listed with the same provider.
bool survives(const std::optional<CdnOptimizedIp>& family, const QList<ServerNode>& nodes) {
    if (!family || family->sourceNodeId < 0) return false;
    for (const ServerNode& node : nodes)
        if (node.id == family->sourceNodeId && node.cdnProvider && *node.cdnProvider == family->providerKey)
            return true;
    return false;
}

// postCdnReport, with every failure ignored.
QCoro::Task<> postCdnReportQuietly(ApiClient& api, WireJson report) {
    try {
        QCoro::Task<HttpResponse> posting = api.post(QStringLiteral("/api/v1/app/cdn/report"), std::move(report));
        co_await posting;
    } catch (...) {
        AppLog::debug(QStringLiteral("[cdn] connect-failure report failed"));
    }
}

}  // namespace

CdnOptimizerService::CdnOptimizerService(LocalStorage& storage, QObject* parent)
    : QObject(parent), m_storage(storage) {}

std::optional<CdnOptimizationResult> CdnOptimizerService::result(const QString& key) const {
    for (const auto& [k, value] : m_results)
        if (k == key) return value;
    return std::nullopt;
}

void CdnOptimizerService::setResult(const QString& key, CdnOptimizationResult result) {
    for (auto& entry : m_results) {
        if (entry.first == key) {
            entry.second = std::move(result);
            emit resultsChanged();
            return;
        }
    }
    m_results.append({key, std::move(result)});
    emit resultsChanged();
}

void CdnOptimizerService::removeResult(const QString& key) {
    for (qsizetype i = 0; i < m_results.size(); ++i) {
        if (m_results[i].first == key) {
            m_results.removeAt(i);
            emit resultsChanged();
            return;
        }
    }
}

void CdnOptimizerService::onInit() {
    loadResults();
}

void CdnOptimizerService::loadResults() {
    const WireJson stored = m_storage.read(QString::fromLatin1(kResultsKey), LocalStorage::ValueType::map);
    if (!stored.is_object()) return;
    CdnResults loaded;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!it.value().is_object()) continue;
        try {
            loaded.append({QString::fromStdString(it.key()), CdnOptimizationResult::fromJson(it.value())});
        } catch (const std::exception&) {
            // An entry that cannot be read is left out; the others still load.
        }
    }
    m_results = std::move(loaded);
    emit resultsChanged();
}

void CdnOptimizerService::persistResults() {
    WireJson stored = WireJson::object();
    for (const auto& [key, value] : m_results) stored[key.toStdString()] = value.toJson();
    fireAndForget(m_storage.write(QString::fromLatin1(kResultsKey), std::move(stored)));
}

void CdnOptimizerService::validateResults(const QList<ServerNode>& nodes) {
    bool changed = false;
    CdnResults kept;
    for (const auto& [key, value] : std::as_const(m_results)) {
        const bool v4Kept = survives(value.v4, nodes);
        const bool v6Kept = survives(value.v6, nodes);
        const bool allKept = (!value.v4 || v4Kept) && (!value.v6 || v6Kept);
        if (allKept) {
            kept.append({key, value});
            continue;
        }
        changed = true;
        if (!v4Kept && !v6Kept) continue;
        CdnOptimizationResult narrowed = value;
        if (!v4Kept) narrowed.v4.reset();
        if (!v6Kept) narrowed.v6.reset();
        kept.append({key, std::move(narrowed)});
    }
    if (!changed) return;
    m_results = std::move(kept);
    emit resultsChanged();
    persistResults();
}

void CdnOptimizerService::forgetGoodIp(const QString& address) {
    const QString key = QString::fromLatin1(kGoodIpsKey);
    const WireJson stored = m_storage.read(key, LocalStorage::ValueType::map);
    if (!stored.is_object()) return;
    const QString target = address.contains(u':') ? canonicalIp(address) : address;
    const std::string targetText = target.toStdString();

    bool changed = false;
    WireJson rebuilt = WireJson::object();
    for (auto country = stored.begin(); country != stored.end(); ++country) {
        if (!country.value().is_object()) continue;
        WireJson lists = WireJson::object();
        for (auto list = country.value().begin(); list != country.value().end(); ++list) {
            if (!list.value().is_array()) continue;
            WireJson remaining = WireJson::array();
            for (const WireJson& entry : list.value()) {
                if (!entry.is_string())
                    throw NodeTypeError("cdn.good_ips holds " + std::string(entry.type_name()) + ", not text");
                if (entry.get_ref<const std::string&>() != targetText) remaining.push_back(entry);
            }
            if (remaining.size() < list.value().size()) changed = true;
            if (!remaining.empty()) lists[list.key()] = std::move(remaining);
        }
        if (!lists.empty()) rebuilt[country.key()] = std::move(lists);
    }
    if (changed) fireAndForget(m_storage.write(key, std::move(rebuilt)));
}

void CdnOptimizerService::markConnectFailed(const QString& country, const std::optional<QString>& address, bool ipv6,
                                            const std::optional<QString>& provider) {
    if (address) {
        try {
            forgetGoodIp(*address);
        } catch (const std::exception& error) {
            AppLog::warn(QStringLiteral("[cdn] forget failed address failed"), LogError(error));
        }
    }
    if (std::optional<CdnOptimizationResult> stored = result(country)) {
        if (ipv6) {
            stored->v6.reset();
        } else {
            stored->v4.reset();
        }
        if (!stored->v4 && !stored->v6) {
            removeResult(country);
        } else {
            setResult(country, std::move(*stored));
        }
        persistResults();
    }
    if (!address || !provider) return;
    const std::chrono::milliseconds now = Clock::instance().monotonic();
    const auto last = m_failureReportedAt.constFind(*address);
    if (last != m_failureReportedAt.constEnd() && now - *last < std::chrono::minutes(10)) return;
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* api = registry.find<ApiClient>();
    if (!api) return;
    m_failureReportedAt.insert(*address, now);
    WireJson report = WireJson::object();
    report["country"] = country.toStdString();
    report["event"] = "connect_failed";
    auto* vpn = registry.find<VpnConnectionInterface>();
    report["vpn_active"] = vpn && vpn->status() == VpnStatus::connected;
    if (auto* stack = registry.find<NetworkStackInterface>()) {
        const NetworkStack local = stack->currentStack();
        report["local_stack"] = local == NetworkStack::v6Only ? "v6" : local == NetworkStack::dual ? "dual" : "v4";
    }
    WireJson entry = WireJson::object();
    entry["family"] = ipv6 ? "v6" : "v4";
    entry["provider"] = provider->toStdString();
    entry["ip"] = address->toStdString();
    report["entries"] = WireJson::array({entry});
    fireAndForget(postCdnReportQuietly(*api, std::move(report)));
}

#include "moc_cdn_optimizer_service.cpp"
