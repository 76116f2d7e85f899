#include "support/log_files.h"

#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "platform/native_call.h"
#include "platform/native_host.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

std::optional<QString>& cachedWorkingDir() {
    static std::optional<QString> path;
    return path;
}

bool makeDirectory(const QString& path) {
    return !path.isEmpty() && QDir().mkpath(path) && QFileInfo(path).isDir();
}

}  // namespace

std::optional<QString> LogFiles::logsDirectory() {
    return AppPaths::logsDirectory();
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

QCoro::Task<std::optional<QString>> LogFiles::coreWorkingDir() {
    if (cachedWorkingDir()) co_return std::optional<QString>(cachedWorkingDir());
    QCoro::Task<QString> asking =
        callNative<QString>(QStringLiteral("core.workingDir"), QString::fromLatin1(NativeHost::kVpnChannel),
                            QStringLiteral("core.workingDir"), {}, QString(), kWorkingDirCall);
    const QString answered = co_await asking;
    if (cachedWorkingDir()) co_return std::optional<QString>(cachedWorkingDir());
    if (makeDirectory(answered)) {
        cachedWorkingDir() = answered;
        co_return answered;
    }
    const QString support = AppPaths::applicationSupportDirectory();
    if (!makeDirectory(support)) co_return std::nullopt;
    cachedWorkingDir() = support;
    co_return support;
}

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
    if (!info.isFile() || info.size() == 0) co_return;
    const QString target = *logs + "/core-" + QString::number(Clock::instance().epochMs()) + ".log";
    if (QFile::rename(*coreLog, target)) co_return;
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
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    const QDateTime oldest =
        Clock::instance().nowUtc().addSecs(-std::chrono::duration_cast<std::chrono::seconds>(kArchiveMaxAge).count());
    const std::optional<QString> writing = AppLog::currentLogPath();
    const QString current = writing ? QFileInfo(*writing).absoluteFilePath() : QString();
    qint64 total = 0;
    for (const Entry& entry : entries) {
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
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.flush();
}

bool LogFiles::isCoreFileLogOn(LocalStorage& storage) {
    if (storage.getBool(QString::fromLatin1(kFileLogDisabledKey), false)) return false;
    const qint64 until = storage.getInt(QString::fromLatin1(kCaptureUntilKey), 0);
    return until > 0 && Clock::instance().epochSeconds() < until;
}

QCoro::Task<> LogFiles::expireCoreLogCaptureWindow(LocalStorage& storage) {
    const qint64 until = storage.getInt(QString::fromLatin1(kCaptureUntilKey), 0);
    if (until <= 0 || Clock::instance().epochSeconds() < until) co_return;
    try {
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

void LogFiles::resetForTesting() {
    cachedWorkingDir().reset();
}
