#include "core/loadable_controller.h"

#include "core/app_toast.h"
#include "core/neighbour_services.h"

QCoro::Task<> LoadableController::runLoad(std::function<QCoro::Task<>()> load) {
    QPointer<LoadableController> self(this);
    const bool wasLoaded = m_status == PageState::loaded;
    setStatus(PageState::loading);
    setErrorMessage(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await load();
    } catch (...) {
        failure = std::current_exception();
    }
    // The page and its controller may be gone by now; nothing is left to show.
    if (!self) co_return;
    if (!failure) {
        setStatus(PageState::loaded);
    } else if (wasLoaded) {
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

void PagedLoadableControllerBase::setLoadingMore(bool loadingMore) {
    if (m_loadingMore == loadingMore) return;
    m_loadingMore = loadingMore;
    emit loadingMoreChanged(loadingMore);
}

void PagedLoadableControllerBase::notePage(int page, int total, int held, bool pageWasEmpty) {
    m_page = page;
    if (m_total != total) {
        m_total = total;
        emit totalChanged(total);
    }
    const bool hasMore = !pageWasEmpty && held < total;
    if (m_hasMore != hasMore) {
        m_hasMore = hasMore;
        emit hasMoreChanged(hasMore);
    }
}

#include "moc_loadable_controller.cpp"
