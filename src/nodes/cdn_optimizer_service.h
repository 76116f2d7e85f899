#pragma once

#include "account/per_user_service.h"
#include "connection/connection_enums.h"
#include "core/service_registry.h"
#include "core/wire_json.h"
#include "nodes/cdn_address_probe.h"
#include "nodes/cdn_optimization_result.h"
#include "nodes/cdn_optimize_progress.h"
#include "nodes/cdn_provider.h"
#include "nodes/cdn_sampling.h"
#include "nodes/server_node.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class CdnApi;
class LocalStorage;

// Country key → result, in insertion order.
using CdnResults = QList<std::pair<QString, CdnOptimizationResult>>;
using OptionalCountry = std::optional<QString>;

// The CDN optimiser. One run (optimize) searches, for one country, the
// provider addresses that answer fastest from the user's network, per IP
// family: it samples candidates from the ranges of the providers the
// country's nodes use, pings them over TCP, downloads from the fastest ones
// and keeps the best address of each family as the country's result, which
// the node list turns into optimised variants. The results are stored under
// "cdn.optimized_nodes" and checked against every fresh node list; the
// addresses that did well are remembered under "cdn.good_ips" for the next
// run. One run at a time. The results belong to the signed-in user: the
// session clear resets them (the address history measures the network and
// stays).
class CdnOptimizerService : public QObject, public RegistryLifecycle, public PerUserService {
    Q_OBJECT
    Q_PROPERTY(CdnResults results READ results NOTIFY resultsChanged)
    Q_PROPERTY(CdnOptimizeProgress progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool stopping READ stopping NOTIFY stoppingChanged)
    Q_PROPERTY(OptionalCountry currentCountry READ currentCountry NOTIFY currentCountryChanged)

public:
    static constexpr char kResultsKey[] = "cdn.optimized_nodes";
    static constexpr char kGoodIpsKey[] = "cdn.good_ips";
    static constexpr std::chrono::hours kProvidersLifetime{1};
    // Addresses per tested family: when both are tested, and when one is.
    static constexpr int kBudgetBothFamilies = 150;
    static constexpr int kBudgetOneFamily = 300;
    // Fastest answers per family that reach the speed phase.
    static constexpr int kKeptBothFamilies = 5;
    static constexpr int kKeptOneFamily = 10;
    // A family is done once its best reported speed reaches this.
    static constexpr double kEnoughMbps = 100;
    // Every speed that leaves the speed phase is this many times the measured one.
    static constexpr int kReportedSpeedFactor = 3;
    static constexpr int kHistoryLength = 8;
    static constexpr int kHistoryAnswers = 10;

    CdnOptimizerService(CdnApi& api, LocalStorage& storage,
                        CdnAddressProbe::Settings probeSettings = CdnAddressProbe::Settings::fromDeployment(),
                        QObject* parent = nullptr);

    const CdnResults& results() const { return m_results; }
    std::optional<CdnOptimizationResult> resultFor(const QString& key) const;
    // Replaces the key's result in place, or appends it.
    void setResult(const QString& key, CdnOptimizationResult result);
    void removeResult(const QString& key);
    const CdnOptimizeProgress& progress() const { return m_progress; }
    bool running() const { return m_running; }
    bool stopping() const { return m_stopping; }
    const OptionalCountry& currentCountry() const { return m_currentCountry; }
    // The cached providers of "/api/v1/app/cdn/ip-ranges".
    const QList<CdnProvider>& providers() const { return m_providers; }

    // One optimisation of `country` over its nodes of the service (no
    // variants) for the local stack; never fails. A call while a run is
    // under way returns at once.
    QCoro::Task<> optimize(QString country, QList<ServerNode> nodes, NetworkStack stack);
    // Asks the running run to stop: the ping step ends after its group, a
    // running download at once with its speed so far; winners found by then
    // still count.
    void requestStop();

    void onInit() override;
    // The session's end: a new generation (a run under way is asked to stop
    // and stores nothing), no results, the initial progress. The session
    // clear removes "cdn.optimized_nodes" itself.
    void reset() override;
    quint64 generation() const { return m_generation; }
    // Fills the results from the store; an unreadable entry is skipped.
    void loadResults();
    void persistResults();
    // Drops every family whose source node is not in `nodes` with the same
    // provider, and every result left without a family; persists on a change.
    void validateResults(const QList<ServerNode>& nodes);

    // The country's lists of "cdn.good_ips".
    CdnGoodIps loadGoodIps(const QString& country) const;
    // Puts each family's winner and its 10 fastest answers before the stored
    // addresses of their history keys, keeping 8 per key.
    void saveGoodIps(const QString& country, const QList<CdnPingResult>& sortedV4, const QList<CdnPingResult>& sortedV6,
                     const std::optional<CdnPingResult>& winnerV4, const std::optional<CdnPingResult>& winnerV6);
    // Removes `address` (IPv6 compared in canonical form) from every list of
    // "cdn.good_ips", dropping lists and countries that become empty.
    // Throws NodeTypeError when a kept list holds something other than text.
    void forgetGoodIp(const QString& address);
    // POSTs a report to "/api/v1/app/cdn/report"; fails with the API error.
    QCoro::Task<> postCdnReport(WireJson body);
    // A connect through an optimised variant failed: the address leaves the
    // history, the country's result loses that family (the country goes
    // when none is left), and the failure is reported to the service at
    // most once per address per 10 minutes (only with an address and a
    // provider; the report's errors are ignored).
    void markConnectFailed(const QString& country, const std::optional<QString>& address, bool ipv6,
                           const std::optional<QString>& provider);

signals:
    void resultsChanged();
    void progressChanged(const CdnOptimizeProgress& progress);
    void runningChanged(bool running);
    void stoppingChanged(bool stopping);
    void currentCountryChanged(const OptionalCountry& country);

private:
    struct Winners;

    QCoro::Task<> runOptimize(QString country, QList<ServerNode> nodes, NetworkStack stack);
    QCoro::Task<QList<CdnProvider>> loadProviders();
    QCoro::Task<Winners> speedPhase(QList<CdnPingResult> tested, QList<CdnProvider> providers, bool haveV4,
                                    bool haveV6);
    void sendSuccessReport(const QString& country, NetworkStack stack, const Winners& winners);
    void setProgress(CdnOptimizeProgress progress);
    void setRunning(bool running);
    void setStopping(bool stopping);
    void setCurrentCountry(OptionalCountry country);

    CdnApi& m_api;
    LocalStorage& m_storage;
    CdnAddressProbe m_probe;
    CdnResults m_results;
    quint64 m_generation = 0;
    CdnOptimizeProgress m_progress;
    bool m_running = false;
    bool m_stopping = false;
    OptionalCountry m_currentCountry;
    QList<CdnProvider> m_providers;
    // Monotonic.
    std::optional<std::chrono::milliseconds> m_providersFetchedAt;
    bool m_stopRequested = false;
    // Address → monotonic time of its last connect-failure report.
    QHash<QString, std::chrono::milliseconds> m_failureReportedAt;
    // Ends the running download at once; empty while none runs.
    std::function<void()> m_cancelSpeedTest;
};
