/*
 * Sorts escaped exceptions into those worth a report and those only logged, and raises the alerts
 * for a full disk and for reset local data. An installed hook hands the error first to the
 * reporting client, if enabled, whose events are screened by filterErrorReport, and then to
 * onToolkitError or onUncaughtError, which log it or record it in telemetry. Both routes share
 * classifiers that rethrow the stored exception to learn its type. An alert passes a once-per-run
 * flag, a zero-delay timer and the first-frame gate before the installed presenter gets it.
 */
#include "core/error_reporting.h"

#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/deployment_settings.h"
#include "core/errors.h"
#include "core/first_frame_gate.h"
#include "core/secret_on_screen.h"
#include "core/timer_service.h"
#include "platform/platform_exception.h"

#include <QRegularExpression>

#include <algorithm>
#include <system_error>

using namespace std::chrono_literals;

namespace {
// Both flags turn true when an alert is scheduled, not when it appears, so a burst of failures
// before the first frame still queues a single alert.
bool g_diskFullDialogShown = false;
bool g_dataResetDialogShown = false;

AlertPresenter& alertPresenter() {
    static AlertPresenter presenter;
    return presenter;
}

void logToolkitError(const ToolkitErrorDetails& details) {
    AppLog::error(QStringLiteral("toolkit error ") + details.context, LogError(details.error));
}

ToolkitErrorHook& toolkitHook() {
    static ToolkitErrorHook hook = logToolkitError;
    return hook;
}

bool isDiskFullCode(int code) {
    return std::find(kDiskFullErrorCodes.begin(), kDiskFullErrorCodes.end(), code) != kDiskFullErrorCodes.end();
}

void forwardToolkitError(const ToolkitErrorDetails& details) {
    ErrorReporter& reporter = ErrorReporter::instance();
    if (reporter.isEnabled())
        reporter.captureError(details.error, QStringLiteral("QApplication.notify"), details.stack);
    onToolkitError(details);
}

void forwardUncaughtError(std::exception_ptr error) {
    ErrorReporter& reporter = ErrorReporter::instance();
    if (reporter.isEnabled()) reporter.captureError(error, QStringLiteral("fireAndForget"), {});
    onUncaughtError(error, {});
}
}  // namespace

QCoro::Task<> startAnalyticsBackend() {
    AnalyticsBackendOptions options = DeploymentSettings::builtIn().analytics;
    co_await Telemetry::instance().startApp(std::move(options));
}

void configureErrorReporting(ErrorReportingOptions& options) {
    options.dsn = DeploymentSettings::builtIn().errorReportingDsn;
    options.environment =
        AppConfig::flavour() == AppFlavor::prod ? QStringLiteral("production") : QStringLiteral("development");
    options.tracesSampleRate = 0.0;
    options.captureFailedRequests = false;
    options.attachScreenshot = true;
    options.beforeScreenshot = allowScreenshot;
    options.beforeSend = filterErrorReport;
}

void installErrorHooks() {
    setToolkitErrorHook(forwardToolkitError);
    setUncaughtErrorHook(forwardUncaughtError);
}

bool onToolkitError(const ToolkitErrorDetails& details) {
    if (isIgnorableToolkitError(details.error)) {
        AppLog::warn(QStringLiteral("ignorable framework error (not reported)"), LogError(details.error));
        return true;
    }
    Telemetry::instance().recordToolkitError(details);
    return true;
}

// The tests run in order and the first match wins; only an error that none of them claims is
// recorded in telemetry.
bool onUncaughtError(const std::exception_ptr& error, const QString& stack) {
    if (isNetworkError(error)) {
        AppLog::warn(QStringLiteral("unhandled network error (not reported)"), LogError(error));
    } else if (isDiskFullError(error)) {
        AppLog::warn(QStringLiteral("device storage full (not reported)"), LogError(error));
        showDiskFullDialogOnce();
    } else if (isLogSinkClosedError(error)) {
        AppLog::warn(QStringLiteral("log sink died (not reported)"), LogError(error));
    } else {
        Telemetry::instance().recordError(error, stack);
    }
    return true;
}

// An event without an error passes, because every classifier answers false for null. A full disk
// may ask for its alert both here and in onUncaughtError; the shared flag reduces that to one.
std::optional<ErrorEvent> filterErrorReport(ErrorEvent event) {
    const std::exception_ptr error = errorOfReport(event);
    if (isNetworkError(error)) return std::nullopt;
    if (isDiskFullError(error)) {
        showDiskFullDialogOnce();
        return std::nullopt;
    }
    if (isLogSinkClosedError(error)) return std::nullopt;
    if (isIgnorableToolkitError(error)) return std::nullopt;
    return event;
}

bool allowScreenshot(const ErrorEvent& event, bool debounce) {
    Q_UNUSED(debounce);
    // The route is compared as a whole string, so secrets shown on any other route depend on
    // SecretOnScreen alone.
    return event.route != QLatin1String(kNoScreenshotRoute) && !SecretOnScreen::isShown();
}

