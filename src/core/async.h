#pragma once

// The client's async kit over QCoro: shared (joinable) tasks, time-outs,
// races, fan-in, fire-and-forget with an error hook, single-flight loads and
// generation counters. Everything runs on the one UI event loop.

#include "core/clock.h"
#include "core/errors.h"
#include "core/timer_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

// Thrown to the awaiters of an operation that did not finish in time.
class TimeoutError : public std::runtime_error, public NamedError {
public:
    explicit TimeoutError(std::chrono::milliseconds after);
    QString typeName() const override { return QStringLiteral("TimeoutError"); }
    // A time-out with a text of its own ("handshake wedged").
    TimeoutError(std::chrono::milliseconds after, const std::string& text);
    std::chrono::milliseconds after() const { return m_after; }

private:
    std::chrono::milliseconds m_after;
};

// Receives exceptions that escaped a fire-and-forget task. The default hook
// logs them; the error-reporting start-up installs its own.
using UncaughtErrorHook = std::function<void(std::exception_ptr)>;
void setUncaughtErrorHook(UncaughtErrorHook hook);
void reportUncaughtError(std::exception_ptr error);

// The text of an exception for logs and messages ("unknown error" for non-std ones).
QString exceptionText(const std::exception_ptr& error);

namespace async_detail {

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>>;

template <typename T>
struct SharedState {
    bool done = false;
    Stored<T> value;
    std::exception_ptr error;
    std::vector<std::function<void()>> listeners;

    void onDone(std::function<void()> listener) {
        if (done)
            listener();
        else
            listeners.push_back(std::move(listener));
    }

    void finish() {
        done = true;
        auto pending = std::move(listeners);
        listeners.clear();
        for (auto& listener : pending) listener();
    }

    T result() const {
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>) return *value;
    }
};

template <typename T>
QCoro::Task<> driveShared(std::shared_ptr<SharedState<T>> state, QCoro::Task<T> task) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            state->value.emplace(co_await task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finish();
}

// The awaiters below never throw from await_resume and are named locals:
// GCC 12 mishandles co_await temporaries whose await_resume throws (their
// destructor can run twice). The result or error is read after the resume.
template <typename T>
struct SharedAwaiter {
    std::shared_ptr<SharedState<T>> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) {
        state->onDone([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<T> awaitShared(std::shared_ptr<SharedState<T>> state) {
    SharedAwaiter<T> awaiter{state};
    co_await awaiter;
    co_return state->result();
}

// Resumes the suspended coroutine once: by whichever of its sources comes first.
struct ResumeOnce {
    std::coroutine_handle<> handle;
    bool fired = false;
    bool timedOut = false;
    TimerService::Id timer = 0;
};

template <typename T>
struct TimeoutAwaiter {
    std::shared_ptr<SharedState<T>> state;
    std::chrono::milliseconds limit;
    std::shared_ptr<ResumeOnce> once;

    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto slot = std::make_shared<ResumeOnce>();
        slot->handle = handle;
        once = slot;
        slot->timer = TimerService::instance().singleShot(limit, [slot] {
            if (slot->fired) return;
            slot->fired = true;
            slot->timedOut = true;
            slot->handle.resume();
        });
        state->onDone([slot] {
            if (slot->fired) return;
            slot->fired = true;
            TimerService::instance().cancel(slot->timer);
            slot->handle.resume();
        });
    }
    // True when the limit passed first.
    bool await_resume() const noexcept { return once && once->timedOut; }
};

template <typename T>
QCoro::Task<T> awaitSharedWithin(std::shared_ptr<SharedState<T>> state, std::chrono::milliseconds limit) {
    TimeoutAwaiter<T> awaiter{state, limit, nullptr};
    const bool timedOut = co_await awaiter;
    if (timedOut) throw TimeoutError(limit);
    co_return state->result();
}

}  // namespace async_detail

// One operation that many awaiters join. The operation starts when the
// SharedTask is made; copies share it; each awaiter gets the result (a copy)
// or the exception. Awaiting a finished one answers at once.
template <typename T = void>
class SharedTask {
public:
    explicit SharedTask(QCoro::Task<T> task) : m_state(std::make_shared<async_detail::SharedState<T>>()) {
        async_detail::driveShared<T>(m_state, std::move(task));
    }

    bool isDone() const { return m_state->done; }
    bool hasFailed() const { return m_state->done && m_state->error != nullptr; }

    // A task that joins the operation; safe to await after the SharedTask is gone.
    QCoro::Task<T> wait() const { return async_detail::awaitShared<T>(m_state); }
    // Joins the operation for at most `limit`; past it, this awaiter fails
    // with TimeoutError while the operation runs on.
    QCoro::Task<T> waitFor(std::chrono::milliseconds limit) const {
        return async_detail::awaitSharedWithin<T>(m_state, limit);
    }
    // Runs `listener` when the operation finishes (at once when it has).
    void onDone(std::function<void()> listener) const { m_state->onDone(std::move(listener)); }

private:
    std::shared_ptr<async_detail::SharedState<T>> m_state;
};

// Awaits `task` for at most `limit`. Past it the awaiter fails with
// TimeoutError; the task itself runs on and its late result only lands in
// whatever state it updates itself.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    return SharedTask<T>(std::move(task)).waitFor(limit);
}

