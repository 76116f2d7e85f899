/*
 * Runs the two ways out of a failed start, retry and reset, as coroutines that may outlive the
 * controller. They share m_busy as a gate, set before the long work and cleared when the user may
 * act again. A reset that succeeds flows on into a retry; one that fails stops with its cause kept
 * for the screen. After an await, members are touched only once the guarded pointer shows that the
 * controller still exists.
 */
#include "app/bootstrap_failure_controller.h"

#include "core/app_translations.h"
#include "core/bootstrap_failure.h"
#include "core/errors.h"
#include "core/storage_failure_cause.h"
#include "core/storage_reset.h"

#include <QPointer>

BootstrapFailureController::BootstrapFailureController(std::exception_ptr error, RetryAction retryAction,
                                                       QObject* parent)
    : QObject(parent),
      m_error(error),
      m_errorTypeName(exceptionTypeName(error)),
      m_retryAction(std::move(retryAction)) {}

QString BootstrapFailureController::causeText() const {
    const QString key = storageFailureCauseKey(m_resetFailure ? m_resetFailure : m_error);
    return key.isEmpty() ? QString() : bootText(key);
}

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
        // The new exception is dropped: the type name and m_error still describe the failure given
        // to the constructor.
        failed = true;
    }
    // After a success busy stays set, so no second start can begin while the app is being
    // replaced.
    if (self && failed) setBusy(false);
}

QCoro::Task<> BootstrapFailureController::confirmReset(ConfirmStep confirm) {
    if (m_busy) co_return;
    QPointer<BootstrapFailureController> self(this);
    QCoro::Task<std::optional<bool>> asked = confirm();
    const std::optional<bool> answer = co_await asked;
    // Busy is not set while the question is open, so a retry may have begun meanwhile; hence the
    // second test. A dismissed question (no value) also compares unequal to true and ends here.
    if (!self || answer != true || m_busy) co_return;
    setBusy(true);
    QCoro::Task<StorageResetOutcome> reset = StorageReset::resetAll();
    const StorageResetOutcome outcome = co_await reset;
    if (!outcome.done()) {
        // Nothing to retry: the start would meet the same folder.
        if (!self) co_return;
        setResetFailure(outcome.failure);
        setBusy(false);
        co_return;
    }
    // Comes before the check of self: the data is already wiped, and that must be recorded even if
    // the screen has gone.
    markBootstrapReset();
    if (!self) co_return;
    setResetFailure(nullptr);
    setResetDone(true);
    // Needed before the call below, since retry() returns at once while busy is set.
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

void BootstrapFailureController::setResetFailure(std::exception_ptr failure) {
    const bool was = resetFailed();
    m_resetFailure = std::move(failure);
    if (was != resetFailed()) emit resetFailedChanged(resetFailed());
}

#include "moc_bootstrap_failure_controller.cpp"
