#include "platform/process_clock.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>
#include <cstdlib>
#include <ctime>

namespace {
std::optional<qint64> nowNanoseconds(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return std::nullopt;
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// From the kernel's start time of this process, in whole ticks.
std::optional<double> millisecondsSinceKernelStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold blanks; the fields after it
    // are plain. The start time is field 22, the 20th after the name.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20) return std::nullopt;
    bool ok = false;
    const qint64 startTicks = fields.at(19).toLongLong(&ok);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const std::optional<qint64> now = nowNanoseconds(CLOCK_BOOTTIME);
    if (!ok || ticksPerSecond <= 0 || !now) return std::nullopt;
    return double(*now) / 1e6 - double(startTicks) * 1000.0 / double(ticksPerSecond);
}

// From the launcher's time, when one was passed.
std::optional<double> millisecondsSinceLaunch() {
    const char* text = std::getenv(kLaunchMonotonicVariable);
    if (!text || !*text) return std::nullopt;
    bool ok = false;
    const qint64 launched = QByteArray(text).toLongLong(&ok);
    const std::optional<qint64> now = nowNanoseconds(CLOCK_MONOTONIC);
    if (!ok || launched <= 0 || !now || *now < launched) return std::nullopt;
    return double(*now - launched) / 1e6;
}
}  // namespace

std::optional<double> millisecondsSinceProcessStart() {
    const std::optional<double> sinceKernelStart = millisecondsSinceKernelStart();
    const std::optional<double> sinceLaunch = millisecondsSinceLaunch();
    // The kernel's start time is rounded down to a tick, so this process is
    // at most one tick older than it says; a launch before that was another
    // process's.
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const double tickMs = ticksPerSecond > 0 ? 1000.0 / double(ticksPerSecond) : 10.0;
    if (sinceLaunch && (!sinceKernelStart || *sinceLaunch <= *sinceKernelStart + tickMs)) return sinceLaunch;
    return sinceKernelStart;
}

QString sinceProcessStartText() {
    const std::optional<double> ms = millisecondsSinceProcessStart();
    return ms ? QStringLiteral(" (+%1 ms)").arg(*ms, 0, 'f', 1) : QString();
}
