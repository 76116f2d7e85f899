#pragma once

// What the client reports to the maker's crash-reporting and
// error-reporting services, and what it only logs: expected trouble (API
// and network errors, a full disk, the death of the log file, harmless
// toolkit errors) never reaches a report, so reports show real defects.

#include "platform/error_reporter.h"
#include "platform/telemetry.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <optional>

// OS error codes of a full disk: ENOSPC, and the codes other platforms use
// for the same condition.
inline constexpr std::array<int, 3> kDiskFullErrorCodes{28, 39, 112};
// The two-factor set-up page shows a secret: no screenshot while it is shown.
inline constexpr char kNoScreenshotRoute[] = "/profile/totp";

// Starts the back-end's default app with the deployment's analytics options.
QCoro::Task<> startAnalyticsBackend();
// Fills the error-reporting options; StateError when AppConfig is not initialised.
void configureErrorReporting(ErrorReportingOptions& options);

// Installs the two global hooks: toolkit errors (caught by the application
// object) and uncaught asynchronous errors (escaped from fireAndForget). The
// error-reporting client, once enabled, sees each error before the hook.
void installErrorHooks();

// The global hooks. Both answer true: the error is handled, the process goes on.
bool onToolkitError(const ToolkitErrorDetails& details);
bool onUncaughtError(const std::exception_ptr& error, const QString& stack);

// The error-reporting client's filter: the event, or none to drop it.
std::optional<ErrorEvent> filterErrorReport(ErrorEvent event);
// False while the two-factor set-up page is the route or an element that
// shows a secret is visible (SecretOnScreen).
bool allowScreenshot(const ErrorEvent& event, bool debounce);
// A breadcrumb (category and message) for the error-reporting client.
void reportErrorEvent(const QString& category, const QString& message);

// The event's error, unwrapped from the client's mechanism wrapper.
std::exception_ptr errorOfReport(const ErrorEvent& event);
// An API, transport or socket error.
bool isNetworkError(const std::exception_ptr& error);
bool isDiskFullError(const std::exception_ptr& error);
// The daily log file's sink died ("File closed" on an "app-YYYYMMDD.log").
bool isLogSinkClosedError(const std::exception_ptr& error);
bool isIgnorableToolkitError(const std::exception_ptr& error);

// Shows the disk-full alert at most once per run, on a later turn once the
// first frame is drawn. A run that has no alert presenter yet when the alert
// is due shows it at the next occurrence instead.
void showDiskFullDialogOnce();
QCoro::Task<> showDiskFullDialog();
// The same for the alert that says local data could not be read and was reset.
void showDataResetDialogOnce();

// How the alert is put on screen (the shared one-button alert); installed by
// the entry point, which knows the window. Without one nothing is shown.
using AlertPresenter = std::function<QCoro::Task<>(QString title, QString message)>;
void setAlertPresenter(AlertPresenter presenter);
void resetDiskFullDialogForTesting();
void resetDataResetDialogForTesting();

// Where the application object hands an exception that escaped an event
// handler; logs it until installErrorHooks replaces the hook.
using ToolkitErrorHook = std::function<void(const ToolkitErrorDetails&)>;
void setToolkitErrorHook(ToolkitErrorHook hook);
void reportToolkitError(const ToolkitErrorDetails& details);
