/*
 * Keeps one client per directory through an flock on a file there. The kernel ties the lock to the
 * open descriptor, so it ends with the process even after a crash, and a leftover file blocks
 * nobody. The number in the file is only information.
 */
#include "shell/single_instance_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
QString systemError(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}
}  // namespace

SingleInstanceLock::SingleInstanceLock(QString directory)
    : m_path(directory.isEmpty() ? QString() : QDir(directory).filePath(QString::fromLatin1(kFileName))) {}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

SingleInstanceLock::Result SingleInstanceLock::acquire() {
    if (m_descriptor >= 0) return Result::acquired;
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("no application-support directory");
        return Result::unavailable;
    }
    const QString directory = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(directory)) {
        m_error = QStringLiteral("cannot make ") + directory;
        return Result::unavailable;
    }
    const QByteArray name = QFile::encodeName(m_path);
    // O_TRUNC is left out because the file may belong to a holder whose number must survive.
    // O_CLOEXEC keeps programs started later from inheriting the descriptor and with it the lock.
    const int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        m_error = systemError("open");
        return Result::unavailable;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close, which may change it.
        const bool held = errno == EWOULDBLOCK;
        m_error = held ? QStringLiteral("held by another process") : systemError("flock");
        ::close(descriptor);
        return held ? Result::heldByAnother : Result::unavailable;
    }
    m_descriptor = descriptor;
    // Who holds it, for the message a second start gives.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied first: "678" written over "12345" would leave a stray "5" line, which holder()
    // cannot parse. A failure here does not cost the lock.
    if (::ftruncate(descriptor, 0) == 0) {
        const ssize_t written = ::pwrite(descriptor, pid.constData(), size_t(pid.size()), 0);
        Q_UNUSED(written);
    }
    return Result::acquired;
}

std::optional<qint64> SingleInstanceLock::holder() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    // The number may be left from an ended process, so it means something only after acquire()
    // answered heldByAnother.
    const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0) return std::nullopt;
    return pid;
}
