#pragma once

#include "core/service_registry.h"
#include "core/wire_json.h"
#include "support/diagnostics_controller_interface.h"
#include "support/failure_report_interface.h"
#include "support/log_bundle.h"
#include "support/node_fetch_failure_reporter.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class DiagnosticsApi;
class LocalStorage;
struct ServerEvent;

// The client's side of remote diagnostics: the operator's core-log capture
// windows and debug-log requests from the event stream, and the automatic
// failure reports of the other services (at most one per trigger every 6 h
// after a success, every 30 min after a failure). One upload or report at a
// time; what arrives meanwhile is dropped.
class DiagnosticsController : public QObject,
                              public RegistryLifecycle,
                              public DiagnosticsControllerInterface,
                              public FailureReportInterface,
                              public NodeFetchFailureReporter {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static constexpr qsizetype kChunkBytes = 262'144;
    static constexpr char kCaptureRequestKey[] = "log_capture.last_req_id";
    static constexpr char kUploadRequestKey[] = "log_upload.last_req_id";
    static constexpr char kReportAttemptsKey[] = "log_report.last_attempt";
    static constexpr qint64 kMaxCaptureHours = 168;
    static constexpr std::chrono::hours kRequestMaxAge{24};
    static constexpr std::chrono::hours kQuietAfterSuccess{6};
    static constexpr std::chrono::minutes kQuietAfterFailure{30};
    static constexpr std::chrono::seconds kCoreRingWait{3};
    static constexpr qsizetype kReasonLimit = 200;
    static constexpr qsizetype kCoreRingLimit = 8192;
    static constexpr char kNodeFetchTrigger[] = "node_fetch_failed";

    DiagnosticsController(DiagnosticsApi& api, LocalStorage& storage, QObject* parent = nullptr);

    bool busy() const { return m_busy; }

    // The event reactions: each runs on the registered controller, not awaited.
    static void onLogCaptureSet(const ServerEvent& event);
    static void onLogUploadRequest(const ServerEvent& event);

    // The event's "req_id" unless it is missing or empty, equals the id
    // stored under the key, or the event is more than 24 h old.
    std::optional<QString> freshRequestId(const ServerEvent& event, const QString& storageKey);
    // Opens ("hours" 1 to 168) or closes (0) the core-log capture window.
    QCoro::Task<> applyLogCapture(ServerEvent event);
    // The full bundle the operator asked for; never fails.
    QCoro::Task<> uploadOnRequest(ServerEvent event);
    // Sends the bundle in chunks of 256 KiB, "sha256" with the last one; false
    // when the service answered "SEQ_MISMATCH", other failures are thrown.
    QCoro::Task<bool> uploadChunks(QString requestId, LogBundle bundle, bool report = false,
                                   std::optional<QString> reason = std::nullopt);
    QCoro::Task<WireJson> postChunk(QString path, QString content, QString requestId, int seq,
                                    std::optional<QString> sha256, int total, std::optional<QString> reason);

    // Starts runFailureReport without waiting for it.
    void reportFailure(CoreLogSource coreLogs, ReportExtras extras, QString trigger, std::optional<QString> reason,
                       std::optional<QString> kind) override;
    // One automatic failure report of the app logs (1 MiB) with the core's
    // recent lines; completes when done and never fails.
    QCoro::Task<> runFailureReport(CoreLogSource coreLogs, ReportExtras extras, QString trigger,
                                   std::optional<QString> reason = std::nullopt,
                                   std::optional<QString> kind = std::nullopt);
    // "node_fetch_failed" with the error's text and, when known, its
    // "error_kind", "status" and "detail".
    void reportNodeFetchFailure(std::exception_ptr error) override;
    QCoro::Task<> expireCoreLogCaptureWindow() override;

    // The throttle, per trigger, over "log_report.last_attempt".
    bool mayReport(const QString& trigger);
    WireJson reportAttempts();
    void recordReportAttempt(const QString& trigger, bool ok);

    // "auto-<epoch ms>-<random below 0xFFFFFF in hex>".
    static QString newReportId();

signals:
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);

    DiagnosticsApi& m_api;
    LocalStorage& m_storage;
    bool m_busy = false;
};
