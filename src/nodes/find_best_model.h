#pragma once

#include "nodes/node_enums.h"
#include "nodes/server_list_controller.h"
#include "nodes/server_node.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <optional>

class NodeProbeService;
class NodeSpeedTestService;

// The state and the runs of the find-best sheet: pick a country, some of its
// nodes and a measure, measure them (a latency pass on eight workers, or a
// speed pass node by node) and offer the winner. The steps only go forward.
// Runs start only while the VPN is disconnected or in error, and at most
// once per 60 s (latency) or 300 s (speed) in the whole application run,
// however often the sheet is opened. The sheet owns the model; a model that
// is gone counts as a sheet no longer shown, so its passes stop at their
// next check and publish nothing.
class FindBestModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(FindBestPhase phase READ phase NOTIFY changed)
    Q_PROPERTY(FindBestMode mode READ mode NOTIFY changed)

public:
    static constexpr std::chrono::seconds kLatencyCooldown{60};
    static constexpr std::chrono::seconds kSpeedCooldown{300};
    static constexpr int kLatencyConcurrency = 8;
    // The speed test's limit, counted per node of a speed run.
    static constexpr int kMegabytesPerNode = 20;

    FindBestModel(ServerListController& serverList, NodeProbeService& probe, NodeSpeedTestService& speedTests,
                  QObject* parent = nullptr);

    ServerListController& serverList() const { return m_serverList; }
    NodeSpeedTestService& speedTests() const { return m_speedTests; }
    FindBestPhase phase() const { return m_phase; }
    FindBestMode mode() const { return m_mode; }
    // The chosen country's nodes with a sealed payload, in group order.
    const QList<ServerNode>& countryNodes() const { return m_countryNodes; }
    const QSet<qint64>& selectedIds() const { return m_selectedIds; }
    int done() const { return m_done; }
    int total() const { return m_total; }
    const std::optional<ServerNode>& winner() const { return m_winner; }
    std::optional<int> winnerLatency() const { return m_winnerLatency; }
    std::optional<double> winnerMbps() const { return m_winnerMbps; }
    bool stopping() const { return m_stopping; }

    // The country groups, sorted by latency inside each.
    NodeGroups groups() const;
    // The group's nodes with a sealed payload, all of them chosen; then the node step.
    void pickCountry(const QString& country);
    void toggleNode(qint64 id);
    bool allSelected() const { return m_selectedIds.size() == m_countryNodes.size(); }
    // "Clear all" when all are chosen, else "select all".
    void toggleAll();
    // On to the mode step, once some node is chosen.
    void continueToMode();
    void setMode(FindBestMode mode);
    // The chosen nodes in countryNodes order.
    QList<ServerNode> selectedNodes() const;
    // The start button: refused (with a toast, nothing recorded) while the
    // VPN is busy and while the mode's cooldown runs; otherwise notes the
    // run's start, measures and ends on the result step, or asks to close
    // when it was cancelled.
    QCoro::Task<> run();
    void cancel();
    // Selects the winner (dropping a deferred forced switch), asks to close
    // and shows the home tab. Nothing reconnects: runs start only while the
    // VPN is down.
    void switchToWinner();

    // Forgets when the last runs started.
    static void resetCooldownsForTesting();

signals:
    void changed();
    // The sheet should close (a cancelled run ended, the winner was taken).
    void closeRequested();

private:
    static QCoro::Task<> runLatencyPass(QPointer<FindBestModel> self, QList<ServerNode> nodes);
    static QCoro::Task<> runSpeedPass(QPointer<FindBestModel> self, QList<ServerNode> nodes);
    void setPhase(FindBestPhase phase);

    ServerListController& m_serverList;
    NodeProbeService& m_probe;
    NodeSpeedTestService& m_speedTests;
    FindBestPhase m_phase = FindBestPhase::pickCountry;
    FindBestMode m_mode = FindBestMode::latency;
    QList<ServerNode> m_countryNodes;
    QSet<qint64> m_selectedIds;
    int m_done = 0;
    int m_total = 0;
    std::optional<ServerNode> m_winner;
    std::optional<int> m_winnerLatency;
    std::optional<double> m_winnerMbps;
    bool m_cancelRequested = false;
    bool m_stopping = false;
};
