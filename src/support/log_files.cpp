/*
 * Locates the core log and the archived logs, keeps them within age and size limits, and packs
 * them for upload. The core log operations first resolve the working directory through one shared
 * cached answer and return early when there is none. A bundle is built in two stages: the event
 * loop resolves paths into a self-contained job, then a worker thread reads, scrubs and compresses
 * from its own copy of that job. The caller's copy stays intact, so the same work can be repeated
 * on the event loop when the worker gives no result.
 */
#include "support/log_files.h"

#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "platform/native_call.h"
#include "platform/native_host.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

namespace {

// Holds none until a usable directory was found. A failed lookup leaves it empty, so the next call
// asks the native side again.
std::optional<QString>& cachedWorkingDir() {
    static std::optional<QString> path;
    return path;
}

// Read by collect just before it starts a worker. Atomic, so a change from another thread is no
// data race.
std::atomic_bool& bundleWorkerAllowed() {
    static std::atomic_bool allowed{true};
    return allowed;
}

// Reads a whole file; none when it cannot be opened or read.
std::optional<QByteArray> readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got and has no error result of its own, so a read that broke off
    // shows only in the file's error state. Without this check a truncated log would pass as a
    // whole one.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

// Everything one build needs, held by value. The call operator is const and leaves the members as
// they were, so the job can run a second time with the same input.
struct BundleJob {
    QStringList paths;
    std::optional<QString> live;
    std::optional<QString> boot;
    std::optional<QString> coreRing;
    QString header;
    qint64 budget;
    LogScrubber scrubber;

    // Never throws: a failed build answers none (the worker's failure).
    std::optional<LogBundle> operator()() const {
        try {
            return LogFiles::buildBundle(paths, live, boot, coreRing, header, budget, scrubber);
        } catch (...) {
            // gatherSections handles std::exception itself; this also stops other exception types
            // and whatever compress throws, so that they reach neither the future nor the caller's
            // fallback.
            return std::nullopt;
        }
    }
};

// An existing directory also counts as success. The final check confirms that the path really is a
// directory before a caller relies on it.
bool makeDirectory(const QString& path) {
    return !path.isEmpty() && QDir().mkpath(path) && QFileInfo(path).isDir();
}

}  // namespace

std::optional<QString> LogFiles::logsDirectory() {
    return AppPaths::logsDirectory();
}

QStringList LogFiles::listFiles(const QString& directory) {
    QStringList files;
    // QDir treats an empty path as the current directory, so without this check the process's own
    // working directory would be listed.
    if (directory.isEmpty()) return files;
    // QDir::Files follows links, so a link to a directory (or a dangling one) is left out.
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // The dash matters: "core-1700000000000.log" is an archive and matches, while the live
        // "core.log" does not and is handled separately. The comparison is case-sensitive.
        const bool logName = (name.startsWith(QLatin1String("core-")) || name.startsWith(QLatin1String("app-"))) &&
                             name.endsWith(QLatin1String(".log"));
        if (logName) files.append(entry.absoluteFilePath());
    }
    return files;
}

QCoro::Task<std::optional<QString>> LogFiles::coreWorkingDir() {
    if (cachedWorkingDir()) co_return std::optional<QString>(cachedWorkingDir());
    QCoro::Task<QString> asking =
        callNative<QString>(QStringLiteral("core.workingDir"), QString::fromLatin1(NativeHost::kVpnChannel),
                            QStringLiteral("core.workingDir"), {}, QString(), kWorkingDirCall);
    const QString answered = co_await asking;
    // Another caller may have filled the cache while this one was suspended. Its path wins over
    // the answer just received, so all callers keep working on the same directory.
    if (cachedWorkingDir()) co_return std::optional<QString>(cachedWorkingDir());
    // An empty answer fails here too, and the support directory takes over. A path is cached only
    // after its directory is known to exist.
    if (makeDirectory(answered)) {
        cachedWorkingDir() = answered;
        co_return answered;
    }
    const QString support = AppPaths::applicationSupportDirectory();
    if (!makeDirectory(support)) co_return std::nullopt;
    cachedWorkingDir() = support;
    co_return support;
}

// Builds the path only and does not check that the file exists; the users of the path test that
// themselves.
QCoro::Task<std::optional<QString>> LogFiles::coreLogFile() {
    QCoro::Task<std::optional<QString>> resolving = coreWorkingDir();
    const std::optional<QString> directory = co_await resolving;
    if (!directory) co_return std::nullopt;
    co_return *directory + "/" + QString::fromLatin1(kCoreLogName);
}

