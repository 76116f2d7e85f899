#pragma once

#include "core/app_toast.h"
#include "core/async.h"
#include "core/core_enums.h"
#include "core/pager.h"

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
// subclass chooses): those of its Pager, whose changes it passes on.
class PagedLoadableControllerBase : public LoadableController {
    Q_OBJECT
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)

public:
    using LoadableController::LoadableController;

    bool loadingMore() const { return m_pager->loadingMore(); }
    bool hasMore() const { return m_pager->hasMore(); }
    qint64 total() const { return m_pager->total(); }
    int page() const { return m_pager->page(); }
    const PagerBase& pager() const { return *m_pager; }

signals:
    void loadingMoreChanged(bool loadingMore);
    void hasMoreChanged(bool hasMore);
    void totalChanged(qint64 total);
    void itemsChanged();

protected:
    // Called once by the subclass's constructor, when its pager is built.
    void attachPager(PagerBase& pager);

private:
    PagerBase* m_pager = nullptr;
};

// A paged list: refresh loads page 1 under runLoad; loadNextPage appends
// the next one. The subclass supplies fetchPage; the Pager does the paging
// (the end of the list, stale answers, one page at a time).
template <typename Item>
class PagedLoadableController : public PagedLoadableControllerBase {
public:
    using Page = PageOf<Item>;

    explicit PagedLoadableController(QObject* parent = nullptr)
        : PagedLoadableControllerBase(parent), m_pager([this](int page) { return fetchPage(page); }) {
        attachPager(m_pager);
    }

    const QList<Item>& items() const { return m_pager.items(); }

    // Loads page 1 again; ignored while a load runs. A failure keeps the rows.
    QCoro::Task<> refresh() {
        if (status() == PageState::loading) co_return;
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
        if (status() == PageState::loading) return []() -> QCoro::Task<> { co_return; }();
        return m_pager.loadNextPage();
    }

protected:
    virtual QCoro::Task<Page> fetchPage(int page) = 0;

    // Puts `item` in place of the one at `index` and publishes the list again.
    void replaceItem(qsizetype index, Item item) { m_pager.replaceItem(index, std::move(item)); }

private:
    static QCoro::Task<> loadFirstPage(QPointer<PagedLoadableController> self) {
        if (!self) co_return;
        QCoro::Task<bool> loading = self->m_pager.loadFirstPage();
        co_await loading;
    }

    Pager<Item> m_pager;
};
