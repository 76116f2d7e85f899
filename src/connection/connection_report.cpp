// The connection report to the service and the automatic failure reports
// of VpnConnectionController.
#include "api/device_api.h"
#include "api/device_identity_service.h"
#include "connection/apple_vpn_bridge.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/service_registry.h"
#include "core/wire_json.h"
#include "nodes/server_list_controller.h"

#include <QPointer>
#include <QStringList>

namespace {

constexpr char kCrashMarker[] = "(core crashed in previous session)";

}  // namespace

// Takes the last marker in the log, so the newest crash wins, and returns the first non-blank line
// after it. With "(core crashed in previous session)", a blank line and "  panic: x " the result
// is "panic: x"; with nothing after the marker it stays "core crashed". The cut to kReasonLength
// applies to every result, so the same crash gives the same key in m_reportedCoreCrashes.
std::optional<QString> extractCoreCrash(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const qsizetype at = text->lastIndexOf(QLatin1String(kCrashMarker));
    if (at < 0) return std::nullopt;
    const QString after = text->mid(at + qsizetype(sizeof(kCrashMarker) - 1));
    QString line = QStringLiteral("core crashed");
    for (const QString& candidate : after.split(u'\n')) {
        const QString trimmed = candidate.trimmed();
        if (!trimmed.isEmpty()) {
            line = trimmed;
            break;
        }
    }
    return line.left(VpnConnectionController::kReasonLength);
}

void VpnConnectionController::sendConnectionReport(const QString& result, std::optional<QString> detail) {
    if (!ServiceRegistry::instance().isRegistered<DeviceIdentityService>()) return;
    // A success without a selected node is dropped, while other results still go out, just without
    // a server_id.
    if (result == u"connected" && !selectedNode()) return;
    if (detail) *detail = detail->left(kReasonLength);
    fireAndForget(sendReport(result, std::move(detail)));
}

QCoro::Task<> VpnConnectionController::sendReport(QString result, std::optional<QString> detail) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    auto* identities = registry.find<DeviceIdentityService>();
    auto* deviceApi = registry.find<DeviceApi>();
    if (!identities || !deviceApi || !identities->identity()) co_return;

    // The body is complete before the first suspension, so nothing after the co_await touches the
    // controller, which may be gone by then.
    WireJson body = WireJson::object();
    if (const std::optional<ServerNode> node = selectedNode()) body["server_id"] = node->id;
    body["server_type"] = "v2node";
    body["result"] = result.toStdString();
    body["routing"] = m_routingMode == RoutingMode::proxy ? "proxy" : "smart";
    body["tunnel"] = tunnelModeText().toStdString();
    body["region"] = m_settings.currentRegion() == CoreRegion::cn ? "cn" : "global";
    if (m_stackChoice) body["stack"] = coreStackText(m_stackChoice->stack).toStdString();
    if (detail) body["reason"] = detail->toStdString();

    try {
        QCoro::Task<> reporting = deviceApi->reportConnectResult(*identities->identity(), std::move(body));
        co_await reporting;
    } catch (...) {
        // A failed report is only logged, so it cannot disturb the connection it describes.
        AppLog::debug("connection report failed: " + exceptionText(std::current_exception()));
    }
}

ReportExtras VpnConnectionController::failureExtras(std::optional<std::chrono::milliseconds> elapsed,
                                                    const ReportExtras& extra) const {
    ReportExtras extras;
    std::optional<qint64> elapsedMs;
    if (elapsed) {
        // A duration given by the caller wins over the running attempt's start time. With neither,
        // elapsed_ms is left out rather than sent as zero.
        elapsedMs = elapsed->count();
    } else if (m_attemptStartedAt) {
        // Timestamps are in microseconds: a start 2,500,000 before now becomes 2500 ms.
        elapsedMs = (nowUs() - *m_attemptStartedAt) / 1000;
    }
    if (elapsedMs) extras.append({QStringLiteral("elapsed_ms"), QString::number(*elapsedMs)});
    extras.append({QStringLiteral("tunnel"), tunnelModeText()});
    if (const std::optional<ServerNode> node = selectedNode())
        extras.append({QStringLiteral("server_id"), QString::number(node->id)});
    extras += extra;
    return extras;
}

// Hands out a callable that may run long after this call, so it holds a QPointer and yields no
// logs once the controller is destroyed.
FailureReportInterface::CoreLogSource VpnConnectionController::coreLogSource() {
    QPointer<VpnConnectionController> self(this);
    return [self]() -> QCoro::Task<std::optional<QString>> {
        // The inner lambda captures nothing, so its coroutine does not depend on the temporary
        // closure.
        if (!self) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        return self->fetchCoreLogs();
    };
}

QCoro::Task<std::optional<QString>> VpnConnectionController::fetchCoreLogs() {
    QPointer<VpnConnectionController> self(this);
    QCoro::Task<std::optional<QString>> reading = bridge().recentCoreLogs();
    std::optional<QString> logs = co_await reading;
    if (!self) co_return logs;
    // Reading logs for a report also records the crash they contain, which keeps checkCoreCrash
    // from reporting that crash again.
    if (const std::optional<QString> crash = extractCoreCrash(logs)) self->m_reportedCoreCrashes.insert(*crash);
    co_return logs;
}

void VpnConnectionController::logConnectResult(const QString& result, std::optional<std::chrono::milliseconds> elapsed,
                                               ReportExtras extra, std::optional<QString> detail,
                                               std::optional<QString> kind) {
    // This call gets its own copy of detail, so the cut to kReasonLength made there does not
    // shorten the text passed to the reporter below.
    sendConnectionReport(result, detail);
    auto* reporter = ServiceRegistry::instance().find<FailureReportInterface>();
    if (!reporter) return;
    // An empty detail counts as none for the failure reporter, although the connection report
    // above has already received it as an empty reason.
    if (detail && detail->isEmpty()) detail.reset();
    reporter->reportFailure(coreLogSource(), failureExtras(elapsed, extra), result, std::move(detail),
                            std::move(kind));
}

QCoro::Task<> VpnConnectionController::checkCoreCrash() {
    QPointer<VpnConnectionController> self(this);
    if (!ServiceRegistry::instance().isRegistered<FailureReportInterface>()) co_return;
    QCoro::Task<std::optional<QString>> reading = bridge().recentCoreLogs();
    const std::optional<QString> logs = co_await reading;
    if (!self) co_return;
    const std::optional<QString> crash = extractCoreCrash(logs);
    // The crash is not recorded here; that happens in fetchCoreLogs when the log source passed
    // below is run.
    if (!crash || m_reportedCoreCrashes.contains(*crash)) co_return;
    // The reporter is looked up again because the registry may have changed while the logs were
    // being read.
    auto* reporter = ServiceRegistry::instance().find<FailureReportInterface>();
    if (!reporter) co_return;
    reporter->reportFailure(coreLogSource(), {{QStringLiteral("tunnel"), tunnelModeText()}},
                            QStringLiteral("core_crash"), *crash, std::nullopt);
}
