/*
 * Keeps a small marker file that carries a bootstrap failure over to a later start.
 * recordBootstrapFailure writes the error type with a reset flag of 0, and markBootstrapReset
 * rewrites it with the flag at 1. noteRecoveredBootstrap reads the marker, deletes it and logs
 * what it held. Writing is best effort: a marker that cannot be placed or opened is skipped
 * without an error.
 */
#include "core/bootstrap_failure.h"

#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

// The shared temporary directory is writable by everybody: the marker goes
// into a directory of our own there, and only when nobody else can have
// made it or can enter it.
std::optional<QString> privateTemporaryDirectory() {
    // The user id in the name gives each user a separate directory under the shared one.
    const QString path = QDir::tempPath() + QStringLiteral("/veskvpn-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(path);
    // An existing directory is accepted here because the checks below decide whether it may be
    // used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) return std::nullopt;
    // lstat reports a symbolic link as a link, so one planted here fails the directory test. The
    // mask rejects any group or other permission: 0700 & 077 is 0 and passes, 0750 & 077 is 050
    // and does not.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) return std::nullopt;
    return path;
}

// Opens without following a link at the marker's place.
int openMarker(const QString& path, int flags) {
    return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void writeMarker(const QString& text) {
    const std::optional<QString> path = bootstrapFailureFile();
    if (!path) return;
    // The support directory may not exist yet. If it cannot be made, the open below fails and the
    // marker is skipped.
    QDir().mkpath(QFileInfo(*path).absolutePath());
    const int fd = openMarker(*path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return;
    const QByteArray bytes = text.toUtf8();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    ::close(fd);
}

std::optional<QString> readMarker() {
    const std::optional<QString> path = bootstrapFailureFile();
    if (!path) return std::nullopt;
    const int fd = openMarker(*path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            // A read error drops the bytes gathered so far, so a partial marker is not taken for a
            // whole one.
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return QString::fromUtf8(bytes);
}

}  // namespace

std::optional<QString> bootstrapFailureFile() {
    const QString support = AppPaths::applicationSupportDirectory();
    if (!support.isEmpty()) return QDir(support).filePath(QLatin1String(kBootstrapFailureFileName));
    if (const std::optional<QString> fallback = privateTemporaryDirectory())
        return QDir(*fallback).filePath(QLatin1String(kBootstrapFailureFileName));
    return std::nullopt;
}

void recordBootstrapFailure(const std::exception_ptr& error) {
    // The marker is two lines, the error type and the reset flag; 0 means no reset has been noted.
    writeMarker(exceptionTypeName(error) + QStringLiteral("\n0"));
}

std::optional<BootstrapFailureRecord> readBootstrapFailure() {
    const std::optional<QString> text = readMarker();
    if (!text) return std::nullopt;
    const QStringList lines = text->split(u'\n');
    // Splitting an empty text still gives one empty string, so the check on the first line is what
    // turns an empty file into no record.
    if (lines.isEmpty() || lines.first().isEmpty()) return std::nullopt;
    // A missing second line counts as no reset. "unknown\n1" gives the type "unknown" with reset
    // true.
    return BootstrapFailureRecord{lines.first(), lines.size() >= 2 && lines.at(1).trimmed() == u"1"};
}

void markBootstrapReset() {
    const std::optional<BootstrapFailureRecord> record = readBootstrapFailure();
    // The file is rewritten whole, so the earlier error type is read first and carried over.
    // Without a readable record, "unknown" fills the first line, which must not be empty for the
    // marker to be read back.
    writeMarker((record ? record->errorType : QStringLiteral("unknown")) + QStringLiteral("\n1"));
}

void clearBootstrapFailure() {
    if (const std::optional<QString> path = bootstrapFailureFile()) ::unlink(QFile::encodeName(*path).constData());
}

QCoro::Task<> noteRecoveredBootstrap() {
    const std::optional<BootstrapFailureRecord> record = readBootstrapFailure();
    if (!record) co_return;
    // The record is already in memory, so the file can go before the log line is written. Once it
    // is deleted, a later call finds nothing and logs nothing.
    clearBootstrapFailure();
    AppLog::warn(QStringLiteral("recovered from bootstrap failure (") + record->errorType + QStringLiteral(", reset=") +
                 (record->reset ? QStringLiteral("true") : QStringLiteral("false")) + u')');
}
