#pragma once

#include <QCoro/QCoroTask>
#include <QVariant>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

// The answer of a dialog or sheet, awaited by whoever opened it. It
// completes once: with a value, or with none when the panel is dismissed
// or destroyed. Awaiters resume on a later turn of the event loop, never
// inside the tap or close that completed it (which may still be unwinding
// through the panel's own code).
class ModalCompletion {
public:
    bool isDone() const { return m_done; }
    const std::optional<QVariant>& value() const { return m_value; }

    void complete(std::optional<QVariant> value);
    void addWaiter(std::coroutine_handle<> waiter) { m_waiters.push_back(waiter); }

private:
    bool m_done = false;
    std::optional<QVariant> m_value;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Awaits the answer; safe after the panel is gone.
QCoro::Task<std::optional<QVariant>> awaitModal(std::shared_ptr<ModalCompletion> completion);
