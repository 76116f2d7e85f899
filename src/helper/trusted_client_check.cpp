#include "trusted_client_check.h"

#include "app_configuration.h"
#include "code_manifest.h"

#include <QList>

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace {

QByteArray procPath(pid_t pid, const char* entry) {
    return "/proc/" + QByteArray::number(pid) + "/" + entry;
}

QByteArray readLink(const QByteArray& path) {
    QByteArray target(4096, '\0');
    const ssize_t length = readlink(path.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size()) return {};
    target.truncate(length);
    return target;
}

// The pidfd still refers to a running `pid`: not readable (which it becomes
// when the process exits) and its fdinfo names the same pid.
bool pidfdRefersTo(int pidfd, pid_t pid) {
    pollfd watch{pidfd, POLLIN, 0};
    if (poll(&watch, 1, 0) != 0) return false;
    const std::optional<QByteArray> info =
        TrustedClientCheck::readSmallFile("/proc/self/fdinfo/" + QByteArray::number(pidfd), 64 * 1024);
    if (!info) return false;
    for (const QByteArray& line : info->split('\n')) {
        if (line.startsWith("Pid:")) return line.mid(4).trimmed() == QByteArray::number(pid);
    }
    return false;
}

}  // namespace

TrustedClientCheck::TrustedClientCheck(TeamKey teamKey) : m_teamKey(std::move(teamKey)) {}

std::optional<QByteArray> TrustedClientCheck::readSmallFile(const QByteArray& path, qsizetype limit) {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const UniqueFd fd(open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (!fd.isValid()) return std::nullopt;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) return std::nullopt;
    // Files under /proc report no size, so the read is bounded too.
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        bytes.append(buffer, got);
        if (bytes.size() > limit) return std::nullopt;
    }
    return bytes;
}

std::optional<QString> TrustedClientCheck::sha256OfFile(int fd, std::optional<qint64> maxBytes,
                                                        const std::atomic<bool>* stopped) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return std::nullopt;
    bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    char buffer[64 * 1024];
    qint64 total = 0;
    while (ok) {
        if (stopped && stopped->load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        total += got;
        // A file that grew past what was expected is not read to its end.
        if (maxBytes && total > *maxBytes) {
            ok = false;
            break;
        }
        ok = EVP_DigestUpdate(context, buffer, size_t(got)) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1;
    EVP_MD_CTX_free(context);
    if (!ok) return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

std::optional<quint64> TrustedClientCheck::processStartTime(pid_t pid) {
    const std::optional<QByteArray> stat = readSmallFile(procPath(pid, "stat"), 64 * 1024);
    if (!stat) return std::nullopt;
    // The command name (field 2) may hold blanks and parentheses; the fields
    // after its closing parenthesis start with field 3.
    const qsizetype close = stat->lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat->mid(close + 1).simplified().split(' ');
    constexpr int kStartTimeIndex = 22 - 3;
    if (fields.size() <= kStartTimeIndex) return std::nullopt;
    bool ok = false;
    const quint64 startTime = fields[kStartTimeIndex].toULongLong(&ok);
    if (!ok) return std::nullopt;
    return startTime;
}

std::optional<TrustedPeer> TrustedClientCheck::admit(int socketFd) const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    if (credentials.pid <= 0) return std::nullopt;
    TrustedPeer peer;
    peer.pid = credentials.pid;
    int pidfd = -1;
    length = sizeof pidfd;
    if (m_usePeerPidfd && getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0) {
        peer.pidfd.reset(pidfd);
        if (!isTrustedProcess(peer.pid, peer.pidfd.get())) return std::nullopt;
        return peer;
    }
    // Only a kernel without the option takes the fallback; a peer that is
    // already gone is refused.
    if (m_usePeerPidfd && errno != ENOPROTOOPT && errno != EINVAL && errno != EOPNOTSUPP) return std::nullopt;
    // The pidfd is taken first: while it shows the process alive at the end,
    // the pid was never reused, so the start-time check saw that process.
    peer.pidfd.reset(int(syscall(SYS_pidfd_open, peer.pid, 0)));
    if (!peer.pidfd.isValid() || !isTrustedProcess(peer.pid, -1) || !pidfdRefersTo(peer.pidfd.get(), peer.pid))
        return std::nullopt;
    return peer;
}

bool TrustedClientCheck::isTrustedProcess(pid_t pid, int pidfd) const {
    if (pid <= 0 || m_stopped->load()) return false;
    std::optional<quint64> startTime;
    if (pidfd >= 0) {
        if (!pidfdRefersTo(pidfd, pid)) return false;
    } else {
        startTime = processStartTime(pid);
        if (!startTime) return false;
    }

    // The open file is what gets hashed, so renaming or replacing the path
    // meanwhile cannot swap in other bytes.
    const QByteArray exeLink = procPath(pid, "exe");
    const UniqueFd exe(open(exeLink.constData(), O_RDONLY | O_CLOEXEC));
    if (!exe.isValid()) return false;
    struct stat checked {};
    if (fstat(exe.get(), &checked) != 0 || !S_ISREG(checked.st_mode)) return false;
    const QByteArray exePath = readLink(exeLink);
    if (exePath.isEmpty()) return false;

    // The manifest first: a client without a valid one costs no hashing, and
    // neither does one whose executable has another size than it names.
    const std::optional<QByteArray> manifestBytes =
        readSmallFile(CodeManifest::pathFor(exePath), CodeManifest::kMaxFileSize);
    if (!manifestBytes) return false;
    const std::optional<CodeManifest> manifest = CodeManifest::parse(*manifestBytes);
    if (!manifest || manifest->team != QLatin1String(AppConfiguration::teamIdentifier) ||
        manifest->identifier != QLatin1String(AppConfiguration::appBundleIdentifier) ||
        !m_teamKey.verify(manifest->signedBytes(), manifest->signature))
        return false;
    if (checked.st_size != manifest->size ||
        sha256OfFile(exe.get(), manifest->size, m_stopped.get()) != manifest->sha256)
        return false;

    // Still the same process running the same file: not gone (pid reuse),
    // and no other program executed meanwhile.
    struct stat now {};
    if (stat(exeLink.constData(), &now) != 0 || now.st_dev != checked.st_dev || now.st_ino != checked.st_ino)
        return false;
    if (pidfd >= 0) return pidfdRefersTo(pidfd, pid);
    return processStartTime(pid) == startTime;
}
