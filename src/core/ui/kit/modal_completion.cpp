/*
 * Hands a one-time answer to the coroutines waiting in awaitModal(). complete() stores the value
 * before it queues a resume for each waiter, so a resumed one can read it at once.
 */
#include "core/ui/kit/modal_completion.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {
// Named and never throwing from await_resume: GCC 12 mishandles co_await
// temporaries of custom awaiters.
struct CompletionAwaiter {
    // Shared, so the answer outlives the panel while a coroutine is suspended on it.
    std::shared_ptr<ModalCompletion> completion;
    bool await_ready() const noexcept { return completion->isDone(); }
    void await_suspend(std::coroutine_handle<> handle) { completion->addWaiter(handle); }
    void await_resume() const noexcept {}
};
}  // namespace

void ModalCompletion::complete(std::optional<QVariant> value) {
    // The first answer stands; later calls change nothing.
    if (m_done) return;
    m_done = true;
    m_value = std::move(value);
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (std::coroutine_handle<> waiter : waiters)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<QVariant>> awaitModal(std::shared_ptr<ModalCompletion> completion) {
    CompletionAwaiter awaiter{completion};
    co_await awaiter;
    co_return completion->value();
}
