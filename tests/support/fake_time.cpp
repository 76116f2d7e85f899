/*
 * Keeps a wall clock in microseconds, a monotonic clock in milliseconds and one table of timers
 * keyed by id. Timers only wait in the table: advance finds those due and runs their callbacks
 * itself, so code that sleeps makes no progress until it is called. ScopedFakeTime installs one
 * object as both clock and timer service, which keeps the two in step.
 */
#include "support/fake_time.h"

FakeTime::FakeTime(QDateTime start) : m_epochMicros(start.toMSecsSinceEpoch() * 1000) {}

TimerService::Id FakeTime::singleShot(std::chrono::milliseconds delay, Callback callback) {
    return add(delay, false, std::move(callback));
}

TimerService::Id FakeTime::periodic(std::chrono::milliseconds interval, Callback callback) {
    return add(interval, true, std::move(callback));
}

TimerService::Id FakeTime::add(std::chrono::milliseconds delay, bool periodic, Callback callback) {
    // One numbering for every fake time of the process: a task an earlier
    // test left running cancels its own timer id, never a live timer of the
    // fake time that replaced that test's.
    static Id nextId = 1;
    const Id id = nextId++;
    delay = std::max(delay, std::chrono::milliseconds(0));
    m_timers.emplace(id, Entry{m_monotonic + delay, delay, periodic, std::move(callback)});
    return id;
}

void FakeTime::cancel(Id id) { m_timers.erase(id); }

bool FakeTime::isActive(Id id) const { return m_timers.contains(id); }

void FakeTime::advance(std::chrono::milliseconds by) {
    const auto target = m_monotonic + by;
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            // The comparison is strict, so of timers due together the lowest id, the one added
            // first, runs first.
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_timers.end()) break;
        const auto step = next->second.due - m_monotonic;
        m_monotonic = next->second.due;
        m_epochMicros += std::chrono::duration_cast<std::chrono::microseconds>(step).count();
        // Copied, and the entry rescheduled or erased, before the call, because the callback may
        // cancel this timer or add others. From 1'000'000, a 100 ms period advanced by 250 fires
        // at 1'000'100 and 1'000'200 and is next due at 1'000'300.
        Callback callback = next->second.callback;
        if (next->second.periodic) {
            // Moves on by at least 1 ms; a zero interval would stay due and keep the loop from
            // ending.
            next->second.due += std::max(next->second.interval, std::chrono::milliseconds(1));
        } else {
            m_timers.erase(next);
        }
        callback();
    }
    m_epochMicros += std::chrono::duration_cast<std::chrono::microseconds>(target - m_monotonic).count();
    m_monotonic = target;
}

void FakeTime::setWallTime(const QDateTime& time, int micros) {
    m_epochMicros = time.toMSecsSinceEpoch() * 1000 + micros;
}

ScopedFakeTime::ScopedFakeTime(QDateTime start) : m_time(std::move(start)) {
    Clock::setInstance(&m_time);
    TimerService::setInstance(&m_time);
}

ScopedFakeTime::~ScopedFakeTime() {
    Clock::setInstance(nullptr);
    TimerService::setInstance(nullptr);
}
