/*
 * Records analytics calls and error reports as lines of a local JSON file. Each call builds its
 * own data object, and append() adds time and kind and writes the line. Custom keys and the user
 * id are also kept in memory, since error reports repeat them through reportContext().
 */
#include "platform/local_telemetry.h"

#include "core/app_paths.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "platform/json_lines_file.h"

#include <QDir>

QString LocalTelemetry::filePath() {
    const std::optional<QString> logs = AppPaths::logsDirectory();
    // Without a logs directory the path is empty, and JsonLinesFile then refuses the entry.
    return logs ? QDir(*logs).filePath(QLatin1String(kFileName)) : QString();
}

QCoro::Task<> LocalTelemetry::startApp(AnalyticsBackendOptions options) {
    m_started = true;
    WireJson data = WireJson::object();
    data["project_id"] = options.projectId;
    data["app_id"] = options.appId;
    data["bundle_id"] = options.bundleId;
    append("start", std::move(data));
    co_return;
}

void LocalTelemetry::setCustomKey(const QString& key, const QString& value) {
    // A repeated key replaces the remembered value, while the file gets a line for each call.
    m_customKeys.insert(key, value);
    WireJson data = WireJson::object();
    data["key"] = key;
    data["value"] = value;
    append("custom_key", std::move(data));
}

void LocalTelemetry::setUserId(const QString& userId) {
    // Remembered for later error reports; lines already written keep the earlier id.
    m_userId = userId;
    WireJson data = WireJson::object();
    data["user_id"] = userId;
    append("user_id", std::move(data));
}

void LocalTelemetry::logEvent(const QString& name, const QVariantMap& parameters) {
    WireJson data = WireJson::object();
    data["name"] = name;
    WireJson values = WireJson::object();
    // Values are stored as text, so the number 3 becomes "3"; a variant with no string form, such
    // as a list of numbers, becomes an empty string.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        values[it.key().toStdString()] = it.value().toString();
    data["parameters"] = std::move(values);
    append("event", std::move(data));
}

void LocalTelemetry::recordError(const std::exception_ptr& error, const QString& stack) {
    // Starts from the shared context, so the report shows the keys and user id as they stand at
    // this moment.
    WireJson data = reportContext();
    data["type"] = exceptionTypeName(error);
    data["message"] = exceptionText(error);
    data["stack"] = stack;
    append("error", std::move(data));
}

// Differs from recordError() in the added context and information and in its kind, which lets a
// reader of the file tell the two apart.
void LocalTelemetry::recordToolkitError(const ToolkitErrorDetails& details) {
    WireJson data = reportContext();
    data["type"] = exceptionTypeName(details.error);
    data["message"] = exceptionText(details.error);
    data["stack"] = details.stack;
    data["context"] = details.context;
    data["information"] = details.information;
    append("toolkit_error", std::move(data));
}

// Builds a fresh object on each call, so a caller can add its own fields without touching the
// stored state. Before any key or id is set, it holds an empty object and an empty id.
WireJson LocalTelemetry::reportContext() const {
    WireJson context = WireJson::object();
    WireJson keys = WireJson::object();
    for (auto it = m_customKeys.cbegin(); it != m_customKeys.cend(); ++it) keys[it.key().toStdString()] = it.value();
    context["custom_keys"] = std::move(keys);
    context["user_id"] = m_userId;
    return context;
}

void LocalTelemetry::append(const char* kind, WireJson data) {
    WireJson entry = WireJson::object();
    entry["ts"] = Clock::instance().epochMs();
    entry["kind"] = kind;
    // The fields are moved to the top level beside "ts" and "kind". They are copied in last, so a
    // field with one of those two names would replace the value set above; new callers must avoid
    // both. The data is taken by value, which makes moving out of it harmless to the caller.
    for (auto& [key, value] : data.items()) entry[key] = std::move(value);
    JsonLinesFile::append(filePath(), entry);
}
