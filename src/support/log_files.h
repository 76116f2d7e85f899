#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

#include <chrono>
#include <optional>

class LocalStorage;

// The logs directory of the client and the log files in it, and the proxy
// core's own log ("core.log" in the core's working directory): archived per
// connection, pruned, emptied when oversized, and the capture window that
// asks for core file logging for a while. The core-log operations swallow
// every error and then simply do nothing.
class LogFiles {
public:
    static constexpr char kCoreLogName[] = "core.log";
    static constexpr char kCaptureUntilKey[] = "core.log_capture_until";
    static constexpr char kFileLogDisabledKey[] = "core.file_log_disabled";
    static constexpr qint64 kArchiveBudgetBytes = 15LL * 1024 * 1024;
    static constexpr std::chrono::hours kArchiveMaxAge{72};
    static constexpr qint64 kCoreLogLimitBytes = 32LL * 1024 * 1024;
    static constexpr std::chrono::milliseconds kWorkingDirCall{3000};

    // The application-support directory + "/logs", created when missing;
    // none when there is no support directory or the folder cannot be made.
    static std::optional<QString> logsDirectory();
    // Absolute paths of the plain files named "app-*.log" or "core-*.log"
    // directly in the directory, sorted by name; empty on any error.
    static QStringList listFiles(const QString& directory);

    // The cached path, else the native side's answer ("core.workingDir",
    // 3 s), else the application-support directory; cached once found.
    static QCoro::Task<std::optional<QString>> coreWorkingDir();
    // The live core log; none while no working directory is known.
    static QCoro::Task<std::optional<QString>> coreLogFile();

    // Moves a non-empty core log to "logs/core-<epoch ms>.log" (a copy and a
    // delete when the rename fails).
    static QCoro::Task<> rotateCoreLog();
    // Deletes archived and daily logs older than 3 days, and, newest first,
    // every file from the one that takes the sizes past 15 MiB. The daily
    // log the app is writing is never deleted (its size still counts).
    static QCoro::Task<> pruneArchivedLogs();
    // Empties the core log when it is larger than 32 MiB.
    static QCoro::Task<> truncateOversizedCoreLog();

    // Core file logging is wanted: not switched off for good, and inside
    // an open capture window.
    static bool isCoreFileLogOn(LocalStorage& storage);
    // Closes a capture window that has ended: stores 0, empties the core
    // log and logs it. The diagnostics controller runs it on each heartbeat.
    static QCoro::Task<> expireCoreLogCaptureWindow(LocalStorage& storage);

    // Forgets the cached working directory.
    static void resetForTesting();
};
