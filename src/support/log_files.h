#pragma once

#include <QStringList>
#include <optional>

// The logs directory of the client and the log files in it.
class LogFiles {
public:
    // The application-support directory + "/logs", created when missing;
    // none when there is no support directory or the folder cannot be made.
    static std::optional<QString> logsDirectory();
    // Absolute paths of the plain files named "app-*.log" or "core-*.log"
    // directly in the directory, sorted by name; empty on any error.
    static QStringList listFiles(const QString& directory);
};
