/*
 * Wraps the system calls for a client's stream socket so that callers deal with a few outcomes
 * instead of errno. Both reading and writing retry when a signal interrupts them and return at
 * once when the socket is not ready. A read also collects the writer's pid from the control data
 * and fails if descriptors came along.
 */
#include "peer_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

bool PeerSocket::passCredentials(int fd) {
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

bool PeerSocket::setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

PeerSocket::Received PeerSocket::receive(int fd, qsizetype limit) {
    Received received;
    // recvmsg writes straight into this buffer, so it gets its full size first and is cut to the
    // bytes received afterwards.
    received.bytes.resize(limit);
    iovec vector{received.bytes.data(), size_t(limit)};
    // Room for the credentials only: descriptors a client tries to pass do
    // not fit, so the kernel drops them and marks the message cut.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        received.bytes.clear();
        received.status = errno == EAGAIN || errno == EWOULDBLOCK ? Status::wouldBlock : Status::failed;
        return received;
    }
    received.bytes.truncate(got);
    if (got == 0) {
        received.status = Status::closed;
        return received;
    }
    // Cut control data fails the read even though bytes arrived, so callers must look at the
    // status before using them.
    received.status = (message.msg_flags & MSG_CTRUNC) ? Status::failed : Status::data;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET) continue;
        if (header->cmsg_type == SCM_CREDENTIALS && header->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            // The kernel writes 0 for a writer it could not name.
            if (credentials.pid > 0) received.senderPid = credentials.pid;
        } else if (header->cmsg_type == SCM_RIGHTS) {
            // cmsg_len counts the header too: with 4-byte ints, 8 bytes beyond CMSG_LEN(0) mean
            // two descriptors. They already belong to this process and would stay open if not
            // closed here.
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof passed);
                ::close(passed);
            }
            received.status = Status::failed;
        }
    }
    return received;
}

qsizetype PeerSocket::send(int fd, const char* data, qsizetype size) {
    for (;;) {
        const ssize_t wrote = ::send(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote >= 0) return wrote;
        if (errno == EINTR) continue;
        // A full socket is no error: 0 tells the caller to try the same bytes again later.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}
