#pragma once

#include "core/clock.h"
#include "core/timer_service.h"

#include <map>

// A clock and timer service in one, moved only by the test. Installing it
// (ScopedFakeTime) makes every service of the process use it.
class FakeTime final : public Clock, public TimerService {
public:
    explicit FakeTime(QDateTime start = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)));

    qint64 epochMicros() const override { return m_epochMicros; }
    std::chrono::milliseconds monotonic() const override { return m_monotonic; }

    Id singleShot(std::chrono::milliseconds delay, Callback callback) override;
    Id periodic(std::chrono::milliseconds interval, Callback callback) override;
    void cancel(Id id) override;
    bool isActive(Id id) const override;

    // Moves both clocks forward, firing every timer that falls due on the way,
    // in order of due time, with the clocks at that timer's due time.
    void advance(std::chrono::milliseconds by);
    // Sets the wall clock only (a clock jump); the monotonic clock stays.
    void setWallTime(const QDateTime& time, int micros = 0);
    int pendingTimers() const { return static_cast<int>(m_timers.size()); }

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval;
        bool periodic;
        Callback callback;
    };
    Id add(std::chrono::milliseconds delay, bool periodic, Callback callback);

    qint64 m_epochMicros;
    std::chrono::milliseconds m_monotonic{1'000'000};
    std::map<Id, Entry> m_timers;
};

class ScopedFakeTime {
public:
    explicit ScopedFakeTime(QDateTime start = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)));
    ~ScopedFakeTime();
    FakeTime& operator*() { return m_time; }
    FakeTime* operator->() { return &m_time; }

private:
    FakeTime m_time;
};
