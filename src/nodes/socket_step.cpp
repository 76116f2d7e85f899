/*
 * Lets a coroutine wait for one stage of a socket, the connection or the TLS handshake, and ends
 * with success, an error or a timeout, whichever comes first. The two signals and the timer all
 * lead to StepWait::finish, which stores the result and wakes the coroutine. The coroutine owns
 * that state; the callbacks hold only weak references, so a late one finds nothing to do.
 */
#include "nodes/socket_step.h"

#include "core/timer_service.h"

#include <QAbstractSocket>
#include <QPointer>
#include <QSslSocket>

#include <coroutine>
#include <memory>

namespace {

struct StepWait {
    SocketStepResult result;
    bool done = false;
    ScopedTimer limit;
    std::coroutine_handle<> waiter;
    QMetaObject::Connection reached;
    QMetaObject::Connection failed;

    void finish(SocketStepResult::Outcome outcome, QString error = {}) {
        // The first outcome wins, so the coroutine is resumed at most once.
        if (done) return;
        done = true;
        result = SocketStepResult{outcome, std::move(error)};
        limit.cancel();
        QObject::disconnect(reached);
        QObject::disconnect(failed);
        // Resuming comes last because the coroutine may run to its end inside this call. Without a
        // waiter, the stored result is picked up by await_ready().
        if (waiter) std::exchange(waiter, nullptr).resume();
    }
};

struct StepAwaiter {
    std::shared_ptr<StepWait> wait;
    bool await_ready() const noexcept { return wait->done; }
    void await_suspend(std::coroutine_handle<> handle) { wait->waiter = handle; }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<SocketStepResult> awaitSocketStep(QAbstractSocket* socket, SocketStep step, std::chrono::milliseconds limit,
                                              std::function<void()> start) {
    auto wait = std::make_shared<StepWait>();
    const std::weak_ptr<StepWait> weak = wait;
    const auto reach = [weak] {
        if (auto w = weak.lock()) w->finish(SocketStepResult::Outcome::reached);
    };
    if (step == SocketStep::connected) {
        wait->reached = QObject::connect(socket, &QAbstractSocket::connected, socket, reach);
    } else if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        wait->reached = QObject::connect(tls, &QSslSocket::encrypted, tls, reach);
    } else {
        // Returns before start has been called.
        co_return SocketStepResult{SocketStepResult::Outcome::failed, QStringLiteral("not a TLS socket")};
    }
    QPointer<QAbstractSocket> guarded(socket);
    wait->failed = QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [weak, guarded] {
        if (auto w = weak.lock()) w->finish(SocketStepResult::Outcome::failed, guarded ? guarded->errorString() : "");
    });
    wait->limit.startSingleShot(limit, [weak] {
        if (auto w = weak.lock()) w->finish(SocketStepResult::Outcome::timedOut);
    });
    // Signals that the start emits at once (a refused address) are caught too.
    if (start) start();
    // If start already finished the wait, this does not suspend.
    StepAwaiter awaiter{wait};
    co_await awaiter;
    co_return wait->result;
}
