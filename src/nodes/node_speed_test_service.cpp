/*
 * Measures a node's download speed through the native core and keeps the last good result per node
 * id. testNode() admits one test at a time, marks the node as in flight and awaits speedTest(),
 * which turns every failure into a result with speed -1 and does not throw it on. A generation
 * counter shared with reset() decides whether a finished test may still change the stored results.
 * probeOutbound() also serves the latency probes, which pass their own tag prefix.
 */
#include "nodes/node_speed_test_service.h"

#include "api/endpoint_overrides.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/neighbour_services.h"
#include "core/saturating_math.h"
#include "nodes/node_errors.h"
#include "platform/method_channel.h"
#include "platform/native_call.h"
#include "platform/native_host.h"

#include <QPointer>

#include <cmath>
#include <stdexcept>

namespace {

// A member that must be a number when present and not null.
std::optional<double> numberMember(const QVariantMap& answer, const char* key) {
    const QVariant value = answer.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (!isNumberAnswer(value)) throw NodeTypeError(std::string(key) + " is not a number");
    return value.toDouble();
}

// The fallback stands in both when the node has no sealed payload and when the payload lacks the
// member or holds null there.
WireJson sealedMember(const ServerNode& node, const char* key, WireJson fallback) {
    if (!node.sealed) return fallback;
    const WireJson& value = jsonMember(*node.sealed, key);
    return value.is_null() ? fallback : value;
}

}  // namespace

WireJson probeOutbound(const ServerNode& node, const QString& tagPrefix) {
    WireJson outbound = WireJson::object();
    outbound["type"] = "sealed";
    outbound["tag"] = tagPrefix + QString::number(node.id);
    // A negative id with a source id is sent under the source id: id -7 with source 42 gives
    // node_id 42, while the tag still ends in -7. Without a source id the negative id itself is
    // sent.
    outbound["node_id"] = node.id < 0 && node.sourceNodeId ? *node.sourceNodeId : node.id;
    outbound["v"] = sealedMember(node, "v", 1);
    outbound["e"] = sealedMember(node, "e", "");
    outbound["c"] = sealedMember(node, "c", "");
    if (node.addressOverride) outbound["address_override"] = *node.addressOverride;
    return outbound;
}

SpeedTestResult SpeedTestResult::fromMap(const QVariantMap& answer) {
    const std::optional<double> speed = numberMember(answer, "speed_bps");
    // These two are only checked for their type: a value that is no number fails the whole answer,
    // a good one is dropped.
    numberMember(answer, "downloaded_bytes");
    numberMember(answer, "duration_ms");
    SpeedTestResult result;
    // A missing or non-finite speed becomes -1, the same figure that a failed test carries.
    const qint64 measured = speed && std::isfinite(*speed) ? saturatedFromReal(*speed) : -1;
    // A measured 1000 is stored as 3000, saturating at the top of the range; zero and negative
    // figures pass unchanged.
    result.speedBps = measured >= 1 ? saturatingMul(3, measured) : measured;
    const QVariant error = answer.value(QStringLiteral("error"));
    if (error.isValid() && !error.isNull()) {
        if (error.metaType().id() != QMetaType::QString) throw NodeTypeError("error is not text");
        if (!error.toString().isEmpty()) result.error = error.toString();
    }
    return result;
}

NodeSpeedTestService::NodeSpeedTestService(QObject* parent) : QObject(parent) {}

WireJson NodeSpeedTestService::speedTestOutbound(const ServerNode& node) {
    return probeOutbound(node, QStringLiteral("speedtest-"));
}

QString NodeSpeedTestService::speedTestUrl() {
    // A non-empty text in the configuration bundle wins; otherwise the deployment's own URL is
    // used.
    if (NeighbourServices::hasConfigBundle()) {
        const WireJson configured = NeighbourServices::configItem(QString::fromLatin1(kSpeedTestUrlKey));
        if (configured.is_string() && !configured.get_ref<const std::string&>().empty())
            return configured.get<QString>();
    }
    return EndpointOverrides::current().speedTestUrl;
}

void NodeSpeedTestService::setInFlight(OptionalNodeId id) {
    if (m_inFlight == id) return;
    m_inFlight = id;
    emit inFlightChanged();
}

QCoro::Task<std::optional<SpeedTestResult>> NodeSpeedTestService::testNode(ServerNode node) {
    // None means that no test was run, either for want of a sealed payload or because another test
    // is in flight.
    if (!hasSealedPayload(node) || m_inFlight) co_return std::nullopt;
    QPointer<NodeSpeedTestService> self(this);
    const qint64 generation = m_generation;
    setInFlight(node.id);
    QCoro::Task<SpeedTestResult> testing = speedTest(node, speedTestUrl());
    SpeedTestResult result = co_await testing;
    // If reset() ran during the wait, the numbers differ. The result still goes to the caller, but
    // it is not stored, and the in-flight mark is left alone because it may belong to a newer
    // test.
    if (self && m_generation == generation) {
        // A failed test never replaces an earlier good result.
        if (result.speedBps > 0) {
            m_results.insert(node.id, result);
            emit resultsChanged();
        }
        setInFlight(std::nullopt);
    }
    co_return std::optional<SpeedTestResult>(result);
}

QCoro::Task<SpeedTestResult> NodeSpeedTestService::speedTest(ServerNode node, QString url) {
    QString failure;
    try {
        NativeHost* host = NativeHost::instance();
        if (!host) throw std::runtime_error("no native host");
        QVariantMap args{{QStringLiteral("outboundJson"), toWireText(speedTestOutbound(node))},
                         {QStringLiteral("url"), url},
                         {QStringLiteral("maxBytes"), kMaxBytes}};
        QCoro::Task<QVariant> call =
            host->methodChannel(QString::fromLatin1(NativeHost::kVpnChannel)).invoke(QStringLiteral("speedtest.run"), args);
        const QVariant answer = co_await call;
        if (!answer.isValid() || answer.isNull()) co_return SpeedTestResult{-1, QStringLiteral("null response")};
        if (answer.metaType().id() != QMetaType::QVariantMap) throw NodeTypeError("the answer is not a map");
        co_return SpeedTestResult::fromMap(answer.toMap());
    } catch (...) {
        failure = exceptionText(std::current_exception());
        AppLog::warn("speedtest failed: " + failure, std::current_exception());
    }
    co_return SpeedTestResult{-1, failure.isEmpty() ? std::nullopt : std::optional<QString>(failure)};
}

void NodeSpeedTestService::reset() {
    // Raised first, so that a test still running finds itself outdated when it ends and cannot
    // refill the cleared results.
    ++m_generation;
    if (!m_results.isEmpty()) {
        m_results.clear();
        emit resultsChanged();
    }
    setInFlight(std::nullopt);
}

#include "moc_node_speed_test_service.cpp"
