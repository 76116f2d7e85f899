/*
 * Reacts to two kinds of server event and sends automatic failure reports, as coroutines on one
 * controller. An event first passes freshRequestId, then either sets the capture deadline in
 * storage or has a log bundle collected and uploaded in chunks. Failure reports use the same chunk
 * path, behind a per-trigger throttle kept as JSON in storage. Uploads and reports share m_busy,
 * which is set before the first suspension. Both check a QPointer after waiting, before they touch
 * members again.
 */
#include "support/diagnostics_controller.h"

#include "api/api_errors.h"
#include "api/api_exception.h"
#include "api/session_service_interface.h"
#include "api/transport_error.h"
#include "connection/apple_vpn_bridge.h"
#include "connection/vpn_connection_controller.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/enum_text.h"
#include "core/local_storage.h"
#include "core/log_redaction.h"
#include "core/saturating_math.h"
#include "platform/device_info.h"
#include "platform/error_reporter.h"
#include "referral/server_event.h"
#include "support/describe_app_build.h"
#include "support/diagnostics_api.h"
#include "support/log_files.h"
#include "support/log_scrubber.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSysInfo>

using namespace std::chrono_literals;

namespace {
QString line(const QString& key, const QString& value) {
    return key + QStringLiteral(": ") + value + u'\n';
}

// "platform: macos <the system's own version text>".
QString platformLine() {
    QString version;
    try {
        version = DeviceFactsReader::instance().device().osRelease;
    } catch (const std::exception&) {
        // An unreadable device fact does not cost the bundle its platform line; Qt's own product
        // name stands in.
        version = QSysInfo::prettyProductName();
    }
    return line(QStringLiteral("platform"), QStringLiteral("macos ") + version);
}

// Local time, ISO 8601 with milliseconds and no zone.
QString localTimeText() {
    return Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

qint64 secondsOf(std::chrono::seconds span) {
    return span.count();
}

QString errorText(const std::exception_ptr& error) {
    return exceptionText(error);
}
}  // namespace

DiagnosticsController::DiagnosticsController(DiagnosticsApi& api, LocalStorage& storage, QObject* parent)
    : QObject(parent), m_api(api), m_storage(storage) {}

void DiagnosticsController::setBusy(bool busy) {
    // Setting the value it already has emits nothing, so busyChanged marks real changes only.
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged(busy);
}

void DiagnosticsController::onLogCaptureSet(const ServerEvent& event) {
    // Looked up when the event arrives, so an event that finds no registered controller is
    // dropped.
    if (auto* controller = ServiceRegistry::instance().find<DiagnosticsController>())
        fireAndForget(controller->applyLogCapture(event));
}

void DiagnosticsController::onLogUploadRequest(const ServerEvent& event) {
    if (auto* controller = ServiceRegistry::instance().find<DiagnosticsController>())
        fireAndForget(controller->uploadOnRequest(event));
}

// An event without a positive ts skips the age test. With now = 200000 and ts = 100000 the age is
// 100000 s, above the 86400 allowed, so it is stale; an age of exactly 86400 passes. This only
// reads the storage: the caller records the id, at a different moment for each kind of event.
std::optional<QString> DiagnosticsController::freshRequestId(const ServerEvent& event, const QString& storageKey) {
    // Only an old event is stale; one stamped in the future passes.
    if (event.ts > 0 && saturatingSub(Clock::instance().epochSeconds(), event.ts) > secondsOf(kRequestMaxAge))
        return std::nullopt;
    const WireJson& id = jsonMember(event.payload, "req_id");
    if (!id.is_string()) return std::nullopt;
    const QString requestId = id.get<QString>();
    // One id is remembered per key, so a repeat is recognised only while no other request has been
    // recorded since.
    if (requestId.isEmpty() || requestId == m_storage.getString(storageKey)) return std::nullopt;
    return requestId;
}

QCoro::Task<> DiagnosticsController::applyLogCapture(ServerEvent event) {
    const std::optional<QString> id = freshRequestId(event, QString::fromLatin1(kCaptureRequestKey));
    if (!id) co_return;
    const std::optional<qint64> hours = jsonIntOrNull(event.payload, "hours");
    // Hours out of range leave before the id is written, so the same id is still accepted later
    // with a valid value.
    if (!hours || *hours < 0 || *hours > kMaxCaptureHours) co_return;
    const QString untilKey = QString::fromLatin1(LogFiles::kCaptureUntilKey);
    // The store logs a failed write itself; the values are in memory at once.
    fireAndForget(m_storage.write(QString::fromLatin1(kCaptureRequestKey), *id));
    if (*hours > 0) {
        // The deadline is in epoch seconds: 3 hours asked for at 1000 give 1000 + 10800 = 11800.
        const qint64 until = saturatingAdd(Clock::instance().epochSeconds(), saturatingMul(*hours, 3600));
        fireAndForget(m_storage.write(untilKey, until));
        AppLog::info("core log capture enabled for " + QString::number(*hours) + "h (until " + QString::number(until) +
                     ")");
    } else {
        // Closing the window overwrites the deadline with 0 and keeps the key.
        fireAndForget(m_storage.write(untilKey, 0));
        AppLog::info(QStringLiteral("core log capture disabled by admin"));
    }
    co_return;
}

QCoro::Task<> DiagnosticsController::uploadOnRequest(ServerEvent event) {
    // Dropped before the id is read or stored, so the same request can still be served when it is
    // sent again.
    if (m_busy) co_return;
    const std::optional<QString> id = freshRequestId(event, QString::fromLatin1(kUploadRequestKey));
    if (!id) co_return;
    // The controller can be destroyed while this coroutine is suspended. The pointer is null from
    // then on, and the checks after the waits leave before a member is used.
    QPointer<DiagnosticsController> self(this);
    // Nothing suspends between the m_busy test and this line, so a second request cannot slip in
    // between.
    setBusy(true);
    const QString header = line(QStringLiteral("trigger"), QStringLiteral("remote_request")) +
                           line(QStringLiteral("app"), describeAppBuild()) + platformLine() +
                           line(QStringLiteral("ts"), localTimeText()) + line(QStringLiteral("req_id"), *id);
    try {
        QCoro::Task<LogBundle> collecting =
            LogFiles::collect(header, false, std::nullopt, LogScrubber::forCurrentSession());
        const LogBundle bundle = co_await collecting;
        if (!self) co_return;
        QCoro::Task<bool> uploading = uploadChunks(*id, bundle);
        bool ok = co_await uploading;
        if (!self) co_return;
        if (!ok) {
            // False means the service lost step with the sequence, so the whole bundle goes out
            // once more from chunk 0 under the same id. After a second mismatch no id is stored
            // and no file is deleted.
            QCoro::Task<bool> again = uploadChunks(*id, bundle);
            ok = co_await again;
            if (!self) co_return;
        }
        if (ok) {
            // Stored only after a full upload, so a failed one does not make the request look
            // served. It comes before the deletion, so an error while deleting does not bring the
            // upload back.
            fireAndForget(m_storage.write(QString::fromLatin1(kUploadRequestKey), *id));
            QCoro::Task<> deleting = LogFiles::deleteUploaded(bundle.paths);
            co_await deleting;
            AppLog::info("log upload done (" + QString::number(bundle.gz.size()) + " bytes gz)");
        }
    } catch (...) {
        // Errors from collecting, uploading and deleting all end here as a log line, and control
        // goes on to clear the busy flag.
        AppLog::warn("log upload failed: " + errorText(std::current_exception()));
    }
    if (self) self->setBusy(false);
}

QCoro::Task<bool> DiagnosticsController::uploadChunks(QString requestId, LogBundle bundle, bool report,
                                                      std::optional<QString> reason) {
    const qsizetype length = bundle.gz.size();
    // Rounds up: 600000 bytes give (600000 + 262143) / 262144 = 3 chunks. An empty bundle still
    // counts as 1, so one request carrying the digest is sent.
    const int total = int(std::max<qsizetype>(1, (length + kChunkBytes - 1) / kChunkBytes));
    // Taken over the whole compressed bundle before it is cut and Base64-encoded, not over a
    // single chunk.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bundle.gz, QCryptographicHash::Sha256).toHex());
    const QString path = QString::fromLatin1(report ? DiagnosticsApi::kReportPath : DiagnosticsApi::kUploadPath);
    // Strictly in order: a chunk is posted only after the one before it was answered.
    for (int seq = 0; seq < total; ++seq) {
        // mid() stops at the end of the data, so the last of 3 chunks of 600000 bytes starts at
        // 524288 and holds 75712.
        const QByteArray chunk = bundle.gz.mid(qsizetype(seq) * kChunkBytes, kChunkBytes);
        const bool last = seq == total - 1;
        try {
            // A reason is passed on for reports only, even if a caller gives one for a requested
            // upload.
            QCoro::Task<WireJson> posting =
                postChunk(path, QString::fromLatin1(chunk.toBase64()), requestId, seq,
                          last ? std::optional<QString>(digest) : std::nullopt, total, report ? reason : std::nullopt);
            co_await posting;
        } catch (...) {
            // The one failure returned as a value, because the callers can restart after it; the
            // rest reach their catch blocks.
            if (isSeqMismatch(std::current_exception())) co_return false;
            throw;
        }
    }
    co_return true;
}

QCoro::Task<WireJson> DiagnosticsController::postChunk(QString path, QString content, QString requestId, int seq,
                                                       std::optional<QString> sha256, int total,
                                                       std::optional<QString> reason) {
    WireJson body = WireJson::object();
    body["req_id"] = requestId;
    body["seq"] = seq;
    body["total"] = total;
    body["content"] = content;
    // An absent value leaves its key out of the body instead of sending null.
    if (sha256) body["sha256"] = *sha256;
    if (reason) body["reason"] = *reason;
    QCoro::Task<WireJson> posting = m_api.postChunk(std::move(path), std::move(body));
    WireJson answer = co_await posting;
    co_return answer;
}

void DiagnosticsController::reportFailure(CoreLogSource coreLogs, ReportExtras extras, QString trigger,
                                          std::optional<QString> reason, std::optional<QString> kind) {
    // The coroutine takes its arguments by value, so nothing of the caller's has to outlive this
    // call.
    fireAndForget(runFailureReport(std::move(coreLogs), std::move(extras), std::move(trigger), std::move(reason),
                                   std::move(kind)));
}

QCoro::Task<> DiagnosticsController::runFailureReport(CoreLogSource coreLogs, ReportExtras extras, QString trigger,
                                                      std::optional<QString> reason, std::optional<QString> kind) {
    if (m_busy) co_return;
    const auto* session = ServiceRegistry::instance().find<SessionServiceInterface>();
    // Only a session known to be signed out stops the report; with no session service registered
    // it goes ahead.
    if (session && !session->isSignedIn()) {
        AppLog::info("failure log skipped (not logged in): " + trigger);
        co_return;
    }
    // Asked before the busy flag is set, so a throttled trigger returns with nothing to undo.
    if (!mayReport(trigger)) co_return;
    if (reason && reason->size() > kReasonLimit) reason = reason->left(kReasonLimit);

    QPointer<DiagnosticsController> self(this);
    setBusy(true);
    const QString id = newReportId();
    QString header = line(QStringLiteral("trigger"), trigger) + line(QStringLiteral("kind"), kind.value_or("-")) +
                     line(QStringLiteral("reason"), reason.value_or("-")) +
                     line(QStringLiteral("app"), describeAppBuild()) + platformLine() +
                     line(QStringLiteral("ts"), localTimeText()) + line(QStringLiteral("req_id"), id);
    for (const auto& [key, value] : std::as_const(extras)) header += line(key, value);

    std::optional<QString> ring;
    // The core's lines are optional: with an empty source, or one that throws, the report goes out
    // without them.
    if (coreLogs) {
        try {
            QCoro::Task<std::optional<QString>> reading = withTimeout(coreLogs(), kCoreRingWait);
            ring = co_await reading;
        } catch (...) {
            ring.reset();
        }
        if (!self) co_return;
        // Keeps the last 8192 characters, so the oldest text is cut, possibly in the middle of a
        // line.
        if (ring && ring->size() > kCoreRingLimit) *ring = ring->right(kCoreRingLimit);
    }

    // Becomes true after a full upload or a rate-limit answer, and decides which quiet period the
    // attempt recorded below will start.
    bool ok = false;
    try {
        QCoro::Task<LogBundle> collecting = LogFiles::collect(header, true, ring, LogScrubber::forCurrentSession());
        const LogBundle bundle = co_await collecting;
        if (!self) co_return;
        // The body's reason field carries the trigger; the shortened reason text travels only in
        // the header given to collect().
        QCoro::Task<bool> uploading = uploadChunks(id, bundle, true, trigger);
        ok = co_await uploading;
        if (!self) co_return;
        if (!ok) {
            // One restart after a sequence mismatch, as in uploadOnRequest; a second mismatch
            // leaves ok false and so starts the shorter quiet period.
            QCoro::Task<bool> again = uploadChunks(id, bundle, true, trigger);
            ok = co_await again;
            if (!self) co_return;
        }
        if (ok) {
            AppLog::info("failure log reported (" + QString::number(bundle.gz.size()) + " bytes gz)");
            ErrorReporter& reporter = ErrorReporter::instance();
            reporter.setTag(QStringLiteral("last_log_req_id"), id);
            reporter.setTag(QStringLiteral("last_log_trigger"), trigger);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A rate-limited report counts as sent: the trigger waits its 6 h.
        if (apiErrorCode(error) == u"RATE_LIMITED")
            ok = true;
        else
            AppLog::warn("failure log report failed: " + errorText(error));
    }
    if (!self) co_return;
    // Failed attempts are recorded too, since they also start a quiet period. This comes before
    // the busy flag is cleared, so a report started by a busyChanged listener already meets the
    // new entry.
    recordReportAttempt(trigger, ok);
    setBusy(false);
}

void DiagnosticsController::reportNodeFetchFailure(std::exception_ptr error) {
    ReportExtras extras;
    const ApiException* api = nullptr;
    try {
        // Rethrowing is how the type of the held exception is found. A null pointer throws nothing
        // and leaves the extras empty, as does an exception of another type.
        if (error) std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        extras.append({QStringLiteral("error_kind"), enumText(transport.kind())});
        if (const std::optional<int> status = transport.statusCode())
            extras.append({QStringLiteral("status"), QString::number(*status)});
        // A transport error may carry no API exception, hence the null test before its details are
        // read.
        api = transport.apiException();
        if (api && api->details()) extras.append({QStringLiteral("detail"), *api->details()});
    } catch (const ApiException& failure) {
        if (const std::optional<int> status = failure.statusCode())
            extras.append({QStringLiteral("status"), QString::number(*status)});
        if (failure.details()) extras.append({QStringLiteral("detail"), *failure.details()});
    } catch (...) {
    }
    // Stays empty when no connection controller is registered, and runFailureReport then skips the
    // core's lines.
    CoreLogSource ring;
    if (auto* vpn = ServiceRegistry::instance().find<VpnConnectionController>()) {
        // The source is a stored callback that could outlive the connection controller, so it
        // holds a weak pointer and tests it when called.
        QPointer<VpnConnectionController> connection(vpn);
        ring = [connection]() -> QCoro::Task<std::optional<QString>> {
            // The inner lambda captures nothing, so its coroutine stays valid after the temporary
            // lambda is gone.
            if (!connection) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
            return connection->bridge().recentCoreLogs();
        };
    }
    // A diagnostic text: addresses and host names masked.
    reportFailure(std::move(ring), std::move(extras), QString::fromLatin1(kNodeFetchTrigger),
                  redactForLog(errorText(error)), std::nullopt);
}

QCoro::Task<> DiagnosticsController::expireCoreLogCaptureWindow() {
    QCoro::Task<> expiring = LogFiles::expireCoreLogCaptureWindow(m_storage);
    co_await expiring;
}

bool DiagnosticsController::mayReport(const QString& trigger) {
    const WireJson attempts = reportAttempts();
    const WireJson& entry = jsonMember(attempts, trigger.toStdString());
    // A missing or malformed entry allows the report, so damaged stored data cannot silence a
    // trigger.
    if (!entry.is_object()) return true;
    const WireJson& ts = jsonMember(entry, "ts");
    const WireJson& ok = jsonMember(entry, "ok");
    if (!ts.is_number() || !ok.is_boolean()) return true;
    // The last outcome picks the window: 21600000 ms after a success, 1800000 ms after a failure.
    const qint64 windowMs = ok.get<bool>() ? std::chrono::milliseconds(kQuietAfterSuccess).count()
                                           : std::chrono::milliseconds(kQuietAfterFailure).count();
    // The comparison is strict: 1800000 ms after a failure the trigger is still held back, and one
    // millisecond later it passes. A double holds epoch milliseconds exactly.
    return Clock::instance().epochMs() - qint64(ts.get<double>()) > windowMs;
}

WireJson DiagnosticsController::reportAttempts() {
    const QString text = m_storage.getString(QString::fromLatin1(kReportAttemptsKey));
    WireJson kept = WireJson::object();
    if (text.isEmpty()) return kept;
    const std::optional<WireJson> parsed = tryParseWire(text.toUtf8());
    if (!parsed || !parsed->is_object()) return kept;
    // Entries that are not objects are left out here, and so disappear from storage at the next
    // recordReportAttempt.
    for (const auto& [key, value] : parsed->items())
        if (value.is_object()) kept[key] = value;
    return kept;
}

void DiagnosticsController::recordReportAttempt(const QString& trigger, bool ok) {
    // Reads the whole map and replaces one entry, so the write below keeps the throttle state of
    // the other triggers.
    WireJson attempts = reportAttempts();
    WireJson entry = WireJson::object();
    entry["ts"] = Clock::instance().epochMs();
    entry["ok"] = ok;
    attempts[trigger.toStdString()] = std::move(entry);
    fireAndForget(m_storage.write(QString::fromLatin1(kReportAttemptsKey), toWireText(attempts)));
}

QString DiagnosticsController::newReportId() {
    // bounded() excludes its limit, so the suffix runs from 0 to fffffe. It is not padded: 255
    // becomes "ff". It tells apart ids made in the same millisecond, though without a guarantee.
    const quint32 random = QRandomGenerator::global()->bounded(quint32(0xFFFFFF));
    return "auto-" + QString::number(Clock::instance().epochMs()) + u'-' + QString::number(random, 16);
}

#include "moc_diagnostics_controller.cpp"