template <typename T>
QCoro::Task<T> withTimeout(const SharedTask<T>& shared, std::chrono::milliseconds limit) {
    return shared.waitFor(limit);
}

namespace async_detail {

template <typename T>
struct RaceState {
    std::size_t remaining = 0;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr lastError;
    std::coroutine_handle<> waiter;

    void settle() {
        done = true;
        if (waiter) std::exchange(waiter, nullptr).resume();
    }
};

template <typename T>
QCoro::Task<> feedRace(std::shared_ptr<RaceState<T>> state, QCoro::Task<T> task) {
    try {
        T result = co_await task;
        if (!state->done) {
            state->value.emplace(std::move(result));
            state->settle();
        }
    } catch (...) {
        state->lastError = std::current_exception();
        if (--state->remaining == 0 && !state->done) state->settle();
        co_return;
    }
    --state->remaining;
}

template <typename T>
struct RaceAwaiter {
    std::shared_ptr<RaceState<T>> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<T> awaitRace(std::shared_ptr<RaceState<T>> state) {
    RaceAwaiter<T> awaiter{state};
    co_await awaiter;
    if (!state->value) std::rethrow_exception(state->lastError);
    co_return *state->value;
}

}  // namespace async_detail

// Races the tasks: the first success wins at once; the others keep running
// (whatever they record on their own still happens). When every task fails,
// the error of the last one to fail is thrown.
template <typename T>
QCoro::Task<T> firstOf(std::vector<QCoro::Task<T>> tasks) {
    if (tasks.empty()) throw std::invalid_argument("firstOf needs at least one task");
    auto state = std::make_shared<async_detail::RaceState<T>>();
    state->remaining = tasks.size();
    for (auto& task : tasks) async_detail::feedRace<T>(state, std::move(task));
    return async_detail::awaitRace<T>(state);
}

// Awaits every task (they already run side by side) and answers their
// results in order. When some fail, the first failure in list order is
// thrown, after all of them have finished.
template <typename T>
QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks) {
    std::vector<T> results;
    results.reserve(tasks.size());
    std::exception_ptr firstError;
    for (auto& task : tasks) {
        try {
            results.push_back(co_await task);
        } catch (...) {
            if (!firstError) firstError = std::current_exception();
        }
    }
    if (firstError) std::rethrow_exception(firstError);
    co_return results;
}

QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks);

// Awaits a task whose failure does not matter to the caller: any exception
// it throws ends here.
QCoro::Task<> ignoreFailure(QCoro::Task<> task);

namespace async_detail {
QCoro::Task<> guardDetached(QCoro::Task<> task);

template <typename T>
QCoro::Task<> discardResult(QCoro::Task<T> task) {
    co_await task;
}
}  // namespace async_detail

// Starts a task nobody awaits. An exception that escapes it reaches the
// uncaught-error hook instead of vanishing.
inline void fireAndForget(QCoro::Task<> task) {
    async_detail::guardDetached(std::move(task));
}

template <typename T>
void fireAndForget(QCoro::Task<T> task) {
    fireAndForget(async_detail::discardResult<T>(std::move(task)));
}

// Which earlier load a SingleFlight caller joins.
enum class SingleFlightJoin {
    // A running load, whatever its age, or one that finished well less than
    // the window ago.
    runningOrRecent,
    // Only a running load that started less than the window ago; a finished
    // one is never reused, and a forced call always starts a new load.
    runningWithinWindow,
};

// A load that callers share: while one runs, callers join it; a load that
// started less than `joinWindow` ago is joined too (its result reused) unless
// it failed or the caller forces a new one. With `runningWithinWindow` only a
// load that still runs and is younger than the window is joined.
template <typename T = void>
class SingleFlight {
public:
    explicit SingleFlight(std::chrono::milliseconds joinWindow = std::chrono::seconds(30),
                          SingleFlightJoin join = SingleFlightJoin::runningOrRecent)
        : m_joinWindow(joinWindow), m_join(join) {}

    template <typename Start>
    QCoro::Task<T> run(Start&& start, bool force = false) {
        const auto now = Clock::instance().monotonic();
        const bool young = now - m_startedAt < m_joinWindow;
        const bool reusable = m_current && (m_join == SingleFlightJoin::runningWithinWindow
                                                ? !force && !m_current->isDone() && young
                                                : !m_current->isDone() || (!force && !m_current->hasFailed() && young));
        if (!reusable) {
            m_current.emplace(std::forward<Start>(start)());
            m_startedAt = now;
        }
        return m_current->wait();
    }

    bool isRunning() const { return m_current && !m_current->isDone(); }
    // Forgets the last load: the next run starts a new one (a running load
    // still finishes for those who joined it).
    void reset() {
        m_current.reset();
        m_startedAt = std::chrono::milliseconds(0);
    }

private:
    std::chrono::milliseconds m_joinWindow;
    SingleFlightJoin m_join;
    std::optional<SharedTask<T>> m_current;
    std::chrono::milliseconds m_startedAt{0};
};

// Tags each run of an operation; a result whose token is no longer current
// belongs to a superseded run and is dropped.
class GenerationCounter {
public:
    using Token = quint64;
    Token next() { return ++m_value; }
    Token current() const { return m_value; }
    bool isCurrent(Token token) const { return token == m_value; }
    // Makes every running run stale without starting a new one.
    void invalidate() { ++m_value; }

private:
    Token m_value = 0;
};
