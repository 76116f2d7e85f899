#pragma once

#include "core/app_toast.h"
#include "core/async.h"
#include "core/core_enums.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

// The base of the controllers behind list and detail pages: one loading
// status, one error text and one way of running a load, so every page
// shows loading, error and content alike and treats a failed reload alike.
class LoadableController : public QObject {
    Q_OBJECT
    Q_PROPERTY(PageState status READ status NOTIFY statusChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    using QObject::QObject;

    PageState status() const { return m_status; }
    // The user text of the last failed first load; none otherwise.
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    // Runs one load. A failure after content was shown keeps the content
    // (status back to loaded) and shows an error toast; a failure before any
    // content becomes the error status with its text. Never fails itself.
    QCoro::Task<> runLoad(std::function<QCoro::Task<>()> load);

signals:
    void statusChanged(PageState status);
    void errorMessageChanged(const std::optional<QString>& errorMessage);

protected:
    void setStatus(PageState status);
    void setErrorMessage(std::optional<QString> errorMessage);

private:
    PageState m_status = PageState::idle;
    std::optional<QString> m_errorMessage;
};

// The paging fields of a paged list, apart from its items (whose type the
// subclass chooses).
class PagedLoadableControllerBase : public LoadableController {
    Q_OBJECT
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(int total READ total NOTIFY totalChanged)

public:
    using LoadableController::LoadableController;

    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    int total() const { return m_total; }
    int page() const { return m_page; }

signals:
    void loadingMoreChanged(bool loadingMore);
    void hasMoreChanged(bool hasMore);
    void totalChanged(int total);
    void itemsChanged();

protected:
    void setLoadingMore(bool loadingMore);
    // Records an answered page: its number, the answer's total, and whether
    // more pages exist. A page that came back empty ends the paging, even
    // when a stale total still promises more.
    void notePage(int page, int total, int held, bool pageWasEmpty);

private:
    bool m_loadingMore = false;
    bool m_hasMore = false;
    int m_total = 0;
    int m_page = 1;
};

// A paged list: refresh loads page 1 under runLoad; loadNextPage appends
// the next one. The subclass supplies fetchPage. A refresh makes a next page
// still under way stale: its answer belongs to the list as it was and is
// dropped, so it can never be appended to the new first page.
template <typename Item>
class PagedLoadableController : public PagedLoadableControllerBase {
public:
    struct Page {
        QList<Item> items;
        int total = 0;
    };

    using PagedLoadableControllerBase::PagedLoadableControllerBase;

    const QList<Item>& items() const { return m_items; }

    // Loads page 1 again; ignored while a load runs.
    QCoro::Task<> refresh() {
        if (status() == PageState::loading) co_return;
        m_generation.invalidate();
        QPointer<PagedLoadableController> self(this);
        // Named, not a temporary inside co_await: GCC 12 mishandles those.
        std::function<QCoro::Task<>()> load = [self]() { return loadFirstPage(self); };
        QCoro::Task<> run = runLoad(std::move(load));
        co_await run;
    }

    // Appends the next page; ignored while one loads, while page 1 loads or
    // when none is left. A failure shows an error toast and keeps the page
    // and the items.
    QCoro::Task<> loadNextPage() {
        if (loadingMore() || !hasMore() || status() == PageState::loading) co_return;
        QPointer<PagedLoadableController> self(this);
        setLoadingMore(true);
        const int next = page() + 1;
        const GenerationCounter::Token generation = m_generation.current();
        std::exception_ptr failure;
        try {
            Page answer = co_await fetchPage(next);
            if (!self) co_return;
            if (!m_generation.isCurrent(generation)) {
                setLoadingMore(false);
                co_return;
            }
            m_items.append(answer.items);
            notePage(next, answer.total, static_cast<int>(m_items.size()), answer.items.isEmpty());
            emit itemsChanged();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        setLoadingMore(false);
        if (failure && m_generation.isCurrent(generation)) showErrorToast(failure);
    }

protected:
    virtual QCoro::Task<Page> fetchPage(int page) = 0;

    // Puts `item` in place of the one at `index` and publishes the list again.
    void replaceItem(qsizetype index, Item item) {
        m_items[index] = std::move(item);
        emit itemsChanged();
    }

private:
    static QCoro::Task<> loadFirstPage(QPointer<PagedLoadableController> self) {
        if (!self) co_return;
        Page answer = co_await self->fetchPage(1);
        if (!self) co_return;
        self->m_items = answer.items;
        self->notePage(1, answer.total, static_cast<int>(self->m_items.size()), answer.items.isEmpty());
        emit self->itemsChanged();
    }

    QList<Item> m_items;
    GenerationCounter m_generation;
};