QCoro::Task<> LogFiles::rotateCoreLog() {
    QCoro::Task<std::optional<QString>> resolving = coreLogFile();
    const std::optional<QString> coreLog = co_await resolving;
    const std::optional<QString> logs = logsDirectory();
    if (!coreLog || !logs) co_return;
    const QFileInfo info(*coreLog);
    // An empty log would only leave an empty archive behind, so it stays where it is.
    if (!info.isFile() || info.size() == 0) co_return;
    // The "core-" prefix and ".log" suffix are what listFiles looks for. A different name would
    // escape both pruning and the bundle.
    const QString target = *logs + "/core-" + QString::number(Clock::instance().epochMs()) + ".log";
    if (QFile::rename(*coreLog, target)) co_return;
    // The source goes only after the copy succeeded, so a failed archive leaves the core log in
    // place. Neither rename nor copy overwrites an existing target.
    if (QFile::copy(*coreLog, target)) QFile::remove(*coreLog);
}

QCoro::Task<> LogFiles::pruneArchivedLogs() {
    const std::optional<QString> logs = logsDirectory();
    if (!logs) co_return;
    struct Entry {
        QString path;
        QDateTime modified;
        qint64 size;
    };
    QList<Entry> entries;
    for (const QString& path : listFiles(*logs)) {
        const QFileInfo info(path);
        entries.append({path, info.lastModified().toUTC(), info.size()});
    }
    // The order decides which files survive: the size budget is spent from the newest file
    // backwards.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    // The 72 hours become 259200 seconds before the current time; a file modified exactly then
    // still counts as young enough.
    const QDateTime oldest =
        Clock::instance().nowUtc().addSecs(-std::chrono::duration_cast<std::chrono::seconds>(kArchiveMaxAge).count());
    const std::optional<QString> writing = AppLog::currentLogPath();
    const QString current = writing ? QFileInfo(*writing).absoluteFilePath() : QString();
    qint64 total = 0;
    for (const Entry& entry : entries) {
        // The sum also includes files that get deleted, so once it passes the budget every older
        // file goes as well. With 6, 6, 5 and 1 MiB, newest first, the sums are 6, 12, 17 and 18:
        // the last two files are removed, although the 1 MiB one would still have fitted beside
        // the first two.
        total += entry.size;
        if (entry.modified >= oldest && total <= kArchiveBudgetBytes) continue;
        // The file the log facade has open stays; deleting it would lose the
        // lines still to come.
        if (!current.isEmpty() && QFileInfo(entry.path).absoluteFilePath() == current) continue;
        QFile::remove(entry.path);
    }
}

QCoro::Task<> LogFiles::truncateOversizedCoreLog() {
    QCoro::Task<std::optional<QString>> resolving = coreLogFile();
    const std::optional<QString> coreLog = co_await resolving;
    if (!coreLog) co_return;
    const QFileInfo info(*coreLog);
    if (!info.isFile() || info.size() <= kCoreLogLimitBytes) co_return;
    QFile file(*coreLog);
    // Opening with Truncate already does the emptying. The file itself remains under its name
    // instead of being deleted.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.flush();
}

bool LogFiles::isCoreFileLogOn(LocalStorage& storage) {
    // The permanent switch is tested first and beats a capture window that is still open.
    if (storage.getBool(QString::fromLatin1(kFileLogDisabledKey), false)) return false;
    const qint64 until = storage.getInt(QString::fromLatin1(kCaptureUntilKey), 0);
    // The end second is outside the window: with an end of 1000, logging is on at 999 and off at
    // 1000, the same second from which expireCoreLogCaptureWindow acts. Zero or less means that no
    // window was set.
    return until > 0 && Clock::instance().epochSeconds() < until;
}

QCoro::Task<> LogFiles::expireCoreLogCaptureWindow(LocalStorage& storage) {
    const qint64 until = storage.getInt(QString::fromLatin1(kCaptureUntilKey), 0);
    if (until <= 0 || Clock::instance().epochSeconds() < until) co_return;
    try {
        // The stored 0 makes later calls return at the first check. A failed store is only logged,
        // and the core log is emptied all the same.
        QCoro::Task<> storing = storage.write(QString::fromLatin1(kCaptureUntilKey), WireJson(0));
        co_await storing;
    } catch (const std::exception& error) {
        AppLog::warn(QStringLiteral("core log capture window: store failed"), LogError(error));
    }
    QCoro::Task<std::optional<QString>> resolving = coreLogFile();
    const std::optional<QString> coreLog = co_await resolving;
    if (coreLog) {
        const QFileInfo info(*coreLog);
        if (info.isFile() && info.size() > 0) {
            QFile file(*coreLog);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.flush();
        }
    }
    AppLog::info(QStringLiteral("core log capture window expired"));
}

