#pragma once

// Drives a QCoro task to completion from a plain test: pumps the event loop
// until the task finishes or a real-time limit passes, then answers its
// result or rethrows its exception (QCoro::waitFor hangs on a throwing task).

#include "support/event_wait.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

class TaskDidNotFinish : public std::runtime_error {
public:
    TaskDidNotFinish() : std::runtime_error("task did not finish in time") {}
};

namespace task_runner_detail {
template <typename T>
struct Outcome {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            out->value.emplace(co_await task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
}  // namespace task_runner_detail

// Pumps pending events once (posted calls, zero timers of the real service).
inline void pumpEvents(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Starts watching `task` and answers a probe that tells whether it finished;
// lets a test check "still pending" between fake-time steps.
template <typename T>
class TaskProbe {
public:
    explicit TaskProbe(QCoro::Task<T> task) : m_out(std::make_shared<task_runner_detail::Outcome<T>>()) {
        task_runner_detail::collect<T>(std::move(task), m_out);
    }
    bool isDone() const { return m_out->done; }
    bool hasFailed() const { return m_out->done && m_out->error; }
    std::exception_ptr error() const { return m_out->error; }
    // The result; rethrows the task's exception; TaskDidNotFinish when still running.
    // A move-only result (a unique_ptr) is moved out, so take it once.
    auto result() const {
        if (!m_out->done) throw TaskDidNotFinish();
        if (m_out->error) std::rethrow_exception(m_out->error);
        if constexpr (!std::is_void_v<T>) {
            if constexpr (std::is_copy_constructible_v<T>)
                return *m_out->value;
            else
                return std::move(*m_out->value);
        }
    }
    // Pumps the event loop until done or `limit` of real time.
    void waitUntilDone(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        waitUntil([this] { return m_out->done; }, limit);
    }

private:
    std::shared_ptr<task_runner_detail::Outcome<T>> m_out;
};

template <typename T>
auto runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    TaskProbe<T> probe(std::move(task));
    probe.waitUntilDone(limit);
    return probe.result();
}
