#pragma once

#include "account/per_user_service.h"
#include "nodes/server_node.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// One node's download speed as the user sees it.
struct SpeedTestResult {
    // Three times the native side's "speed_bps" when that is positive (the
    // figure the service shows); −1 when unknown or failed.
    qint64 speedBps = -1;
    // The native side's error, "null response" or a caught error's text.
    std::optional<QString> error;

    // "speed_bps" truncated (−1 when missing or null), tripled when at
    // least 1; "error" when it is a non-empty text. Throws NodeTypeError when
    // a number member is not a number or "error" is not text.
    static SpeedTestResult fromMap(const QVariantMap& answer);
};

using SpeedTestResults = QHash<qint64, SpeedTestResult>;
using OptionalNodeId = std::optional<qint64>;

// Download speed tests through the native core ("speedtest.run" on
// "vesk/vpn"), one at a time; keeps the last good result per node.
class NodeSpeedTestService : public QObject, public PerUserService {
    Q_OBJECT
    Q_PROPERTY(OptionalNodeId inFlight READ inFlight NOTIFY inFlightChanged)
    Q_PROPERTY(SpeedTestResults results READ results NOTIFY resultsChanged)

public:
    static constexpr qint64 kMaxBytes = 20'971'520;
    static constexpr char kSpeedTestUrlKey[] = "app.connection.speedtest_url";

    explicit NodeSpeedTestService(QObject* parent = nullptr);

    const OptionalNodeId& inFlight() const { return m_inFlight; }
    const SpeedTestResults& results() const { return m_results; }

    // None at once without a sealed payload or while a test runs.
    QCoro::Task<std::optional<SpeedTestResult>> testNode(ServerNode node);
    // Never fails.
    QCoro::Task<SpeedTestResult> speedTest(ServerNode node, QString url);
    // The probe outbound with the "speedtest-" tag.
    static WireJson speedTestOutbound(const ServerNode& node);
    // The configuration bundle's URL when it gives one, else the deployment's.
    static QString speedTestUrl();
    // A later session: voids the running test and forgets every result.
    void reset() override;

signals:
    void inFlightChanged();
    void resultsChanged();

private:
    void setInFlight(OptionalNodeId id);

    OptionalNodeId m_inFlight;
    SpeedTestResults m_results;
    qint64 m_generation = 0;
};

// The temporary outbound of type "sealed" that carries the node's sealed
// payload unopened: "type", "tag" (prefix + own id), "node_id" (the source
// node's id for an optimised variant), "v", "e", "c", and "address_override"
// when the node has one.
WireJson probeOutbound(const ServerNode& node, const QString& tagPrefix);
