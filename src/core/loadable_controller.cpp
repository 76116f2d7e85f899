/*
 * Runs a page's load, turns its outcome into a status and an error message, and passes a pager's
 * change signals on as the controller's own.
 */
#include "core/loadable_controller.h"

#include "core/app_toast.h"
#include "core/neighbour_services.h"

QCoro::Task<> LoadableController::runLoad(std::function<QCoro::Task<>()> load) {
    QPointer<LoadableController> self(this);
    // Read before the status turns to loading, as it decides below how a failure is shown.
    const bool wasLoaded = m_status == PageState::loaded;
    setStatus(PageState::loading);
    setErrorMessage(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await load();
    } catch (...) {
        // Only stored here, so that the check for a deleted controller comes before any member is
        // used.
        failure = std::current_exception();
    }
    // The page and its controller may be gone by now; nothing is left to show.
    if (!self) co_return;
    if (!failure) {
        setStatus(PageState::loaded);
    } else if (wasLoaded) {
        // A failed reload keeps the page that was already loaded and reports the error in a toast
        // instead.
        setStatus(PageState::loaded);
        showErrorToast(failure);
    } else {
        // The text first: a page that rebuilds on the status change shows it.
        setErrorMessage(NeighbourServices::errorMessage(failure));
        setStatus(PageState::error);
    }
}

void LoadableController::setStatus(PageState status) {
    if (m_status == status) return;
    m_status = status;
    emit statusChanged(status);
}

void LoadableController::setErrorMessage(std::optional<QString> errorMessage) {
    if (m_errorMessage == errorMessage) return;
    m_errorMessage = std::move(errorMessage);
    emit errorMessageChanged(m_errorMessage);
}

void PagedLoadableControllerBase::attachPager(PagerBase& pager) {
    // The pager is not owned; only its address is kept.
    m_pager = &pager;
    connect(&pager, &PagerBase::itemsChanged, this, &PagedLoadableControllerBase::itemsChanged);
    connect(&pager, &PagerBase::loadingMoreChanged, this, &PagedLoadableControllerBase::loadingMoreChanged);
    connect(&pager, &PagerBase::hasMoreChanged, this, &PagedLoadableControllerBase::hasMoreChanged);
    connect(&pager, &PagerBase::totalChanged, this, &PagedLoadableControllerBase::totalChanged);
}

#include "moc_loadable_controller.cpp"
