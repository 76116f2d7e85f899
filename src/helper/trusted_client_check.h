#pragma once

#include "team_key.h"
#include "trusted_peer.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <optional>

// Admits a connecting process only when its executable carries a manifest
// signed under the trusted team key that names the application's team and
// bundle identifier, and the process that connected is still the one that
// was checked once the check is done.
//
// The peer's pid comes from SO_PEERCRED. Where the kernel gives a pidfd of
// the peer (SO_PEERPIDFD, Linux 6.5), the check is bound to that process; on
// older kernels it falls back on the pid and the process's start time, and
// opens a pidfd of its own before it looks. Either pidfd goes with the
// admitted peer, so its connection can tell that process from a later one
// under the same pid. Thread-safe: admissions run side by side.
class TrustedClientCheck {
public:
    explicit TrustedClientCheck(TeamKey teamKey);

    // The process at the other end of a connected Unix stream socket, when it
    // is trusted.
    std::optional<TrustedPeer> admit(int socketFd) const;
    // The process `pid`; `pidfd` refers to it, or is -1 to use the start time.
    bool isTrustedProcess(pid_t pid, int pidfd) const;

    // Lets tests take the start-time path on kernels that have peer pidfds.
    void setUsePeerPidfd(bool use) { m_usePeerPidfd = use; }

    // SHA-256 of everything readable from `fd`, as lower-case hex; none when
    // reading fails or more than `maxBytes` (when set) can be read.
    static std::optional<QString> sha256OfFile(int fd, std::optional<qint64> maxBytes = std::nullopt);
    // Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since boot.
    static std::optional<quint64> processStartTime(pid_t pid);
    // At most `limit` bytes of a regular file, opened without following a
    // link and without waiting (a FIFO or device in its place is refused,
    // not read); none when it is missing, of another kind or larger.
    static std::optional<QByteArray> readSmallFile(const QByteArray& path, qsizetype limit);

private:
    TeamKey m_teamKey;
    bool m_usePeerPidfd = true;
};
