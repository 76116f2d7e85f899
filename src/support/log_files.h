#pragma once

#include "support/log_bundle.h"
#include "support/log_scrubber.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <chrono>
#include <optional>

class LocalStorage;

// The logs directory of the client and the log files in it, and the proxy
// core's own log ("core.log" in the core's working directory): archived per
// connection, pruned, emptied when oversized, and the capture window that
// asks for core file logging for a while. The core-log operations swallow
// every error and then simply do nothing. The debug-log bundle gathers the
// log files, the live core log, the boot reports and the texts handed in,
// scrubbed of secrets, into one gzip within a byte budget.
class LogFiles {
public:
    static constexpr char kCoreLogName[] = "core.log";
    static constexpr char kCaptureUntilKey[] = "core.log_capture_until";
    static constexpr char kFileLogDisabledKey[] = "core.file_log_disabled";
    static constexpr qint64 kArchiveBudgetBytes = 15LL * 1024 * 1024;
    static constexpr std::chrono::hours kArchiveMaxAge{72};
    static constexpr qint64 kCoreLogLimitBytes = 32LL * 1024 * 1024;
    static constexpr std::chrono::milliseconds kWorkingDirCall{3000};
    static constexpr char kBootReportsName[] = "boot_reports.jsonl";
    static constexpr char kLiveCoreSection[] = "core.log (live)";
    static constexpr char kCoreRingSection[] = "core_ring";
    static constexpr char kReportMetaSection[] = "report_meta";
    static constexpr qint64 kFullBundleBudget = 8LL * 1024 * 1024;
    static constexpr qint64 kAppOnlyBundleBudget = 1LL * 1024 * 1024;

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

    // The bundle of the log files (only the "app-" ones with appOnly), the
    // live core log (not with appOnly), the boot reports, the ring and the
    // header, within 8 MiB (1 MiB with appOnly). Built by buildBundle on a
    // worker thread on copies of the paths and texts; on the event loop when
    // no worker starts or the worker fails.
    static QCoro::Task<LogBundle> collect(QString header, bool appOnly = false,
                                          std::optional<QString> coreRing = std::nullopt, LogScrubber scrubber = {});
    // The sections of the existing paths, oldest modification first (files
    // that cannot be read are left out), then the live core log when it is
    // not empty, the boot reports, the ring and the header when not empty;
    // each scrubbed. Touches nothing but the files: safe off the event loop.
    static QList<LogSection> gatherSections(const QStringList& paths, const std::optional<QString>& live,
                                            const std::optional<QString>& boot, const std::optional<QString>& coreRing,
                                            const QString& header, const LogScrubber& scrubber = {});
    // gatherSections, then LogBundle::compress within the budget.
    static LogBundle buildBundle(const QStringList& paths, const std::optional<QString>& live,
                                 const std::optional<QString>& boot, const std::optional<QString>& coreRing,
                                 const QString& header, qint64 budget, const LogScrubber& scrubber = {});
    // Deletes the files, except the daily log AppLog is writing; errors are ignored.
    static QCoro::Task<> deleteUploaded(QStringList paths);

    // Forgets the cached working directory.
    static void resetForTesting();
    // Off: collect builds on the event loop, as when no worker can start.
    static void setBundleWorkerAllowedForTesting(bool allowed);
};
