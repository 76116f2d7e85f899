#include "app/bootstrap_failure_controller.h"

#include "core/bootstrap_failure.h"
#include "core/errors.h"
#include "core/storage_reset.h"

#include <QPointer>

BootstrapFailureController::BootstrapFailureController(std::exception_ptr error, RetryAction retryAction,
                                                       QObject* parent)
    : QObject(parent), m_errorTypeName(exceptionTypeName(error)), m_retryAction(std::move(retryAction)) {}

QCoro::Task<> BootstrapFailureController::retry() {
    if (m_busy) co_return;
    setBusy(true);
    QPointer<BootstrapFailureController> self(this);
    // Copied: a successful retry replaces the app that owns this controller.
    const RetryAction action = m_retryAction;
    bool failed = false;
    try {
        QCoro::Task<> run = action();
        co_await run;
    } catch (...) {
        failed = true;
    }
    if (self && failed) setBusy(false);
}

QCoro::Task<> BootstrapFailureController::confirmReset(ConfirmStep confirm) {
    if (m_busy) co_return;
    QPointer<BootstrapFailureController> self(this);
    QCoro::Task<std::optional<bool>> asked = confirm();
    const std::optional<bool> answer = co_await asked;
    if (!self || answer != true || m_busy) co_return;
    setBusy(true);
    QCoro::Task<> reset = StorageReset::resetAll();
    co_await reset;
    markBootstrapReset();
    if (!self) co_return;
    setResetDone(true);
    setBusy(false);
    QCoro::Task<> again = retry();
    co_await again;
}

void BootstrapFailureController::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged(busy);
}

void BootstrapFailureController::setResetDone(bool done) {
    if (m_resetDone == done) return;
    m_resetDone = done;
    emit resetDoneChanged(done);
}

#include "moc_bootstrap_failure_controller.cpp"
