#pragma once

#include <QDateTime>
#include <chrono>

// Wall time and monotonic time for the whole client. Services never read the
// system clock themselves: they ask Clock::instance(), which tests replace
// with a fake they advance by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall time in microseconds since the epoch (UTC).
    virtual qint64 epochMicros() const = 0;
    // Monotonic time since an arbitrary start; only differences mean anything.
    virtual std::chrono::milliseconds monotonic() const = 0;

    qint64 epochMs() const { return epochMicros() / 1000; }
    qint64 epochSeconds() const { return epochMicros() / 1000000; }
    // Local wall time (millisecond precision).
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(epochMs()); }
    QDateTime nowUtc() const { return QDateTime::fromMSecsSinceEpoch(epochMs(), Qt::UTC); }

    static Clock& instance();
    // Installs a clock for the process; nullptr restores the system clock.
    static void setInstance(Clock* clock);
};

class SystemClock final : public Clock {
public:
    qint64 epochMicros() const override;
    std::chrono::milliseconds monotonic() const override;
};
