#include "support/log_files.h"

#include "core/app_paths.h"

#include <QDir>
#include <QFileInfo>

std::optional<QString> LogFiles::logsDirectory() {
    const QString support = AppPaths::applicationSupportDirectory();
    if (support.isEmpty()) return std::nullopt;
    const QString logs = QDir::cleanPath(support + QStringLiteral("/logs"));
    // mkpath also answers true for an existing path; only a directory will do.
    if (!QDir().mkpath(logs) || !QFileInfo(logs).isDir()) return std::nullopt;
    return logs;
}

QStringList LogFiles::listFiles(const QString& directory) {
    QStringList files;
    if (directory.isEmpty()) return files;
    // QDir::Files follows links, so a link to a directory (or a dangling one) is left out.
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const bool logName = (name.startsWith(QLatin1String("core-")) || name.startsWith(QLatin1String("app-"))) &&
                             name.endsWith(QLatin1String(".log"));
        if (logName) files.append(entry.absoluteFilePath());
    }
    return files;
}
