#pragma once

#include "core/service_registry.h"
#include "nodes/cdn_optimization_result.h"
#include "nodes/server_node.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

class LocalStorage;

// Country key → result, in insertion order.
using CdnResults = QList<std::pair<QString, CdnOptimizationResult>>;

// The CDN optimiser's results across runs: loaded at start, checked against
// every fresh node list, persisted under "cdn.optimized_nodes"; and the
// history of good addresses under "cdn.good_ips", from which a failed
// address is forgotten.
class CdnOptimizerService : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(CdnResults results READ results NOTIFY resultsChanged)

public:
    static constexpr char kResultsKey[] = "cdn.optimized_nodes";
    static constexpr char kGoodIpsKey[] = "cdn.good_ips";

    explicit CdnOptimizerService(LocalStorage& storage, QObject* parent = nullptr);

    const CdnResults& results() const { return m_results; }
    std::optional<CdnOptimizationResult> result(const QString& key) const;
    // Replaces the key's result in place, or appends it.
    void setResult(const QString& key, CdnOptimizationResult result);
    void removeResult(const QString& key);

    void onInit() override;
    // Fills the results from the store; an unreadable entry is skipped.
    void loadResults();
    void persistResults();
    // Drops every family whose source node is not in `nodes` with the same
    // provider, and every result left without a family; persists on a change.
    void validateResults(const QList<ServerNode>& nodes);
    // Removes `address` (IPv6 compared in canonical form) from every list of
    // "cdn.good_ips", dropping lists and countries that become empty.
    // Throws NodeTypeError when a kept list holds something other than text.
    void forgetGoodIp(const QString& address);

signals:
    void resultsChanged();

private:
    LocalStorage& m_storage;
    CdnResults m_results;
};
