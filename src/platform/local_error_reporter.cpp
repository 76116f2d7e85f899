/*
 * Writes error events to a local file of JSON lines. start() stores the options and enables
 * capturing; navigation, HTTP exchanges, breadcrumbs and tags gather in memory, and captureError()
 * joins them to the error, passes it through the filter and appends one line. Gathered context is
 * not cleared by an event, so later events carry it too.
 */
#include "platform/local_error_reporter.h"

#include "core/app_paths.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "platform/json_lines_file.h"

#include <QDir>

namespace {
// Rethrowing is the way to look at the type behind an exception_ptr. One layer of MechanismError
// is taken off; another error comes back as it is. The pointer must not be null.
std::exception_ptr unwrapped(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MechanismError& wrapper) {
        return wrapper.wrapped();
    } catch (...) {
        return error;
    }
}
}  // namespace

QString LocalErrorReporter::filePath() {
    const std::optional<QString> logs = AppPaths::logsDirectory();
    return logs ? QDir(*logs).filePath(QLatin1String(kFileName)) : QString();
}

QCoro::Task<> LocalErrorReporter::start(ErrorReportingOptions options, std::function<void()> appRunner) {
    m_options = std::move(options);
    // Set before the runner is called, so errors during the application's start are captured, and
    // the client stays enabled if the runner throws.
    m_enabled = true;
    WireJson entry = WireJson::object();
    entry["ts"] = Clock::instance().epochMs();
    entry["kind"] = "start";
    entry["environment"] = m_options.environment;
    JsonLinesFile::append(filePath(), entry);
    if (appRunner) appRunner();
    co_return;
}

void LocalErrorReporter::captureError(const std::exception_ptr& error, const QString& mechanism, const QString& stack) {
    if (!m_enabled || !error) return;
    // The wrapper lets the filter see the mechanism; the message is taken from the original error.
    ErrorEvent event{mechanism.isEmpty() ? error : std::make_exception_ptr(MechanismError(error, mechanism)),
                     exceptionText(error), stack, m_route};
    if (m_options.beforeSend) {
        std::optional<ErrorEvent> kept = m_options.beforeSend(std::move(event));
        if (!kept) return;
        // The filter may have altered the event, so the screenshot decision and the line below use
        // its version.
        event = std::move(*kept);
    }
    // Without a beforeScreenshot callback, attachScreenshot alone decides. No picture is taken
    // here; the line records just the decision.
    const bool screenshot =
        m_options.attachScreenshot && (!m_options.beforeScreenshot || m_options.beforeScreenshot(event, false));

    WireJson entry = WireJson::object();
    entry["ts"] = Clock::instance().epochMs();
    entry["kind"] = "event";
    // Unwrapped first, or an error with a mechanism would be listed under the wrapper's type.
    entry["type"] = exceptionTypeName(unwrapped(event.error));
    entry["message"] = event.message;
    entry["mechanism"] = mechanism;
    entry["stack"] = event.stack;
    entry["route"] = event.route;
    entry["screenshot"] = screenshot;
    WireJson crumbs = WireJson::array();
    for (const auto& [category, message] : std::as_const(m_breadcrumbs)) {
        WireJson crumb = WireJson::object();
        crumb["category"] = category;
        crumb["message"] = message;
        crumbs.push_back(std::move(crumb));
    }
    entry["breadcrumbs"] = std::move(crumbs);
    WireJson tags = WireJson::object();
    for (const auto& [key, value] : std::as_const(m_tags)) tags[key.toStdString()] = value;
    entry["tags"] = std::move(tags);
    JsonLinesFile::append(filePath(), entry);
}

void LocalErrorReporter::setTag(const QString& key, const QString& value) {
    // A linear search keeps the order of first setting, which a hash would lose.
    for (auto& tag : m_tags) {
        if (tag.first == key) {
            tag.second = value;
            return;
        }
    }
    m_tags.append({key, value});
}

void LocalErrorReporter::addBreadcrumb(const QString& category, const QString& message) {
    // Appended first, then trimmed from the front: the 101st crumb pushes out the oldest.
    m_breadcrumbs.append({category, message});
    while (m_breadcrumbs.size() > kMaxBreadcrumbs) m_breadcrumbs.removeFirst();
}

void LocalErrorReporter::recordNavigation(const QString& route) {
    m_route = route;
    addBreadcrumb(QStringLiteral("navigation"), route);
}

void LocalErrorReporter::recordHttpRequest(const QString& method, const QString& url, std::optional<int> status,
                                           const QString& failure) {
    if (!m_enabled) return;
    // An answered GET of /a gives "GET /a → 200"; without a status, the failure text stands after
    // the arrow.
    addBreadcrumb(QStringLiteral("http"),
                  method + u' ' + url + QStringLiteral(" → ") + (status ? QString::number(*status) : failure));
}
