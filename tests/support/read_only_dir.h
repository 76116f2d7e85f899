#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes a directory refuse new, removed and renamed entries while it lives,
// as a read-only folder does. The owner's write bit is enough for an
// ordinary user; root ignores file modes, so for root the directory gets the
// file system's immutable flag instead, which root too must obey. Where
// neither works (a file system without the flag) `isActive` is false and
// `how` says why, so a test can skip with that text.
class ReadOnlyDirectory {
public:
    explicit ReadOnlyDirectory(QString path) : m_path(std::move(path)) {
        const QByteArray name = QFile::encodeName(m_path);
        if (::geteuid() != 0) {
            struct stat info {};
            if (::stat(name.constData(), &info) == 0 && ::chmod(name.constData(), info.st_mode & 0555) == 0) {
                m_savedMode = info.st_mode & 07777;
                m_how = QStringLiteral("mode 0555");
            } else {
                m_how = QStringLiteral("cannot take the write bit off ") + m_path;
            }
            return;
        }
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) m_immutable = true;
        }
        if (fd >= 0) ::close(fd);
        m_how = m_immutable ? QStringLiteral("immutable flag (running as root)")
                            : QStringLiteral("running as root on a file system without the immutable flag: ") + m_path +
                                  QStringLiteral(" cannot be made read-only without a mount");
    }
    ~ReadOnlyDirectory() { release(); }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

    bool isActive() const { return m_immutable || m_savedMode != 0; }
    const QString& how() const { return m_how; }

    // Writable again (before the temporary directory is removed).
    void release() {
        const QByteArray name = QFile::encodeName(m_path);
        if (m_savedMode != 0) ::chmod(name.constData(), m_savedMode);
        m_savedMode = 0;
        if (!m_immutable) return;
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
        m_immutable = false;
    }

private:
    QString m_path;
    QString m_how;
    mode_t m_savedMode = 0;
    bool m_immutable = false;
};
