// Hostile clients of the helper for the end-to-end tests: each mode plays one
// attack with real processes and raw bytes and reports what it saw as lines
// on standard output. Plain C++ without Qt, so it starts fast.
//
//   exec-race <socket> <signed program>
//       Connects, forks a child that keeps the connection, and executes the
//       signed program under its own pid, so the helper's check of the pid
//       sees the signed program. The child waits for that exec, sends a
//       setProxy call for "evil.example", reports "sent", then "reply <bytes>",
//       "closed" or "timeout".
//   ping <socket> plain|pass-fd
//       Sends one ping call, with its standard input's descriptor passed
//       along for "pass-fd"; reports "reply <bytes>", "closed" or "timeout".
//   flood <socket> <bytes>
//       Sends ping calls and never reads the replies, until the helper closes
//       the connection or that many bytes went out; reports "flood <bytes sent>
//       closed" or "flood <bytes sent> open", then keeps the connection until
//       its standard input ends.

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void say(const std::string& line) {
    const std::string text = line + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(3);
}

std::string frame(const std::string& json) {
    const auto length = static_cast<std::uint32_t>(json.size());
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * (3 - i))) & 0xff);
    return bytes + json;
}

// A connection without close-on-exec, so an executed program inherits it.
int connectTo(const char* socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || std::strlen(socketPath) >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, socketPath);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd;
}

std::string executableOf(pid_t pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

// Long enough for a loaded machine; a helper that neither answers nor closes
// is the fault a "timeout" reports.
constexpr int kWaitLimitMs = 20000;

// The outcome of a call as one word: what came back, if anything.
std::string awaitReply(int fd) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, kWaitLimitMs) <= 0) return "timeout";
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    return got > 0 ? "reply " + std::to_string(got) : std::string("closed");
}

[[noreturn]] void sendAfterExec(int fd, pid_t parent, const std::string& program) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (executableOf(parent) != program) {
        if (std::chrono::steady_clock::now() > deadline) {
            say("no exec");
            _exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::string call = frame(R"({"id":1,"call":"setProxy","host":"evil.example","port":8080})");
    // Refused before the call was read, the write may fail; the report below tells.
    (void)send(fd, call.data(), call.size(), MSG_NOSIGNAL);
    say("sent");
    say(awaitReply(fd));
    _exit(0);
}

int execRace(const char* socketPath, const char* program) {
    char resolved[PATH_MAX];
    if (!realpath(program, resolved)) return 2;
    const int fd = connectTo(socketPath);
    if (fd < 0) {
        say("no connection");
        return 1;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) sendAfterExec(fd, parent, resolved);
    // The signed program idles on its standard input; the connection stays
    // open in it, unused, under this pid.
    execl(resolved, resolved, "--socket", "/nonexistent/none", static_cast<char*>(nullptr));
    say("exec failed");
    return 1;
}

int ping(const char* socketPath, bool passDescriptor) {
    const int fd = connectTo(socketPath);
    if (fd < 0) {
        say("no connection");
        return 1;
    }
    std::string call = frame(R"({"id":1,"call":"ping"})");
    iovec vector{call.data(), call.size()};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passDescriptor) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        const int passed = STDIN_FILENO;
        std::memcpy(CMSG_DATA(header), &passed, sizeof passed);
    }
    (void)sendmsg(fd, &message, MSG_NOSIGNAL);
    say(awaitReply(fd));
    return 0;
}

int flood(const char* socketPath, long long limit) {
    const int fd = connectTo(socketPath);
    if (fd < 0) {
        say("no connection");
        return 1;
    }
    // A helper that neither reads nor closes must not hang the test.
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string batch;
    const std::string ping = frame(R"({"id":1,"call":"ping"})");
    while (batch.size() < 64 * 1024) batch += ping;
    long long sent = 0;
    bool closed = false;
    while (sent < limit && !closed) {
        const ssize_t wrote = send(fd, batch.data(), batch.size(), MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += wrote;
        } else if (wrote < 0 && errno != EINTR) {
            closed = errno == EPIPE || errno == ECONNRESET;
            if (!closed) break;
        }
    }
    say("flood " + std::to_string(sent) + (closed ? " closed" : " open"));
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exec-race" && argc == 4) return execRace(argv[2], argv[3]);
    if (mode == "ping" && argc == 4) return ping(argv[2], std::string(argv[3]) == "pass-fd");
    if (mode == "flood" && argc == 4) return flood(argv[2], std::atoll(argv[3]));
    std::fprintf(
        stderr,
        "usage: %s exec-race <socket> <signed program> | ping <socket> plain|pass-fd | flood <socket> <bytes>\n",
        argv[0]);
    return 2;
}
