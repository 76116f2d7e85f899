/*
 * Sets, reads, watches and clears the system proxy by running the network configuration tool once
 * per step and parsing its text. A watch polls from a timer and posts what it read to the serial
 * queue, where the verdict is reached; if no service points at the watched target any more, the
 * watch ends and the callback runs. What a clear turns off depends on the state: every service
 * during a watch, otherwise just what a failed apply or a tampered watch left behind. Apply, state
 * changes and clears share plain fields and belong on the queue; the watch number is atomic
 * because the poll reads it too.
 */
#include "proxy_monitor.h"

#include "proxy_monitor_error.h"
#include "repeating_timer.h"
#include "serial_queue.h"

#include <QHash>
#include <QStringDecoder>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace {

constexpr char kListServices[] = "-listallnetworkservices";

QString trimSpacesAndTabs(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(begin, end - begin).toString();
}

// A decimal integer: an optional sign, then ASCII digits only, within 64 bits.
std::optional<qint64> parseDecimal(QStringView text) {
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    // Empty text and a lone sign both end here.
    if (at == text.size()) return std::nullopt;
    // Accumulated as a negative number, whose range is one larger.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, as signed overflow is undefined. At -922337203685477580 a
        // digit 8 still fits and gives exactly kMin; for a digit 9 the bound is
        // -922337203685477579, so it is refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // kMin has no positive counterpart: "-9223372036854775808" is accepted, the same digits
        // without the sign are not.
        if (value == kMin) return std::nullopt;
        value = -value;
    }
    return value;
}

// Output that is not valid UTF-8 (including a sequence cut off at the end)
// counts as no output at all.
QString decodeStrictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error now, instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return text;
}

// The same reading rules serve the web and SOCKS proxies, whose output has the same shape.
SecureWebProxyReading readProxy(const ProxyMonitor& monitor, const QString& verb, const QString& service) {
    // A failed run leaves the output empty, which parses to a reading without a host, so callers
    // see it as a proxy that is off.
    QString output;
    try {
        output = monitor.runNetworksetup({monitor.networksetup(), verb, service});
    } catch (const ProxyMonitorError&) {
    }
    return ProxyMonitor::parseSecureWebProxy(output);
}

}  // namespace

// Lets a queued poll verdict find out whether its monitor still exists; the
// monitor's destructor waits for a verdict that is running.
struct ProxyMonitor::PollLink {
    std::mutex mutex;
    ProxyMonitor* monitor = nullptr;
};

const QStringList& ProxyMonitor::bypassDomains() {
    // This list is written to each service and later also serves as the mark by which
    // clearLeftoverProxies knows the helper's own settings. If an entry or the order changes,
    // lists written before the change no longer match.
    static const QStringList domains = {
        "localhost",
        "127.0.0.1",
        "::1",
        "*.local",
        "10.0.0.0/8",
        "172.16.0.0/12",
        "192.168.0.0/16",
        "169.254.0.0/16",
        "fe80::/10",
        "fd00::/8",
        "*.apple.com",
        "*.icloud.com",
        "*.icloud-content.com",
        "*.cdn-apple.com",
        "*.mzstatic.com",
        "courier.push.apple.com",
    };
    return domains;
}

ProxyMonitor::ProxyMonitor(SerialQueue& queue, QString networksetup, std::chrono::milliseconds pollInterval)
    : m_queue(queue),
      m_networksetup(std::move(networksetup)),
      m_pollInterval(pollInterval),
      m_pollLink(std::make_shared<PollLink>()) {
    m_pollLink->monitor = this;
}

ProxyMonitor::~ProxyMonitor() {
    {
        // Waits for a verdict that is running. One that runs later finds no monitor and does
        // nothing.
        std::lock_guard lock(m_pollLink->mutex);
        m_pollLink->monitor = nullptr;
    }
    cancelTimer();
}

