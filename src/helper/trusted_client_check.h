#pragma once

#include "team_key.h"
#include "trusted_peer.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <atomic>
#include <memory>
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
// under the same pid. Thread-safe: admissions run side by side, and stop()
// ends the ones still hashing, so a helper that is asked to exit never waits
// for a large executable to be read.
class TrustedClientCheck {
public:
    explicit TrustedClientCheck(TeamKey teamKey);

    // The process at the other end of a connected Unix stream socket, when it
    // is trusted.
    std::optional<TrustedPeer> admit(int socketFd) const;
    // The process `pid`; `pidfd` refers to it, or is -1 to use the start time.
    bool isTrustedProcess(pid_t pid, int pidfd) const;

    // Any thread: every check from now on, and every one still running,
    // refuses its client.
    void stop() const { m_stopped->store(true); }

    // Lets tests take the start-time path on kernels that have peer pidfds.
    void setUsePeerPidfd(bool use) { m_usePeerPidfd = use; }

    // SHA-256 of everything readable from `fd`, as lower-case hex; none when
    // reading fails, more than `maxBytes` (when set) can be read, or `stopped`
    // (when given) turns true meanwhile.
    static std::optional<QString> sha256OfFile(int fd, std::optional<qint64> maxBytes = std::nullopt,
                                               const std::atomic<bool>* stopped = nullptr);
    // Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since boot.
    static std::optional<quint64> processStartTime(pid_t pid);
    // At most `limit` bytes of a regular file, opened without following a
    // link and without waiting (a FIFO or device in its place is refused,
    // not read); none when it is missing, of another kind or larger.
    static std::optional<QByteArray> readSmallFile(const QByteArray& path, qsizetype limit);

private:
    TeamKey m_teamKey;
    bool m_usePeerPidfd = true;
    // Shared, so the flag stays with the check when it is moved (copies share it too).
    std::shared_ptr<std::atomic<bool>> m_stopped = std::make_shared<std::atomic<bool>>(false);
};
