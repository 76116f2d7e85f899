#pragma once

#include <QString>

#include <optional>

// Where the client keeps its own files (logs, stores, the core's working
// files). Resolved on each call so tests and `make run` can point it at a
// directory of their own.
class AppPaths {
public:
    // The override, else $VESK_APP_SUPPORT_DIR, else the platform's
    // application-data location; empty when none is known.
    static QString applicationSupportDirectory();
    // The application-support directory + "/logs", created when missing;
    // none when there is no support directory or the folder cannot be made.
    static std::optional<QString> logsDirectory();
    // Test seam: an empty path removes the override.
    static void setApplicationSupportDirectory(const QString& path);
    // The user's documents directory; empty when none is known.
    static QString documentsDirectory();
    // Test seam: an empty path removes the override.
    static void setDocumentsDirectory(const QString& path);
    // Test seam: while set, no application-support directory can be obtained.
    static void setApplicationSupportUnavailableForTesting(bool unavailable);
};
