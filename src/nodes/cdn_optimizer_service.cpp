/*
 * Runs one CDN address search at a time as a coroutine and keeps the best addresses per country.
 * optimize() guards the run; runOptimize() leads it through providers, sampling, TCP ping and
 * speedPhase(), then stores the result, the address history and a report. The steps share
 * m_stopRequested, which requestStop() sets and the probe reads through its hooks, and
 * m_generation, which reset() raises to invalidate a run under way. The coroutines can outlive the
 * service, so after an await they check a QPointer before touching members. Failed connects come
 * back through markConnectFailed(), which undoes what a run stored.
 */
#include "nodes/cdn_optimizer_service.h"

#include "api/ip_address.h"
#include "api/vpn_connection_interface.h"
#include "core/app_format.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/enum_text.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "nodes/cdn_api.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_errors.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// A family survives when its source node is listed with the same provider.
bool survives(const std::optional<CdnOptimizedIp>& family, const QList<ServerNode>& nodes) {
    // An absent family also gives false, so validateResults() has to tell "absent" from "lost"
    // itself.
    if (!family || family->sourceNodeId < 0) return false;
    for (const ServerNode& node : nodes)
        if (node.id == family->sourceNodeId && node.cdnProvider && *node.cdnProvider == family->providerKey)
            return true;
    return false;
}

bool isVpnConnected() {
    // Without a registered VPN service the answer is false.
    auto* vpn = ServiceRegistry::instance().find<VpnConnectionInterface>();
    return vpn && vpn->status() == VpnStatus::connected;
}

QString oneDecimal(double value) {
    return QString::number(value, 'f', 1);
}

// Throws when the service went away while the run awaited something.
void requireAlive(const QPointer<CdnOptimizerService>& self) {
    // The exception unwinds the awaiting coroutines up to optimize(), which logs it and then
    // returns without touching members.
    if (!self) throw StateError("the CDN optimiser is gone");
}

QString describe(const std::optional<CdnPingResult>& winner) {
    if (!winner) return QStringLiteral("null");
    return winner->candidate.ip + u'@' + winner->candidate.providerKey;
}

QString describe(const std::optional<CdnOptimizedIp>& stored) {
    if (!stored) return QStringLiteral("null");
    return stored->ip + u'@' + stored->providerKey + "(src#" + QString::number(stored->sourceNodeId) + u')';
}

// The report and the failure report go out without the run waiting; their
// errors are only logged.
QCoro::Task<> postQuietly(CdnOptimizerService* service, WireJson body, QString what) {
    QPointer<CdnOptimizerService> self(service);
    try {
        // The body and the label are held by value in this coroutine's frame, so they outlast the
        // caller that does not wait.
        QCoro::Task<> posting = service->postCdnReport(std::move(body));
        co_await posting;
    } catch (const std::exception& error) {
        AppLog::debug("[cdn] " + what + " report failed: " + QString::fromUtf8(error.what()));
    }
}

}  // namespace

// The best answer of each family after the speed phase, with its measured speed.
struct CdnOptimizerService::Winners {
    std::optional<CdnPingResult> v4;
    std::optional<CdnPingResult> v6;
    // Measured speeds, not yet multiplied by kReportedSpeedFactor; code that logs, stores, reports
    // or compares them with kEnoughMbps has to scale them first.
    double bestV4 = 0;
    double bestV6 = 0;
};

CdnOptimizerService::CdnOptimizerService(CdnApi& api, LocalStorage& storage, CdnAddressProbe::Settings probeSettings,
                                         QObject* parent)
    : QObject(parent), m_api(api), m_storage(storage), m_probe(std::move(probeSettings)) {
    // The hooks hold a guarded pointer, as a probe step may still call them after the service is
    // destroyed.
    QPointer<CdnOptimizerService> self(this);
    CdnAddressProbe::Hooks hooks;
    // A destroyed service reads as a stop request, so the probe has no reason to go on.
    hooks.stopRequested = [self] { return !self || self->m_stopRequested; };
    hooks.pingProgress = [self](int done, int total) {
        if (self) self->setProgress({CdnTestPhase::pingTest, done, total, 0});
    };
    hooks.setCancelSpeedTest = [self](std::function<void()> cancel) {
        if (self) self->m_cancelSpeedTest = std::move(cancel);
    };
    m_probe.setHooks(std::move(hooks));
}

