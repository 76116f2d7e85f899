/*
 * Works out the client's directories afresh on each call from static overrides, the environment
 * and Qt's standard locations. The first non-empty source wins. The logs folder is derived from
 * the support directory, so an override moves it along and the unavailable flag disables it.
 */
#include "core/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
constexpr char kSupportDirVariable[] = "VESK_APP_SUPPORT_DIR";

QString& supportDirOverride() {
    static QString path;
    return path;
}

QString& documentsDirOverride() {
    static QString path;
    return path;
}

bool& supportDirUnavailable() {
    static bool unavailable = false;
    return unavailable;
}
}  // namespace

QString AppPaths::applicationSupportDirectory() {
    // The flag outranks even an explicit override; logsDirectory() then sees an empty path and
    // answers none.
    if (supportDirUnavailable()) return {};
    if (!supportDirOverride().isEmpty()) return supportDirOverride();
    const QString fromEnvironment = qEnvironmentVariable(kSupportDirVariable);
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::optional<QString> AppPaths::logsDirectory() {
    const QString support = applicationSupportDirectory();
    if (support.isEmpty()) return std::nullopt;
    // A support directory with a trailing slash, "/data/app/", joins to "/data/app//logs", which
    // cleanPath turns into "/data/app/logs".
    const QString logs = QDir::cleanPath(support + QStringLiteral("/logs"));
    // mkpath also answers true for an existing path; only a directory will do.
    if (!QDir().mkpath(logs) || !QFileInfo(logs).isDir()) return std::nullopt;
    return logs;
}

void AppPaths::setApplicationSupportDirectory(const QString& path) {
    supportDirOverride() = path;
}

QString AppPaths::documentsDirectory() {
    if (!documentsDirOverride().isEmpty()) return documentsDirOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void AppPaths::setDocumentsDirectory(const QString& path) {
    documentsDirOverride() = path;
}

void AppPaths::setApplicationSupportUnavailableForTesting(bool unavailable) {
    supportDirUnavailable() = unavailable;
}
