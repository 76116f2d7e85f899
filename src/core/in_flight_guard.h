#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

// One busy flag in front of an action, so that a second tap while the
// first one's work runs (or within the same frame) does nothing. The flag
// lives in shared state: a coroutine still running after the guard's owner
// is gone clears it without touching freed memory.
class InFlightGuard {
public:
    InFlightGuard();

    bool isBusy() const { return *m_busy; }

    // Does nothing while busy; otherwise sets busy, awaits `action` and
    // clears busy when it ends, whether it succeeded or threw (the error is
    // passed on to the caller).
    QCoro::Task<> run(std::function<QCoro::Task<>()> action);
    // Does nothing while busy; otherwise sets busy, runs `action` and clears
    // busy after the current frame, also when `action` threw (passed on).
    void runOncePerFrame(const std::function<void()>& action);

private:
    std::shared_ptr<bool> m_busy;
};

// The app-wide tap guard: runs `action` unless another guarded action ran
// in the current frame. The flag is set before `action` runs and cleared
// right after the next frame, so two taps on two buttons in one frame run
// only the first.
void runOncePerFrame(const std::function<void()>& action);