// Runs the tool and blocks the calling thread until it has ended. Returns the whole output on exit
// status 0. Otherwise it throws: in the POSIX domain with the errno value if the pipe or the
// process could not be made, in the monitor's own domain with the exit status if the tool reported
// failure.
QString ProxyMonitor::runNetworksetup(const QStringList& command) const {
    std::vector<QByteArray> encoded;
    encoded.reserve(command.size());
    for (const QString& argument : command) encoded.push_back(argument.toUtf8());
    // These pointers lead into `encoded`, which must stay unchanged until the process has been
    // spawned.
    std::vector<char*> argv;
    for (QByteArray& argument : encoded) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // One pipe for both output streams, as the tool interleaves them.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        const int error = errno;
        throw ProxyMonitorError(ProxyMonitorError::kPosixDomain, error, QString::fromLocal8Bit(std::strerror(error)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A tool that asks for input reads end of file instead of waiting for an answer.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 leaves the copies open across exec, while O_CLOEXEC closes the pipe's original
    // descriptors in the child.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    pid_t pid = -1;
    // No shell: the path is run as it is and no argument is interpreted. And
    // none of the helper's environment: only a fixed search path and the C
    // locale, whose output the parsing expects.
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char locale[] = "LANG=C";
    char* environment[] = {path, locale, nullptr};
    const int spawnError = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    // With the helper's own write end open, the read loop below would never see end of file.
    close(pipeFds[1]);
    if (spawnError != 0) {
        close(pipeFds[0]);
        throw ProxyMonitorError(ProxyMonitorError::kPosixDomain, spawnError,
                                QString::fromLocal8Bit(std::strerror(spawnError)));
    }

    QByteArray bytes;
    char buffer[4096];
    // The pipe is emptied before waiting for the exit. In the other order, a tool with more output
    // than the pipe holds would block on writing while the helper waited for it.
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    const QString output = decodeStrictUtf8(bytes);
    // A tool killed by a signal reports 128 plus the signal, as a shell would.
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A tool ended by SIGKILL, signal 9, thus throws with code 137.
    if (exitStatus != 0)
        throw ProxyMonitorError(ProxyMonitorError::kDomain, exitStatus, command.join(' ') + " failed: " + output);
    return output;
}

// A failed listing looks the same as having no services: apply() then throws, and a poll is
// skipped instead of counting as tampering.
QStringList ProxyMonitor::activeServices() const {
    QString output;
    try {
        output = runNetworksetup({m_networksetup, kListServices});
    } catch (const ProxyMonitorError&) {
        return {};
    }
    return parseServiceList(output);
}

QStringList ProxyMonitor::parseServiceList(const QString& output) {
    // The tool's first line explains the asterisk; a name that begins with
    // one is a disabled service. Every other name is a service, whatever
    // words it holds (the client's tamper check lists by the same rule).
    QStringList lines = output.split(u'\n');
    // split() gives at least one piece even for empty output, so there is a first line to remove.
    // After it, "Wi-Fi\n*USB LAN\n" yields just "Wi-Fi": the asterisk drops the second name, and
    // the final newline leaves an empty piece.
    lines.removeFirst();
    QStringList services;
    for (const QString& piece : std::as_const(lines)) {
        const QString name = trimSpacesAndTabs(piece);
        if (name.isEmpty() || name.startsWith(u'*')) continue;
        services << name;
    }
    return services;
}

QStringList ProxyMonitor::command(std::initializer_list<QString> arguments) const {
    QStringList result{m_networksetup};
    for (const QString& argument : arguments) result << argument;
    return result;
}

// Builds seven full command lines for one service, each beginning with the tool's path. The
// targets come before the "on" switches, so that a proxy being switched on already has its new
// host and port.
QList<QStringList> ProxyMonitor::applyCommands(const QString& service, const QString& host, qint64 port) const {
    const QString portText = QString::number(port);
    QStringList bypass = command({"-setproxybypassdomains", service});
    bypass << bypassDomains();
    return {
        command({"-setwebproxy", service, host, portText}),
        command({"-setsecurewebproxy", service, host, portText}),
        command({"-setsocksfirewallproxy", service, host, portText}),
        command({"-setwebproxystate", service, "on"}),
        command({"-setsecurewebproxystate", service, "on"}),
        command({"-setsocksfirewallproxystate", service, "on"}),
        bypass,
    };
}

void ProxyMonitor::apply(const QString& host, qint64 port) {
    const QStringList services = activeServices();
    if (services.isEmpty()) throw ProxyMonitorError(ProxyMonitorError::kDomain, 1, "no active network services");
    bool changedSomething = false;
    try {
        for (const QString& service : services) {
            for (const QStringList& step : applyCommands(service, host, port)) {
                runNetworksetup(step);
                changedSomething = true;
            }
        }
    } catch (const ProxyMonitorError&) {
        // Set but not cleared on failure, so a mark left by an earlier attempt survives one that
        // changed nothing.
        if (changedSomething) m_partiallyApplied = true;
        throw;
    }
    // Every active service now points at this host and port; what earlier
    // attempts left behind is covered by the clear of the coming watch.
    m_partiallyApplied = false;
    m_tamperedWatch.reset();
}

void ProxyMonitor::applyToService(const QString& service, const QString& host, qint64 port) {
    // Matching against the tool's own list keeps unknown and disabled names from reaching the set
    // commands.
    if (!activeServices().contains(service))
        throw ProxyMonitorError(ProxyMonitorError::kDomain, 1, "not an active network service: " + service);
    // A clear turns off every service while watching this host and port,
    // and after tampering what still points there; anything else is a
    // leftover of its own.
    const auto same = [&](const InternalState& state) { return state.host() == host && state.port() == port; };
    const bool covered = (m_state.isWatching() && same(m_state)) || (m_tamperedWatch && same(*m_tamperedWatch));
    bool changedSomething = false;
    try {
        for (const QStringList& step : applyCommands(service, host, port)) {
            runNetworksetup(step);
            changedSomething = true;
        }
    } catch (const ProxyMonitorError&) {
        if (changedSomething && !covered) m_partiallyApplied = true;
        throw;
    }
    // Marked even though all steps succeeded: without a watch on this target, the mark is what
    // makes a later clear turn the service off.
    if (!covered) m_partiallyApplied = true;
}

// Reports false just for a refused connection. Invalid ports, hosts that are not dotted IPv4,
// local errors and timeouts count as served, so in doubt a proxy is left on.
bool ProxyMonitor::isPortServed(const QString& host, qint64 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    if (port < 1 || port > 65535 || inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
        return true;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    bool served = true;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        served = true;
    } else if (errno == ECONNREFUSED) {
        served = false;
    } else if (errno == EINPROGRESS) {
        // Loopback answers at once; a connect that hangs is something there.
        pollfd waiting{fd, POLLOUT, 0};
        // SO_ERROR holds the outcome of the delayed connect, 0 if it succeeded. If poll() runs out
        // its 500 ms, the error is not read and `served` stays true.
        int error = 0;
        socklen_t length = sizeof error;
        if (poll(&waiting, 1, 500) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0)
            served = error != ECONNREFUSED;
    }
    close(fd);
    return served;
}

QStringList ProxyMonitor::parseBypassDomains(const QString& output) {
    QStringList domains;
    for (const QString& line : output.split(u'\n')) {
        const QString domain = trimSpacesAndTabs(line);
        if (!domain.isEmpty()) domains << domain;
    }
    // "There aren't any bypass domains set on <service>."
    if (domains.size() == 1 && domains.first().startsWith(QStringLiteral("There aren't any"))) return {};
    return domains;
}

QStringList ProxyMonitor::readBypassDomains(const QString& service) const {
    // The empty list returned on failure differs from bypassDomains(), so a service that cannot be
    // read is not taken for the helper's own.
    try {
        return parseBypassDomains(runNetworksetup(command({"-getproxybypassdomains", service})));
    } catch (const ProxyMonitorError&) {
        return {};
    }
}

// Turns off loopback proxies whose port refuses connections, leaving the watched target alone.
// With `port` given, that port decides which ones qualify; without it, the service must carry
// exactly the helper's bypass list. Each service is judged kind by kind, and the result has at
// most one entry per service.
QList<LeftoverProxy> ProxyMonitor::clearLeftoverProxies(std::optional<qint64> port) {
    const std::pair<const char*, const char*> kinds[] = {
        {"-getwebproxy", "-setwebproxystate"},
        {"-getsecurewebproxy", "-setsecurewebproxystate"},
        {"-getsocksfirewallproxy", "-setsocksfirewallproxystate"},
    };
    const std::optional<SecureWebProxyReading> watched =
        m_state.isWatching() ? std::optional<SecureWebProxyReading>({m_state.host(), m_state.port()}) : std::nullopt;
    QList<LeftoverProxy> cleared;
    // One probe per port: a port is not asked twice in one clear.
    QHash<qint64, bool> served;
    const auto isServed = [&](qint64 target) {
        const auto known = served.constFind(target);
        if (known != served.cend()) return *known;
        return *served.insert(target, m_portProbe(kLoopbackHost, target));
    };
    for (const QString& service : activeServices()) {
        const bool ourBypass = readBypassDomains(service) == bypassDomains();
        std::optional<LeftoverProxy> turnedOff;
        // Set when some proxy of the service stays on, be it foreign, served, watched or failing
        // to turn off. The bypass list is then kept, since that proxy may rely on it.
        bool stillOn = false;
        for (const auto& [getVerb, stateVerb] : kinds) {
            const SecureWebProxyReading reading = readProxy(*this, getVerb, service);
            if (!reading.host) continue;
            const bool leftover = *reading.host == QLatin1String(kLoopbackHost) && reading != watched &&
                                  (port ? reading.port == *port : ourBypass) && !isServed(reading.port);
            if (!leftover) {
                stillOn = true;
                continue;
            }
            try {
                runNetworksetup(command({stateVerb, service, "off"}));
                // Further kinds turned off on the same service add no entry; the first one's port
                // is reported.
                if (!turnedOff) turnedOff = LeftoverProxy{service, *reading.host, reading.port};
            } catch (const ProxyMonitorError&) {
                stillOn = true;
            }
        }
        if (!stillOn && ourBypass) {
            try {
                // "Empty" is the tool's own word for removing all the entries.
                runNetworksetup(command({"-setproxybypassdomains", service, "Empty"}));
            } catch (const ProxyMonitorError&) {
            }
        }
        if (turnedOff) cleared << *turnedOff;
    }
    return cleared;
}

void ProxyMonitor::clearProxies() {
    for (const QString& service : activeServices()) {
        for (const char* verb : {"-setwebproxystate", "-setsecurewebproxystate", "-setsocksfirewallproxystate"}) {
            // Each command has its own try, so one failure does not keep the remaining proxies on.
            try {
                runNetworksetup(command({verb, service, "off"}));
            } catch (const ProxyMonitorError&) {
            }
        }
    }
}

QList<SecureWebProxyReading> ProxyMonitor::readSecureWebProxies() const {
    QList<SecureWebProxyReading> readings;
    // A service whose proxy is off still adds a reading, one without a host. The list is therefore
    // empty only when there are no active services, which check() relies on.
    for (const QString& service : activeServices()) readings << readProxy(*this, "-getsecurewebproxy", service);
    return readings;
}

SecureWebProxyReading ProxyMonitor::parseSecureWebProxy(const QString& output) {
    bool enabled = false;
    QString server;
    qint64 port = 0;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        // The word must begin the line: "Authenticated Proxy Enabled: 0" would otherwise overwrite
        // the state.
        if (line.startsWith(QStringLiteral("Enabled:"))) {
            enabled = line.contains(QStringLiteral("Yes"));
        } else if (line.startsWith(QStringLiteral("Server:"))) {
            server = trimSpacesAndTabs(QString(line).remove(QStringLiteral("Server:")));
        } else if (line.startsWith(QStringLiteral("Port:"))) {
            const QString text = trimSpacesAndTabs(QString(line).remove(QStringLiteral("Port:")));
            port = text.isEmpty() ? 0 : parseDecimal(text).value_or(0);
        }
    }
    if (enabled && !server.isEmpty() && port > 0) return {server, port};
    return {};
}

SecureWebProxyReading ProxyMonitor::currentProxy() const {
    const QList<SecureWebProxyReading> readings = readSecureWebProxies();
    if (readings.isEmpty()) return {};
    return readings.first();
}

void ProxyMonitor::setState(InternalState state) {
    m_state = std::move(state);
}

void ProxyMonitor::startWatching() {
    cancelTimer();
    // Each watch gets a new number, which its timer passes to every check. If watch 4 replaces
    // watch 3 during a poll, the verdict still carries 3 and is dropped. The number 0 is kept for
    // "no watch".
    const quint64 watch = ++m_lastWatch;
    m_currentWatch.store(watch);
    m_timer = std::make_unique<RepeatingTimer>(m_pollInterval, [this, watch] { check(watch); });
}

// Called by the timer and not as a queue task, so it leaves m_state alone: it gathers the readings
// and posts the decision.
void ProxyMonitor::check(quint64 watch) {
    if (m_currentWatch.load() != watch) return;
    QList<SecureWebProxyReading> readings = readSecureWebProxies();
    // A machine without active services is never counted as tampered.
    if (readings.isEmpty()) return;
    // The task holds the shared link instead of `this`, as it may still be queued when the monitor
    // is destroyed.
    m_queue.post([link = m_pollLink, watch, readings = std::move(readings)] {
        std::lock_guard lock(link->mutex);
        if (link->monitor) link->monitor->actOnPoll(watch, readings);
    });
}

void ProxyMonitor::actOnPoll(quint64 watch, const QList<SecureWebProxyReading>& readings) {
    // The watch may have been cleared, reset or replaced while the poll ran.
    if (!m_state.isWatching() || m_currentWatch.load() != watch) return;
    const SecureWebProxyReading watched{m_state.host(), m_state.port()};
    for (const SecureWebProxyReading& reading : readings) {
        // One service still on the watched target is enough. If Wi-Fi keeps it and USB LAN was
        // changed, this is no tampering.
        if (reading == watched) return;
    }
    // Remembered before going idle, so that a later clear can still turn off the proxies left on
    // this target. The callback comes last, when the watch has fully ended, and so runs once per
    // watch.
    m_tamperedWatch = m_state;
    m_state = InternalState::idle();
    cancelTimer();
    if (m_onTampered) m_onTampered();
}

void ProxyMonitor::cancelTimer() {
    // Stored before the timer is cancelled, so that a check starting meanwhile returns at its
    // first line.
    m_currentWatch.store(0);
    if (m_timer) {
        m_timer->cancel();
        m_timer.reset();
    }
}

void ProxyMonitor::clearLeftovers() {
    // A half-applied change takes precedence: which services it reached is not recorded, so all
    // are turned off, and that includes whatever a tampered watch left.
    if (m_partiallyApplied) {
        clearProxies();
    } else if (m_tamperedWatch) {
        // After tampering someone else may own some of the proxies now: turn
        // off only those that still point at the host and port we watched.
        const SecureWebProxyReading ours{m_tamperedWatch->host(), m_tamperedWatch->port()};
        for (const QString& service : activeServices()) {
            const std::pair<const char*, const char*> kinds[] = {
                {"-getwebproxy", "-setwebproxystate"},
                {"-getsecurewebproxy", "-setsecurewebproxystate"},
                {"-getsocksfirewallproxy", "-setsocksfirewallproxystate"},
            };
            for (const auto& [getVerb, stateVerb] : kinds) {
                // Compared kind by kind: if the web proxy still has the watched target but the
                // SOCKS proxy was moved elsewhere, the first goes off and the second stays.
                if (readProxy(*this, getVerb, service) != ours) continue;
                try {
                    runNetworksetup(command({stateVerb, service, "off"}));
                } catch (const ProxyMonitorError&) {
                }
            }
        }
    }
    m_partiallyApplied = false;
    m_tamperedWatch.reset();
}

void ProxyMonitor::clearAndGoIdle() {
    // During a watch every service was set by the helper, so all go off. When idle with neither
    // mark set, no command runs, and a proxy somebody else configured is left untouched.
    if (m_state.isWatching()) {
        clearProxies();
        m_partiallyApplied = false;
        m_tamperedWatch.reset();
    } else {
        clearLeftovers();
    }
    m_state = InternalState::idle();
}

void ProxyMonitor::stopAndClear() {
    // Cancelled first, so that the clear's own changes are not polled as tampering.
    cancelTimer();
    clearAndGoIdle();
}

void ProxyMonitor::reset() {
    // No poll verdict may act on the watch being reset, even before the
    // timer below is gone.
    m_currentWatch.store(0);
    clearAndGoIdle();
    cancelTimer();
}
