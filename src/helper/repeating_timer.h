#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A repeating timer on a thread of its own. The first tick comes one
// interval after construction, then one every interval on a fixed schedule
// (ticks missed while the handler ran are dropped, not queued up).
class RepeatingTimer {
public:
    RepeatingTimer(std::chrono::milliseconds interval, std::function<void()> handler);
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;
    ~RepeatingTimer();

    // Stops the ticks and waits for a running handler to return. Never call
    // it from the handler itself.
    void cancel();

private:
    void run();

    std::chrono::milliseconds m_interval;
    std::function<void()> m_handler;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    std::thread m_thread;
};
