#include "core/in_flight_guard.h"

#include "core/frame_scheduler.h"

namespace {
// Resets the flag on every way out of the action, exceptions included.
class BusyScope {
public:
    explicit BusyScope(std::shared_ptr<bool> busy) : m_busy(std::move(busy)) { *m_busy = true; }
    ~BusyScope() { *m_busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::shared_ptr<bool> m_busy;
};

QCoro::Task<> runGuarded(std::shared_ptr<bool> busy, std::function<QCoro::Task<>()> action) {
    BusyScope scope(busy);
    co_await action();
}

void clearAfterNextFrame(const std::shared_ptr<bool>& busy) {
    FrameScheduler::instance().addPostFrameCallback([weak = std::weak_ptr<bool>(busy)] {
        if (auto flag = weak.lock()) *flag = false;
    });
}

std::shared_ptr<bool>& appWideFlag() {
    static auto flag = std::make_shared<bool>(false);
    return flag;
}
}  // namespace

InFlightGuard::InFlightGuard() : m_busy(std::make_shared<bool>(false)) {}

QCoro::Task<> InFlightGuard::run(std::function<QCoro::Task<>()> action) {
    if (*m_busy) return []() -> QCoro::Task<> { co_return; }();
    return runGuarded(m_busy, std::move(action));
}

void InFlightGuard::runOncePerFrame(const std::function<void()>& action) {
    if (*m_busy) return;
    *m_busy = true;
    clearAfterNextFrame(m_busy);
    action();
}

void runOncePerFrame(const std::function<void()>& action) {
    auto& flag = appWideFlag();
    // A set flag always has a frame on its way to clear it; when the timer
    // service was replaced that frame never comes, and the flag is stale.
    if (*flag && FrameScheduler::instance().isFramePending()) return;
    *flag = true;
    clearAfterNextFrame(flag);
    action();
}
