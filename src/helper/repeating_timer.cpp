/*
 * Runs a handler on its own thread until cancel() sets a flag, wakes the wait and joins.
 */
#include "repeating_timer.h"

#include <pthread.h>

RepeatingTimer::RepeatingTimer(std::chrono::milliseconds interval, std::function<void()> handler)
    : m_interval(interval), m_handler(std::move(handler)) {
    m_thread = std::thread([this] { run(); });
    pthread_setname_np(m_thread.native_handle(), "helper.poll");
}

RepeatingTimer::~RepeatingTimer() {
    cancel();
}

void RepeatingTimer::cancel() {
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void RepeatingTimer::run() {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + m_interval;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_until(lock, deadline, [this] { return m_cancelled; })) return;
        }
        // Runs unlocked, so cancel() can set its flag meanwhile.
        m_handler();
        // With a 1000 ms interval, a tick due at 1000 whose handler ends at 3200 moves the
        // deadline to 4000.
        const auto now = Clock::now();
        while (deadline <= now) deadline += m_interval;
    }
}
