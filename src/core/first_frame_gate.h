#pragma once

#include "core/timer_service.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <vector>

// Start-up work that the first drawn frame need not wait for: the start
// hooks that write to the disk, ask the system's buses or start a worker
// thread. While the start holds the gate (from the start of the entry until
// the window has drawn its first frame, at most kLimit), such work waits and
// then runs in the order it came; the rest of the time it runs at once.
class FirstFrameGate {
public:
    // Past this the held work runs even without a drawn frame (a window
    // that the desktop never shows).
    static constexpr std::chrono::milliseconds kLimit{2000};

    static FirstFrameGate& instance();

    bool isOpen() const { return !m_held; }
    // Holds the work that comes from now on until open() or kLimit.
    void hold();
    // Runs the held work; a gate that is open stays so.
    void open();
    // Runs `work` at once while the gate is open, else once it opens.
    void whenOpen(std::function<void()> work);
    // Completes once the gate is open (at once while it is).
    QCoro::Task<> opened();

private:
    bool m_held = false;
    std::vector<std::function<void()>> m_waiting;
    TimerService::Id m_limit = 0;
    quint64 m_limitGeneration = 0;
};