std::optional<CdnOptimizationResult> CdnOptimizerService::resultFor(const QString& key) const {
    for (const auto& [k, value] : m_results)
        if (k == key) return value;
    return std::nullopt;
}

void CdnOptimizerService::setResult(const QString& key, CdnOptimizationResult result) {
    for (auto& entry : m_results) {
        if (entry.first == key) {
            // Replacing in place keeps the key's position and keeps keys unique, which is why
            // removeResult() may stop at its first match. Neither method writes to storage; the
            // callers follow up with persistResults().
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

void CdnOptimizerService::reset() {
    // Raised before anything else is cleared: runOptimize() compares its own copy with this number
    // just before storing, so a run that already has winners still stores nothing for the next
    // session.
    ++m_generation;
    requestStop();
    setProgress(CdnOptimizeProgress{});
    if (m_results.isEmpty()) return;
    m_results.clear();
    emit resultsChanged();
}

void CdnOptimizerService::loadResults() {
    const WireJson stored = m_storage.read(QString::fromLatin1(kResultsKey), LocalStorage::ValueType::map);
    // Anything but a map leaves the results in memory as they are, without a signal.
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
    // The list is built aside and swapped in whole, so listeners see no half-loaded state.
    m_results = std::move(loaded);
    emit resultsChanged();
}

void CdnOptimizerService::persistResults() {
    WireJson stored = WireJson::object();
    // The stored map is rebuilt from all results, so a country removed from m_results also
    // disappears from storage.
    for (const auto& [key, value] : m_results) stored[key.toStdString()] = value.toJson();
    fireAndForget(m_storage.write(QString::fromLatin1(kResultsKey), std::move(stored)));
}

void CdnOptimizerService::validateResults(const QList<ServerNode>& nodes) {
    bool changed = false;
    CdnResults kept;
    for (const auto& [key, value] : std::as_const(m_results)) {
        const bool v4Kept = survives(value.v4, nodes);
        const bool v6Kept = survives(value.v6, nodes);
        // An absent family does not count as lost. A result with a surviving v4 and no v6 passes
        // unchanged, while one whose only family is lost reaches the test below with both flags
        // false and is dropped.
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
    // Unchanged results cause neither a signal nor a write, so this can run on every node list.
    if (!changed) return;
    m_results = std::move(kept);
    emit resultsChanged();
    persistResults();
}

void CdnOptimizerService::forgetGoodIp(const QString& address) {
    const QString key = QString::fromLatin1(kGoodIpsKey);
    const WireJson stored = m_storage.read(key, LocalStorage::ValueType::map);
    if (!stored.is_object()) return;
    // saveGoodIps() stores IPv6 in canonical form, so the address is brought to the same form
    // before the text comparison; IPv4 is compared as it stands.
    const QString target = address.contains(u':') ? canonicalIp(address) : address;
    const std::string targetText = target.toStdString();

    bool changed = false;
    // A copy is built without the address, and stored values of the wrong shape are left out of
    // it. That alone does not cause a write: only a removed address sets the changed flag.
    WireJson rebuilt = WireJson::object();
    for (auto country = stored.begin(); country != stored.end(); ++country) {
        if (!country.value().is_object()) continue;
        WireJson lists = WireJson::object();
        for (auto list = country.value().begin(); list != country.value().end(); ++list) {
            if (!list.value().is_array()) continue;
            WireJson remaining = WireJson::array();
            for (const WireJson& entry : list.value()) {
                // The write comes last, so a throw here leaves the stored history untouched.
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
        // The history is only a help for later runs, so an error there is logged and the result
        // below is still corrected.
        try {
            forgetGoodIp(*address);
        } catch (const std::exception& error) {
            AppLog::warn(QStringLiteral("[cdn] forget failed address failed"), LogError(error));
        }
    }
    // This is a copy, so the narrowed result has to be put back with setResult(). The family is
    // cleared even when no address was given.
    if (std::optional<CdnOptimizationResult> stored = resultFor(country)) {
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
    // Monotonic time keeps the interval correct when the wall clock is changed.
    const std::chrono::milliseconds now = Clock::instance().monotonic();
    const auto last = m_failureReportedAt.constFind(*address);
    // The key is the address alone, whatever the country. After a report at minute 0, a failure at
    // minute 9 is skipped without extending the wait, and one at minute 10 is sent.
    if (last != m_failureReportedAt.constEnd() && now - *last < std::chrono::minutes(10)) return;
    // Noted before the post starts, so a report that fails to arrive also uses up the ten minutes.
    m_failureReportedAt.insert(*address, now);
    WireJson report = WireJson::object();
    report["country"] = country.toStdString();
    report["event"] = "connect_failed";
    report["vpn_active"] = isVpnConnected();
    // The member is left out when no network stack service is registered.
    if (auto* stack = ServiceRegistry::instance().find<NetworkStackInterface>())
        report["local_stack"] = clientStackText(stack->currentStack());
    WireJson entry = WireJson::object();
    entry["family"] = ipv6 ? "v6" : "v4";
    entry["provider"] = provider->toStdString();
    entry["ip"] = address->toStdString();
    report["entries"] = WireJson::array({entry});
    fireAndForget(postQuietly(this, std::move(report), QStringLiteral("connect-failure")));
}

void CdnOptimizerService::setProgress(CdnOptimizeProgress progress) {
    // Equal values are dropped here, so progressChanged fires only on a real change; the setters
    // below work the same way.
    if (m_progress == progress) return;
    m_progress = progress;
    emit progressChanged(m_progress);
}

void CdnOptimizerService::setRunning(bool running) {
    if (m_running == running) return;
    m_running = running;
    emit runningChanged(m_running);
}

void CdnOptimizerService::setStopping(bool stopping) {
    if (m_stopping == stopping) return;
    m_stopping = stopping;
    emit stoppingChanged(m_stopping);
}

void CdnOptimizerService::setCurrentCountry(OptionalCountry country) {
    if (m_currentCountry == country) return;
    m_currentCountry = std::move(country);
    emit currentCountryChanged(m_currentCountry);
}

void CdnOptimizerService::requestStop() {
    // Outside a run there is nothing to stop, and the stopping state would have no run to clear
    // it.
    if (!m_running) return;
    setStopping(true);
    // Set before the download is cancelled: when speedPhase() resumes with the partial speed, it
    // has to find the flag and leave its loop instead of starting the next address.
    m_stopRequested = true;
    if (m_cancelSpeedTest) m_cancelSpeedTest();
}

QCoro::Task<> CdnOptimizerService::optimize(QString country, QList<ServerNode> nodes, NetworkStack stack) {
    // No await lies between this test and setRunning(true), so two calls cannot both pass on the
    // service's thread.
    if (m_running) co_return;
    QPointer<CdnOptimizerService> self(this);
    setRunning(true);
    setCurrentCountry(country);
    // The flag stays set after a stopped run ends, so it has to be cleared here or the next run
    // would end early.
    m_stopRequested = false;
    try {
        QCoro::Task<> run = runOptimize(country, std::move(nodes), stack);
        co_await run;
    } catch (...) {
        AppLog::error(QStringLiteral("CDN optimize failed"), LogError(std::current_exception()));
    }
    // The service may have been destroyed during the run. Otherwise success, early end and failure
    // all pass through the same clean-up below.
    if (!self) co_return;
    setRunning(false);
    setStopping(false);
    setCurrentCountry(std::nullopt);
}

QCoro::Task<QList<CdnProvider>> CdnOptimizerService::loadProviders() {
    QPointer<CdnOptimizerService> self(this);
    // An empty list does not count as cached, so it is fetched again on the next run. A list
    // exactly one hour old is still used.
    if (!m_providers.isEmpty() && m_providersFetchedAt &&
        Clock::instance().monotonic() - *m_providersFetchedAt <= kProvidersLifetime) {
        QList<CdnProvider> cached = m_providers;
        co_return cached;
    }
    QList<WireJson> answer;
    try {
        QCoro::Task<QList<WireJson>> fetching = m_api.fetchIpRanges();
        answer = co_await fetching;
    } catch (...) {
        requireAlive(self);
        // A stale list serves whatever its age; without one the run fails.
        if (m_providers.isEmpty()) throw;
        // The fetch time is not renewed, so the next run tries the service again.
        QList<CdnProvider> stale = m_providers;
        co_return stale;
    }
    requireAlive(self);
    QList<CdnProvider> fetched;
    for (const WireJson& element : std::as_const(answer)) fetched.append(CdnProvider::fromJson(element));
    // The list and its time are replaced only after all elements have been converted; a throw
    // during conversion keeps the old cache.
    m_providers = fetched;
    m_providersFetchedAt = Clock::instance().monotonic();
    co_return fetched;
}

QCoro::Task<> CdnOptimizerService::runOptimize(QString country, QList<ServerNode> nodes, NetworkStack stack) {
    QPointer<CdnOptimizerService> self(this);
    // Taken before the first await, so a reset() at any later point of the run shows up as a
    // difference.
    const quint64 generation = m_generation;
    setProgress({CdnTestPhase::fetchingData, 0, 0, 0});
    QSet<QString> used;
    for (const ServerNode& node : std::as_const(nodes))
        if (node.cdnProvider) used.insert(*node.cdnProvider);
    // Without a provider among the nodes there is nothing to sample; the run ends and an earlier
    // result stays.
    if (used.isEmpty()) co_return;

    QCoro::Task<QList<CdnProvider>> loading = loadProviders();
    const QList<CdnProvider> all = co_await loading;
    requireAlive(self);
    QList<CdnProvider> providers;
    for (const CdnProvider& provider : all)
        if (used.contains(provider.key)) providers.append(provider);
    if (providers.isEmpty()) co_return;
    for (const CdnProvider& provider : std::as_const(providers)) {
        const qsizetype v6 = std::count_if(provider.cidrs.begin(), provider.cidrs.end(),
                                           [](const QString& cidr) { return cidr.contains(u':'); });
        AppLog::debug("[cdn] provider " + provider.key + ": v4cidrs=" + QString::number(provider.cidrs.size() - v6) +
                      " v6cidrs=" + QString::number(v6));
    }

    // Only v6Only turns IPv4 off, and only v6Only and dual turn IPv6 on, so at least one family is
    // tested for any stack value.
    const bool testV4 = stack != NetworkStack::v6Only;
    const bool testV6 = stack == NetworkStack::v6Only || stack == NetworkStack::dual;
    AppLog::debug("[cdn] optimize start: country=" + country + " localStack=" + enumValueName(stack) +
                  " testV4=" + formatFlag(testV4) + " testV6=" + formatFlag(testV6));
    const int budget = testV4 && testV6 ? kBudgetBothFamilies : kBudgetOneFamily;
    // Rounded up so that the providers together reach the budget: 150 over 4 providers gives (150
    // + 3) / 4 = 38 each, or 152 per family. The division relies on the empty check above.
    const int perProvider = int((budget + providers.size() - 1) / providers.size());
    const CdnGoodIps history = loadGoodIps(country);
    QList<CdnCandidate> candidates;
    for (const CdnProvider& provider : std::as_const(providers)) {
        sampleProvider(provider, false, testV4 ? perProvider : 0, history, candidates);
        sampleProvider(provider, true, testV6 ? perProvider : 0, history, candidates);
    }
    const qsizetype v6Candidates =
        std::count_if(candidates.begin(), candidates.end(), [](const CdnCandidate& c) { return c.isV6; });
    const qsizetype v4Candidates = candidates.size() - v6Candidates;
    AppLog::debug("[cdn] candidates: v4=" + QString::number(v4Candidates) + " v6=" + QString::number(v6Candidates));
    if (testV6 && v6Candidates == 0)
        AppLog::warn(QStringLiteral("[cdn] v6 requested but 0 candidates — provider cidrs lack v6 ranges?"));
    if (candidates.isEmpty() || m_stopRequested) co_return;

    setProgress({CdnTestPhase::pingTest, 0, int(candidates.size()), 0});
    QCoro::Task<QList<CdnPingResult>> pinging = m_probe.tcpPingAll(candidates);
    const QList<CdnPingResult> answers = co_await pinging;
    requireAlive(self);
    // A stop during the ping phase discards the answers, whereas a stop during the speed phase
    // keeps the winners found so far.
    if (m_stopRequested || answers.isEmpty()) co_return;

    QList<CdnPingResult> sortedV4;
    QList<CdnPingResult> sortedV6;
    for (const CdnPingResult& answer : answers) (answer.candidate.isV6 ? sortedV6 : sortedV4).append(answer);
    const auto faster = [](const CdnPingResult& a, const CdnPingResult& b) { return a.latencyMs < b.latencyMs; };
    // Stable, so answers with equal latency keep the order in which the probe returned them.
    std::stable_sort(sortedV4.begin(), sortedV4.end(), faster);
    std::stable_sort(sortedV6.begin(), sortedV6.end(), faster);
    // 5 per family when both are tested, or 10 of a single one, so the speed phase gets at most 10
    // addresses either way.
    const int keep = testV4 && testV6 ? kKeptBothFamilies : kKeptOneFamily;
    const QList<CdnPingResult> keptV4 = sortedV4.mid(0, keep);
    const QList<CdnPingResult> keptV6 = sortedV6.mid(0, keep);
    QString pinged = "[cdn] pinged: v4 ok=" + QString::number(sortedV4.size()) + u'/' + QString::number(v4Candidates) +
                     " v6 ok=" + QString::number(sortedV6.size()) + u'/' + QString::number(v6Candidates);
    if (!sortedV4.isEmpty()) pinged += " bestV4=" + QString::number(sortedV4.first().latencyMs) + "ms";
    if (!sortedV6.isEmpty()) pinged += " bestV6=" + QString::number(sortedV6.first().latencyMs) + "ms";
    AppLog::debug(pinged);
    if (testV6 && v6Candidates > 0 && sortedV6.isEmpty())
        AppLog::warn("[cdn] all " + QString::number(v6Candidates) + " v6 candidates failed tcp ping");

    // IPv4 comes first and each part is sorted by latency; speedPhase() relies on this order, as
    // it can skip the rest of a family once one address is fast enough.
    QCoro::Task<Winners> measuring = speedPhase(keptV4 + keptV6, providers, !keptV4.isEmpty(), !keptV6.isEmpty());
    const Winners winners = co_await measuring;
    requireAlive(self);
    AppLog::debug("[cdn] speed winners: v4=" + describe(winners.v4) + " (" +
                  oneDecimal(winners.bestV4 * kReportedSpeedFactor) + " Mbps) v6=" + describe(winners.v6) + " (" +
                  oneDecimal(winners.bestV6 * kReportedSpeedFactor) + " Mbps)");
    // After a stop some addresses were not measured, so these warnings would be misleading.
    if (!m_stopRequested) {
        if (!keptV4.isEmpty() && !winners.v4)
            AppLog::warn("[cdn] " + QString::number(keptV4.size()) + " v4 top candidates all speed-tested 0");
        if (!keptV6.isEmpty() && !winners.v6)
            AppLog::warn("[cdn] " + QString::number(keptV6.size()) + " v6 top candidates all speed-tested 0");
    }
    if (!winners.v4 && !winners.v6) co_return;
    // A run of an ended session stores nothing.
    if (m_generation != generation) co_return;

    // Read only now, after the awaits, so that a family dropped meanwhile by markConnectFailed()
    // or validateResults() is not brought back.
    const std::optional<CdnOptimizationResult> previous = resultFor(country);
    const auto family = [&](const std::optional<CdnPingResult>& winner, double best, bool isV6,
                            std::optional<CdnOptimizedIp> kept) -> std::optional<CdnOptimizedIp> {
        // A family without a new winner keeps its earlier address, so a run that succeeds for IPv4
        // alone does not erase IPv6.
        if (!winner) return kept;
        const QString& provider = winner->candidate.providerKey;
        // The first node with the winner's provider and a sealed payload becomes the source node,
        // whose id and provider survives() later looks for.
        for (const ServerNode& node : std::as_const(nodes))
            if (node.cdnProvider == provider && hasSealedPayload(node))
                return CdnOptimizedIp{node.id, provider, winner->candidate.ip, best * kReportedSpeedFactor};
        // The family then falls back to the address stored before, if there is one.
        AppLog::warn("[cdn] " + QString(isV6 ? "v6" : "v4") + " winner provider=" + provider +
                     " has no sealed node in " + country + " — dropping family");
        return kept;
    };
    const std::optional<CdnOptimizedIp> v4 =
        family(winners.v4, winners.bestV4, false, previous ? previous->v4 : std::nullopt);
    const std::optional<CdnOptimizedIp> v6 =
        family(winners.v6, winners.bestV6, true, previous ? previous->v6 : std::nullopt);
    if (!v4 && !v6) co_return;
    // The test time is new for the whole result, even when one family was carried over.
    setResult(country, CdnOptimizationResult{country, v4, v6, Clock::instance().epochMs()});
    persistResults();

    // The full sorted lists are passed, not the few that were speed-tested, so the history also
    // gains addresses that only answered the ping.
    saveGoodIps(country, sortedV4, sortedV6, winners.v4, winners.v6);
    sendSuccessReport(country, stack, winners);
    // A carried-over family takes part with its old speed, so this can exceed what the run itself
    // measured.
    const double storedBest = std::max(v4 ? v4->speedMbps.value_or(0) : 0.0, v6 ? v6->speedMbps.value_or(0) : 0.0);
    AppLog::debug("[cdn] optimize done: country=" + country + " v4=" + describe(v4) + " v6=" + describe(v6) +
                  " speed=" + oneDecimal(storedBest) + " Mbps");
    setProgress({CdnTestPhase::done, 0, 0, storedBest});
}

QCoro::Task<CdnOptimizerService::Winners> CdnOptimizerService::speedPhase(QList<CdnPingResult> tested,
                                                                          QList<CdnProvider> providers, bool haveV4,
                                                                          bool haveV6) {
    QPointer<CdnOptimizerService> self(this);
    Winners winners;
    if (tested.isEmpty()) co_return winners;
    const int count = int(tested.size());
    setProgress({CdnTestPhase::speedTest, 0, count, 0});
    // A family without kept answers counts as finished, or the loop could not end early for the
    // other one. The limit applies to the scaled speed: measured 33 gives 99 and goes on, 34 gives
    // 102 and is enough.
    const auto finished = [&](bool isV6) {
        const bool have = isV6 ? haveV6 : haveV4;
        const double best = isV6 ? winners.bestV6 : winners.bestV4;
        return !have || best * kReportedSpeedFactor >= kEnoughMbps;
    };
    for (int position = 1; position <= count; ++position) {
        if (m_stopRequested || (finished(false) && finished(true))) break;
        // The reference stays valid across the await below because the list is a by-value
        // parameter held in the coroutine frame.
        const CdnPingResult& answer = tested[position - 1];
        const bool isV6 = answer.candidate.isV6;
        // Skipped addresses publish no progress, so the position can jump: with 5 + 5 addresses
        // and a fast first IPv4 one, it goes from 1 to 6 of 10.
        if (finished(isV6)) continue;
        setProgress({CdnTestPhase::speedTest, position, count,
                     std::max(winners.bestV4, winners.bestV6) * kReportedSpeedFactor});
        QString url;
        for (const CdnProvider& provider : std::as_const(providers))
            if (provider.key == answer.candidate.providerKey) url = provider.speedTestUrl;
        QCoro::Task<double> downloading = m_probe.speedTestAddress(answer.candidate.ip, url);
        const double speed = co_await downloading;
        requireAlive(self);
        double& best = isV6 ? winners.bestV6 : winners.bestV4;
        // Strictly greater, so an address that measures 0 cannot win, and a tie keeps the earlier
        // one, which has the lower or equal latency within its family.
        if (speed > best) {
            best = speed;
            (isV6 ? winners.v6 : winners.v4) = answer;
        }
    }
    co_return winners;
}

CdnGoodIps CdnOptimizerService::loadGoodIps(const QString& country) const {
    CdnGoodIps goodIps;
    const WireJson stored = m_storage.read(QString::fromLatin1(kGoodIpsKey), LocalStorage::ValueType::map);
    const WireJson& entry = jsonMember(stored, country.toStdString());
    // A country without a stored object yields an empty history, which runOptimize() passes to the
    // sampling like any other.
    if (!entry.is_object()) return goodIps;
    for (auto list = entry.begin(); list != entry.end(); ++list) {
        if (!list.value().is_array()) continue;
        QStringList addresses;
        for (const WireJson& address : list.value())
            if (address.is_string()) addresses.append(address.get<QString>());
        goodIps.set(QString::fromStdString(list.key()), addresses);
    }
    return goodIps;
}

void CdnOptimizerService::saveGoodIps(const QString& country, const QList<CdnPingResult>& sortedV4,
                                      const QList<CdnPingResult>& sortedV6,
                                      const std::optional<CdnPingResult>& winnerV4,
                                      const std::optional<CdnPingResult>& winnerV6) {
    CdnGoodIps merged = loadGoodIps(country);
    const auto mergeFamily = [&merged](const QList<CdnPingResult>& sorted, const std::optional<CdnPingResult>& winner) {
        QList<CdnCandidate> added;
        // The winner goes first although it may also be among the sorted answers; the duplicate is
        // removed when the lists are combined.
        if (winner) added.append(winner->candidate);
        for (const CdnPingResult& answer : sorted.mid(0, kHistoryAnswers)) added.append(answer.candidate);
        CdnGoodIps fresh;
        for (const CdnCandidate& candidate : std::as_const(added)) {
            // Each provider and family pair has its own list, so the answers are grouped by key
            // while keeping their order.
            const QString key = cdnHistoryKey(candidate.providerKey, candidate.isV6);
            QStringList list = fresh.value(key);
            list.append(candidate.isV6 ? canonicalIp(candidate.ip) : candidate.ip);
            fresh.set(key, list);
        }
        for (const auto& [key, addresses] : std::as_const(fresh.lists)) {
            QStringList combined;
            // New addresses come before stored ones and the first occurrence counts. For one key,
            // winner C, answers A, B, C and stored D, A give C, A, B, D; the cut then drops the
            // oldest beyond 8. Keys without new answers keep their lists.
            for (const QString& address : addresses + merged.value(key))
                if (!combined.contains(address)) combined.append(address);
            merged.set(key, combined.mid(0, kHistoryLength));
        }
    };
    mergeFamily(sortedV4, winnerV4);
    mergeFamily(sortedV6, winnerV6);
    if (merged.isEmpty()) return;

    const QString key = QString::fromLatin1(kGoodIpsKey);
    // The whole map is read again and only this country's member replaced, so the other countries'
    // histories survive the write.
    WireJson all = m_storage.read(key, LocalStorage::ValueType::map);
    if (!all.is_object()) all = WireJson::object();
    WireJson lists = WireJson::object();
    for (const auto& [historyKey, addresses] : std::as_const(merged.lists)) {
        WireJson list = WireJson::array();
        for (const QString& address : addresses) list.push_back(address);
        lists[historyKey.toStdString()] = std::move(list);
    }
    all[country.toStdString()] = std::move(lists);
    fireAndForget(m_storage.write(key, std::move(all)));
}

void CdnOptimizerService::sendSuccessReport(const QString& country, NetworkStack stack, const Winners& winners) {
    WireJson entries = WireJson::array();
    const auto entry = [&entries](const std::optional<CdnPingResult>& winner, const char* family, double best) {
        // A family without a winner gets no entry, so the report holds one or two.
        if (!winner) return;
        WireJson item = WireJson::object();
        item["family"] = family;
        item["provider"] = winner->candidate.providerKey;
        item["ip"] = winner->candidate.ip;
        item["latency_ms"] = winner->latencyMs;
        // Rounded to two decimals after scaling: measured 12.3456 becomes 37.0368 and is sent as
        // 37.04.
        item["speed_mbps"] = std::round(best * kReportedSpeedFactor * 100) / 100;
        entries.push_back(std::move(item));
    };
    entry(winners.v4, "v4", winners.bestV4);
    entry(winners.v6, "v6", winners.bestV6);
    if (entries.empty()) return;
    WireJson body = WireJson::object();
    body["country"] = country;
    body["event"] = "success";
    body["vpn_active"] = isVpnConnected();
    // The stack the run was started with, while markConnectFailed() asks for the current one.
    body["local_stack"] = clientStackText(stack);
    body["entries"] = std::move(entries);
    fireAndForget(postQuietly(this, std::move(body), QStringLiteral("success")));
}

QCoro::Task<> CdnOptimizerService::postCdnReport(WireJson body) {
    // Errors pass through to the awaiting caller; postQuietly() is the one that turns them into a
    // log line.
    QCoro::Task<> posting = m_api.postReport(std::move(body));
    co_await posting;
}

#include "moc_cdn_optimizer_service.cpp"
