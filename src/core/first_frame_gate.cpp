/*
 * Queues work while the gate is held and runs it in order on open() or when the limit timer fires,
 * whichever comes first. Coroutines share that queue with plain callbacks: opened() suspends on an
 * awaiter that registers its resumption through whenOpen().
 */
#include "core/first_frame_gate.h"

#include <coroutine>
#include <utility>

namespace {
struct OpenAwaiter {
    FirstFrameGate* gate;

    bool await_ready() const noexcept { return gate->isOpen(); }
    void await_suspend(std::coroutine_handle<> handle) {
        gate->whenOpen([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};
}  // namespace

FirstFrameGate& FirstFrameGate::instance() {
    static FirstFrameGate gate;
    return gate;
}

void FirstFrameGate::hold() {
    if (m_held) return;
    m_held = true;
    m_limitGeneration = TimerService::instanceGeneration();
    m_limit = TimerService::instance().singleShot(kLimit, [this] {
        // This timer has already fired, so open() must find no id to cancel.
        m_limit = 0;
        open();
    });
}

void FirstFrameGate::open() {
    if (!m_held) return;
    m_held = false;
    // An id belongs to the service generation that issued it; after a replacement it is dropped,
    // not cancelled.
    if (m_limit && m_limitGeneration == TimerService::instanceGeneration())
        TimerService::instance().cancel(std::exchange(m_limit, 0));
    m_limit = 0;
    // The gate is open while the held work runs: what that adds runs at once.
    std::vector<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (std::function<void()>& work : waiting) work();
}

void FirstFrameGate::whenOpen(std::function<void()> work) {
    if (!m_held) {
        work();
        return;
    }
    m_waiting.push_back(std::move(work));
}

QCoro::Task<> FirstFrameGate::opened() {
    co_await OpenAwaiter{this};
}
