/*
 * Loads the check-in status and performs the check-in, publishing each change of state through
 * setters that emit only when the value differs. The work runs in static coroutines that hold the
 * service by QPointer, because it may be destroyed while they are suspended. They also remember
 * the generation they started with and stop touching the state once a reset has raised it.
 */
#include "referral/checkin_service.h"

#include "account/user_controller.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/timer_service.h"
#include "referral/checkin_repository.h"

CheckinService::CheckinService(CheckinRepository& repository, UserController* user, QObject* parent)
    : QObject(parent), m_repository(repository), m_user(user) {}

QCoro::Task<> CheckinService::refresh() {
    QPointer<CheckinService> self(this);
    return m_refresh.run([self] { return runFetch(self); });
}

QCoro::Task<> CheckinService::fetch() {
    return runFetch(QPointer<CheckinService>(this));
}

QCoro::Task<> CheckinService::runFetch(QPointer<CheckinService> self) {
    // A different value after a co_await means that a reset came in between and the result belongs
    // to the ended session.
    const int generation = self->m_generation;
    self->setLoading(true);
    std::optional<CheckinStatus> fetched;
    std::exception_ptr failure;
    try {
        QCoro::Task<CheckinStatus> fetching = self->m_repository.fetchStatus();
        fetched = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    // The loading flag is left alone here: a reset has already cleared it, and a newer fetch may
    // have set it again.
    if (!self || self->m_generation != generation) co_return;
    if (failure) {
        AppLog::warn(QStringLiteral("checkin status fail: ") + exceptionText(failure));
        if (!self->m_loaded) {
            // Nothing loaded yet: one more try, whose failure is silent.
            QCoro::Task<> waiting = TimerService::instance().sleepFor(kFirstLoadRetry);
            co_await waiting;
            if (!self || self->m_generation != generation) co_return;
            try {
                QCoro::Task<CheckinStatus> again = self->m_repository.fetchStatus();
                fetched = co_await again;
            } catch (...) {
            }
            if (!self || self->m_generation != generation) co_return;
        }
    }
    // Empty when no try succeeded: the former status and the loaded flag then stay as they were.
    if (fetched) {
        self->setStatus(*fetched);
        self->setLoaded(true);
    }
    self->setLoading(false);
}

QCoro::Task<std::optional<CheckinResult>> CheckinService::checkIn() {
    // A QCoro task runs at once up to its first suspension, so runCheckIn has set the flag before
    // checkIn returns and a second call in between ends here.
    if (m_checkingIn) return []() -> QCoro::Task<std::optional<CheckinResult>> { co_return std::nullopt; }();
    return runCheckIn(QPointer<CheckinService>(this));
}

QCoro::Task<std::optional<CheckinResult>> CheckinService::runCheckIn(QPointer<CheckinService> self) {
    const int generation = self->m_generation;
    self->setCheckingIn(true);
    std::optional<CheckinResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<CheckinResult> posting = self->m_repository.checkIn();
        result = co_await posting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Needs nothing of the service, so the user sees the error even after a reset or the
        // service's end.
        showErrorToast(failure);
        if (self && self->m_generation == generation) self->setCheckingIn(false);
        co_return std::nullopt;
    }
    // A reset meanwhile: the ended session's check-in marks nothing of the next.
    if (!self || self->m_generation != generation) co_return result;
    // Starts from the status as it is now, not as it was before the request, since a refresh may
    // have replaced it meanwhile.
    CheckinStatus marked = self->m_status;
    marked.checkedInToday = true;
    self->setStatus(marked);
    // The user's traffic and expiry changed; nobody waits for the reload.
    if (self->m_user) fireAndForget(self->m_user->refresh());
    self->setCheckingIn(false);
    co_return result;
}

void CheckinService::reset() {
    // Raised before the setters emit, so code run by their signals already sees the new
    // generation.
    ++m_generation;
    m_refresh.reset();
    setStatus(CheckinStatus{});
    setLoading(false);
    setLoaded(false);
    setCheckingIn(false);
}

void CheckinService::setStatus(CheckinStatus status) {
    if (m_status == status) return;
    m_status = status;
    emit statusChanged(m_status);
}

void CheckinService::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void CheckinService::setLoaded(bool loaded) {
    if (m_loaded == loaded) return;
    m_loaded = loaded;
    emit loadedChanged(loaded);
}

void CheckinService::setCheckingIn(bool checkingIn) {
    if (m_checkingIn == checkingIn) return;
    m_checkingIn = checkingIn;
    emit checkingInChanged(checkingIn);
}

#include "moc_checkin_service.cpp"