void reportErrorEvent(const QString& category, const QString& message) {
    ErrorReporter::instance().addBreadcrumb(category, message);
}

// Removes one wrapper layer, so the classifiers see the original exception type instead of
// MechanismError.
std::exception_ptr errorOfReport(const ErrorEvent& event) {
    if (!event.error) return nullptr;
    try {
        std::rethrow_exception(event.error);
    } catch (const MechanismError& wrapper) {
        return wrapper.wrapped();
    } catch (...) {
        return event.error;
    }
}

bool isNetworkError(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so each classifier tests for null
    // first.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const NetworkPathError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isDiskFullError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const FileSystemError& fileError) {
        // A file error that carries no OS code does not count as disk full: code 28 gives true,
        // while code 2 or a missing code gives false.
        return fileError.osError() && isDiskFullCode(*fileError.osError());
    } catch (const std::system_error& osError) {
        return isDiskFullCode(osError.code().value());
    } catch (...) {
        return false;
    }
}

bool isLogSinkClosedError(const std::exception_ptr& error) {
    if (!error) return false;
    // Anchored only at the end, so a leading directory is accepted: "logs/app-20240131.log"
    // matches, "app-20240131.log.1" does not.
    static const QRegularExpression kDailyLogFile(QStringLiteral("app-\\d{8}\\.log$"));
    try {
        std::rethrow_exception(error);
    } catch (const FileSystemError& fileError) {
        // Both the text and the path must match; "File closed" on any other file stays reportable.
        return fileError.message() == u"File closed" && kDailyLogFile.match(fileError.path()).hasMatch();
    } catch (...) {
        return false;
    }
}

bool isIgnorableToolkitError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const PlatformException& platformError) {
        return platformError.message() == u"No active stream to cancel";
    } catch (...) {
        return false;
    }
}

namespace {

// One alert of a run: shown once the first frame is drawn (a start's early
// failures come before the window can show one), and at most once per run;
// without a presenter it counts as not shown.
QCoro::Task<> showAlertOnce(bool* shown, QString titleKey, QString messageKey) {
    QCoro::Task<> drawn = FirstFrameGate::instance().opened();
    co_await drawn;
    // Read after the wait, so a presenter installed before the first frame is still found. The
    // local copy keeps the callable alive while its alert is awaited, even if setAlertPresenter
    // replaces it meanwhile.
    const AlertPresenter presenter = alertPresenter();
    if (!presenter) {
        *shown = false;
        co_return;
    }
    try {
        QCoro::Task<> alert = presenter(appText(titleKey), appText(messageKey));
        // A failing alert is swallowed and leaves the flag set, so it is not tried again in this
        // run.
        co_await alert;
    } catch (...) {
    }
}

// The timer keeps the three raw pointers, so they must outlive the call: pass a global flag and
// string literals.
void scheduleAlertOnce(bool* shown, const char* titleKey, const char* messageKey) {
    if (*shown) return;
    *shown = true;
    TimerService::instance().singleShot(0ms, [shown, titleKey, messageKey] {
        fireAndForget(showAlertOnce(shown, QString::fromLatin1(titleKey), QString::fromLatin1(messageKey)));
    });
}

}  // namespace

void showDiskFullDialogOnce() {
    scheduleAlertOnce(&g_diskFullDialogShown, "error.disk_full_title", "error.disk_full_message");
}

// Neither reads nor sets the once-per-run flag and does not wait for the first frame; each call
// shows the alert, and the caller can await its end.
QCoro::Task<> showDiskFullDialog() {
    const AlertPresenter presenter = alertPresenter();
    if (!presenter) co_return;
    try {
        QCoro::Task<> shown = presenter(appText(QStringLiteral("error.disk_full_title")),
                                        appText(QStringLiteral("error.disk_full_message")));
        co_await shown;
    } catch (...) {
    }
}

void showDataResetDialogOnce() {
    scheduleAlertOnce(&g_dataResetDialogShown, "storage.dataReset.title", "storage.dataReset.body");
}

void setAlertPresenter(AlertPresenter presenter) {
    alertPresenter() = std::move(presenter);
}

void resetDiskFullDialogForTesting() {
    // Clears only the flag; an alert already queued on the timer still runs.
    g_diskFullDialogShown = false;
}

void resetDataResetDialogForTesting() {
    g_dataResetDialogShown = false;
}

void setToolkitErrorHook(ToolkitErrorHook hook) {
    // An empty hook restores the logging default, so the stored hook is never empty when
    // reportToolkitError calls it.
    toolkitHook() = hook ? std::move(hook) : logToolkitError;
}

void reportToolkitError(const ToolkitErrorDetails& details) {
    // A hook that throws must not take the event loop down with it.
    try {
        toolkitHook()(details);
    } catch (...) {
    }
}
