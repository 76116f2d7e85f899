/*
 * Replaces files in one step through a temporary file beside the target, and moves damaged ones
 * out of the way. writeFileAtomically creates the temporary file, writes and syncs it, runs the
 * caller's callback, renames it over the target and then syncs the directory. checkReplaceable
 * tries the same creation step without touching the target. Failures leave as FileSystemError with
 * the OS code, except in syncDirectory, which ignores them.
 */
#include "core/atomic_file.h"

#include "core/clock.h"
#include "core/errors.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

std::optional<int>& injectedWriteError() {
    static std::optional<int> error;
    return error;
}

[[noreturn]] void fail(const char* action, const QString& path, int error) {
    // The OS error code travels with it: a full disk is told apart by its code.
    throw FileSystemError(
        QStringLiteral("%1 %2: %3").arg(QLatin1String(action), path, QString::fromLocal8Bit(std::strerror(error))),
        error);
}

int openExclusive(const QByteArray& path, const QString& shownPath, mode_t mode) {
    // Only one leftover is removed per call. If the name exists again after that, another writer
    // is using it, and the call fails instead of deleting that writer's file in a loop.
    bool replacedStale = false;
    for (;;) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EEXIST || replacedStale) fail("cannot create", shownPath, error);
        // Left by a writer that died before its rename. unlink removes a
        // symbolic link itself, never its target, and O_EXCL never follows one.
        if (::unlink(path.constData()) != 0) fail("cannot remove stale", shownPath, errno);
        replacedStale = true;
    }
}

void writeAll(int fd, const QByteArray& bytes, const QString& shownPath) {
    // Checked before the loop, so even an empty write fails while an error is injected.
    if (injectedWriteError()) fail("cannot write", shownPath, *injectedWriteError());
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", shownPath, errno);
        }
        // write() may take fewer bytes than asked: if it takes 4 of 10, the next round starts at
        // offset 4 with 6 left.
        data += written;
        left -= written;
    }
}

}  // namespace

QString atomicTemporaryPath(const QString& path) {
    return path + QStringLiteral(".tmp");
}

void syncDirectory(const QString& directory) {
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode,
                         const std::function<void()>& beforeReplace) {
    const QString temporary = atomicTemporaryPath(path);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int fd = openExclusive(temporaryName, temporary, mode);
    bool open = true;
    try {
        writeAll(fd, bytes, temporary);
        if (::fsync(fd) != 0) fail("cannot sync", temporary, errno);
        // Cleared before close() because the descriptor counts as given up even when close()
        // reports an error. A second close in the handler could hit a descriptor another thread
        // has just opened.
        open = false;
        if (::close(fd) != 0 && errno != EINTR) fail("cannot close", temporary, errno);
    } catch (...) {
        if (open) ::close(fd);
        ::unlink(temporaryName.constData());
        throw;
    }
    try {
        // An exception from the callback cancels the replacement: the temporary file is removed
        // and the old file stays.
        if (beforeReplace) beforeReplace();
        if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
            fail("cannot replace", path, errno);
    } catch (...) {
        ::unlink(temporaryName.constData());
        throw;
    }
    syncDirectory(QFileInfo(path).absolutePath());
}

void checkReplaceable(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // rename() puts a file over anything but a directory.
    if (::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode)) fail("cannot replace", path, EISDIR);
    const QString temporary = atomicTemporaryPath(path);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // Creating the file is the test itself: a missing or read-only directory fails here. A
    // leftover temporary file is removed on the way.
    const int fd = openExclusive(temporaryName, temporary, 0600);
    ::close(fd);
    ::unlink(temporaryName.constData());
}

QString moveAsideAsDamaged(const QString& path, std::optional<mode_t> mode) {
    // The new name stays in the same directory, so the rename never crosses file systems. "a.json"
    // at 1700000000000 ms becomes "a.json.damaged-1700000000000".
    const QString aside = path + QStringLiteral(".damaged-") + QString::number(Clock::instance().epochMs());
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(aside);
    struct stat info {};
    // lstat does not follow a symbolic link, so a link fails the regular-file test and its target
    // keeps its mode. Narrowing comes before the rename, so the file never stands under the new
    // name with its wider mode.
    if (mode && ::lstat(from.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::chmod(from.constData(), *mode) != 0)
        fail("cannot restrict", path, errno);
    if (::rename(from.constData(), to.constData()) != 0) fail("cannot move aside", path, errno);
    syncDirectory(QFileInfo(path).absolutePath());
    return aside;
}

void failAtomicWritesForTesting(std::optional<int> osError) {
    injectedWriteError() = osError;
}
