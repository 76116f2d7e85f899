#pragma once

#include <QByteArray>

#include <sys/types.h>
#include <optional>

// The raw side of a client's Unix stream socket: reads that carry the
// sender's credentials as the kernel stamped them, and writes that never
// raise SIGPIPE or wait.
class PeerSocket {
public:
    enum class Status { data, wouldBlock, closed, failed };

    struct Received {
        Status status = Status::failed;
        QByteArray bytes;
        // The pid of the process that wrote these bytes; none when the kernel
        // gave none (which a connection bound to a process refuses).
        std::optional<pid_t> senderPid;
    };

    // Every write to the socket from now on carries its writer's
    // credentials. On a listening socket, the sockets it accepts inherit it.
    static bool passCredentials(int fd);
    static bool setNonBlocking(int fd);

    // At most `limit` bytes, all written by one process: the kernel never
    // joins the writes of different writers into one read.
    static Received receive(int fd, qsizetype limit);
    // Bytes written, 0 when the socket is full; -1 when the connection failed.
    static qsizetype send(int fd, const char* data, qsizetype size);
};
