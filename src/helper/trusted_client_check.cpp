#include "trusted_client_check.h"

#include "app_configuration.h"
#include "code_manifest.h"

#include <QList>

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (m_fd >= 0) close(m_fd);
    }
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

QByteArray procPath(pid_t pid, const char* entry) {
    return "/proc/" + QByteArray::number(pid) + "/" + entry;
}

// At most `limit` bytes of a small file; none when it is missing or larger.
std::optional<QByteArray> readSmallFile(const QByteArray& path, qsizetype limit) {
    UniqueFd fd(open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isValid()) return std::nullopt;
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
    const std::optional<QByteArray> info = readSmallFile("/proc/self/fdinfo/" + QByteArray::number(pidfd), 64 * 1024);
    if (!info) return false;
    for (const QByteArray& line : info->split('\n')) {
        if (line.startsWith("Pid:")) return line.mid(4).trimmed() == QByteArray::number(pid);
    }
    return false;
}

}  // namespace

TrustedClientCheck::TrustedClientCheck(TeamKey teamKey) : m_teamKey(std::move(teamKey)) {}

std::optional<QString> TrustedClientCheck::sha256OfFile(int fd) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return std::nullopt;
    bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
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

bool TrustedClientCheck::isTrustedClient(int socketFd) const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    if (credentials.pid <= 0) return false;
    if (!m_usePeerPidfd) return isTrustedProcess(credentials.pid, -1);
    int pidfd = -1;
    length = sizeof pidfd;
    if (getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0) {
        // Only a kernel without the option takes the fallback; a peer that is
        // already gone is refused.
        if (errno == ENOPROTOOPT || errno == EINVAL || errno == EOPNOTSUPP)
            return isTrustedProcess(credentials.pid, -1);
        return false;
    }
    const UniqueFd owned(pidfd);
    return isTrustedProcess(credentials.pid, owned.get());
}

bool TrustedClientCheck::isTrustedProcess(pid_t pid, int pidfd) const {
    if (pid <= 0) return false;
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

    // The manifest first: a client without a valid one costs no hashing.
    const std::optional<QByteArray> manifestBytes =
        readSmallFile(CodeManifest::pathFor(exePath), CodeManifest::kMaxFileSize);
    if (!manifestBytes) return false;
    const std::optional<CodeManifest> manifest = CodeManifest::parse(*manifestBytes);
    if (!manifest || manifest->team != QLatin1String(AppConfiguration::teamIdentifier) ||
        manifest->identifier != QLatin1String(AppConfiguration::appBundleIdentifier) ||
        !m_teamKey.verify(manifest->signedBytes(), manifest->signature))
        return false;
    if (sha256OfFile(exe.get()) != manifest->sha256) return false;

    // Still the same process running the same file: not gone (pid reuse),
    // and no other program executed meanwhile.
    struct stat now {};
    if (stat(exeLink.constData(), &now) != 0 || now.st_dev != checked.st_dev || now.st_ino != checked.st_ino)
        return false;
    if (pidfd >= 0) return pidfdRefersTo(pidfd, pid);
    return processStartTime(pid) == startTime;
}
