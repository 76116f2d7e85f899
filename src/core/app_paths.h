#pragma once

#include <QString>

// Where the client keeps its own files (logs, stores, the core's working
// files). Resolved on each call so tests and `make run` can point it at a
// directory of their own.
class AppPaths {
public:
    // The override, else $VESK_APP_SUPPORT_DIR, else the platform's
    // application-data location; empty when none is known.
    static QString applicationSupportDirectory();
    // Test seam: an empty path removes the override.
    static void setApplicationSupportDirectory(const QString& path);
};