QList<LogSection> LogFiles::gatherSections(const QStringList& paths, const std::optional<QString>& live,
                                           const std::optional<QString>& boot, const std::optional<QString>& coreRing,
                                           const QString& header, const LogScrubber& scrubber) {
    QList<LogSection> sections;
    try {
        struct Dated {
            QString path;
            QDateTime modified;
        };
        // The modification times are read once, before sorting. A log still being written could
        // otherwise change its time between two comparisons and upset the order.
        QList<Dated> files;
        for (const QString& path : paths) {
            const QFileInfo info(path);
            if (info.exists()) files.append({path, info.lastModified().toUTC()});
        }
        // Oldest first matters for the budget: compress drops sections from the front, so the
        // newest files and the texts appended after them are kept longest. Equal times keep the
        // order of the given paths.
        std::stable_sort(files.begin(), files.end(),
                         [](const Dated& a, const Dated& b) { return a.modified < b.modified; });
        for (const Dated& file : files) {
            // A file may vanish or become unreadable after it was listed; it is skipped and the
            // others still go in.
            std::optional<QByteArray> bytes = readWholeFile(file.path);
            if (!bytes) continue;
            sections.append({QFileInfo(file.path).fileName(), scrubber.scrub(*bytes), file.path});
        }
        if (live && QFileInfo(*live).size() > 0)
            if (std::optional<QByteArray> bytes = readWholeFile(*live))
                sections.append({QString::fromLatin1(kLiveCoreSection), scrubber.scrub(*bytes), std::nullopt});
        // Existence is enough here, unlike for the live log above, so an empty boot report file
        // still yields a section.
        if (boot && QFileInfo(*boot).exists())
            if (std::optional<QByteArray> bytes = readWholeFile(*boot))
                sections.append({QString::fromLatin1(kBootReportsName), scrubber.scrub(*bytes), std::nullopt});
        if (coreRing && !coreRing->isEmpty())
            sections.append({QString::fromLatin1(kCoreRingSection), scrubber.scrub(coreRing->toUtf8()), std::nullopt});
        if (!header.isEmpty())
            sections.append({QString::fromLatin1(kReportMetaSection), scrubber.scrub(header.toUtf8()), std::nullopt});
    } catch (const std::exception&) {
        // What was gathered so far goes into the bundle.
    }
    return sections;
}

LogBundle LogFiles::buildBundle(const QStringList& paths, const std::optional<QString>& live,
                                const std::optional<QString>& boot, const std::optional<QString>& coreRing,
                                const QString& header, qint64 budget, const LogScrubber& scrubber) {
    return LogBundle::compress(gatherSections(paths, live, boot, coreRing, header, scrubber), budget);
}

QCoro::Task<LogBundle> LogFiles::collect(QString header, bool appOnly, std::optional<QString> coreRing,
                                         LogScrubber scrubber) {
    // Paths, live log and boot reports start empty and are filled in below. The ring, the header
    // and the scrubber are complete from here on, so they reach the bundle even if finding the
    // files fails.
    BundleJob job{{},
                  std::nullopt,
                  std::nullopt,
                  std::move(coreRing),
                  std::move(header),
                  appOnly ? kAppOnlyBundleBudget : kFullBundleBudget,
                  std::move(scrubber)};
    try {
        if (const std::optional<QString> logs = logsDirectory()) {
            for (const QString& path : listFiles(*logs))
                if (!appOnly || QFileInfo(path).fileName().startsWith(QLatin1String("app-"))) job.paths.append(path);
        }
        if (!appOnly) {
            QCoro::Task<std::optional<QString>> resolving = coreLogFile();
            job.live = co_await resolving;
        }
        const QString support = AppPaths::applicationSupportDirectory();
        if (!support.isEmpty()) job.boot = support + "/" + QString::fromLatin1(kBootReportsName);
    } catch (const std::exception&) {
        // A half-finished search is discarded as a whole; the bundle then consists of the ring and
        // the header.
        job.paths.clear();
        job.live.reset();
        job.boot.reset();
    }
    if (bundleWorkerAllowed()) {
        // The job holds copies only; the worker shares nothing else.
        std::optional<QFuture<std::optional<LogBundle>>> building;
        try {
            // Passes a copy of the job, which leaves this one unchanged for the fallback below.
            building = QtConcurrent::run(job);
        } catch (const std::exception&) {
            // No worker: the event loop builds it below.
        }
        if (building) {
            std::optional<LogBundle> built = co_await *building;
            if (built) co_return std::move(*built);
        }
    }
    // Reached when the worker is switched off, did not start or returned none. This build runs
    // synchronously and holds up the event loop until it is done.
    std::optional<LogBundle> built = job();
    if (built) co_return std::move(*built);
    // No build succeeded. Compressing an empty section list still gives the caller a bundle, with
    // the no-logs line as its text.
    co_return LogBundle::compress({}, job.budget);
}

QCoro::Task<> LogFiles::deleteUploaded(QStringList paths) {
    const std::optional<QString> writing = AppLog::currentLogPath();
    const QString current = writing ? QFileInfo(*writing).absoluteFilePath() : QString();
    for (const QString& path : paths) {
        // The try block sits inside the loop, so an exception for one path does not keep the
        // remaining files from being deleted.
        try {
            // The daily log the app is writing stays: its later lines would be lost.
            if (!current.isEmpty() && QFileInfo(path).absoluteFilePath() == current) continue;
            if (QFileInfo::exists(path)) QFile::remove(path);
        } catch (...) {
        }
    }
    co_return;
}

void LogFiles::resetForTesting() {
    cachedWorkingDir().reset();
}

void LogFiles::setBundleWorkerAllowedForTesting(bool allowed) {
    bundleWorkerAllowed() = allowed;
}
