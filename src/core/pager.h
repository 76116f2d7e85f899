#pragma once

#include "core/app_toast.h"
#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <concepts>
#include <exception>
#include <functional>
#include <utility>

// One page of a paged list as the service answered it: its rows and the
// service's count of all rows.
template <typename Item>
struct PageOf {
    QList<Item> items;
    qint64 total = 0;
};

// The paging state of a list, apart from its rows (whose type the pager
// chooses): what the screens and the load-more trigger read.
class PagerBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)
    Q_PROPERTY(bool loadingFirstPage READ loadingFirstPage NOTIFY loadingFirstPageChanged)

public:
    using QObject::QObject;

    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    // The last total the service answered.
    qint64 total() const { return m_total; }
    // The number of the last page whose rows are held (1 before any).
    int page() const { return m_page; }
    // Page 1 is being fetched.
    bool loadingFirstPage() const { return m_loadingFirstPage; }

signals:
    void itemsChanged();
    void loadingMoreChanged(bool loadingMore);
    void hasMoreChanged(bool hasMore);
    void totalChanged(qint64 total);
    void loadingFirstPageChanged(bool loadingFirstPage);

protected:
    // A first page starts: answers still under way become stale, and a next
    // page under way is given up.
    GenerationCounter::Token startFirstPage();
    // A first page ended; only the current one clears the flag.
    void endFirstPage(GenerationCounter::Token token);
    bool isCurrent(GenerationCounter::Token token) const { return m_generation.isCurrent(token); }
    GenerationCounter::Token generation() const { return m_generation.current(); }
    // Records an answered page: its number, the answer's total, and whether
    // more pages exist. The list ends on the last page by the total and on a
    // page that came back empty, whatever the total still promises.
    void notePage(int page, qint64 total, qsizetype held, bool pageWasEmpty);
    void setLoadingMore(bool loadingMore);
    // Back to no rows: page 1, no total, nothing loading; every answer under
    // way becomes stale.
    void clearState();

private:
    void setLoadingFirstPage(bool loading);

    bool m_loadingMore = false;
    bool m_hasMore = false;
    bool m_loadingFirstPage = false;
    qint64 m_total = 0;
    int m_page = 1;
    GenerationCounter m_generation;
};

// The one pager of every paged list of the client. It holds the rows of
// the pages loaded so far and fetches pages through the function it is
// given, ten rows a page as each list's request says:
// - loadFirstPage puts page 1 in place of every row; a failure is thrown to
//   the caller with the rows, the page number and the flags as they were;
// - loadNextPage appends the next page, one at a time, never while page 1
//   loads and never after the last page; a failure is an error toast and
//   changes nothing, so the next attempt asks the same page again;
// - the list ends on the last page by the total or on an empty page;
// - a new first page and a reset make every answer still under way stale:
//   it applies nothing, so a page of an older list is never appended to a
//   newer one.
template <typename Item>
class Pager final : public PagerBase {
public:
    using Page = PageOf<Item>;
    using Fetch = std::function<QCoro::Task<Page>(int page)>;

    explicit Pager(Fetch fetch, QObject* parent = nullptr) : PagerBase(parent), m_fetch(std::move(fetch)) {}

    const QList<Item>& items() const { return m_items; }

    // Fetches page 1 and puts its rows in place of those held. True when
    // they were put in place; false when a later first page or a reset
    // made this answer stale (nothing applied). A failure is thrown, with
    // the rows, the page and the flags kept.
    QCoro::Task<bool> loadFirstPage() {
        QPointer<Pager> self(this);
        const GenerationCounter::Token token = startFirstPage();
        std::exception_ptr failure;
        Page answer;
        try {
            QCoro::Task<Page> fetching = m_fetch(1);
            answer = co_await fetching;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !isCurrent(token)) co_return false;
        endFirstPage(token);
        if (failure) std::rethrow_exception(failure);
        const bool empty = answer.items.isEmpty();
        setItems(std::move(answer.items));
        notePage(1, answer.total, m_items.size(), empty);
        co_return true;
    }

    // Appends the next page; nothing while one loads, while page 1 loads or
    // after the last page. Never fails: a failure is an error toast.
    QCoro::Task<> loadNextPage() {
        if (loadingMore() || !hasMore() || loadingFirstPage()) co_return;
        QPointer<Pager> self(this);
        const GenerationCounter::Token token = generation();
        const int next = page() + 1;
        setLoadingMore(true);
        std::exception_ptr failure;
        Page answer;
        try {
            QCoro::Task<Page> fetching = m_fetch(next);
            answer = co_await fetching;
        } catch (...) {
            failure = std::current_exception();
        }
        // A page of the list as it was before a reload or a reset: dropped,
        // and a failure of it is not worth a toast.
        if (!self || !isCurrent(token)) co_return;
        if (failure) {
            setLoadingMore(false);
            showErrorToast(failure);
            co_return;
        }
        const bool empty = answer.items.isEmpty();
        QList<Item> rows = m_items;
        rows.append(std::move(answer.items));
        setItems(std::move(rows));
        notePage(next, answer.total, m_items.size(), empty);
        setLoadingMore(false);
    }

    // Puts `item` in place of the row at `index` and publishes the rows again.
    void replaceItem(qsizetype index, Item item) {
        m_items[index] = std::move(item);
        emit itemsChanged();
    }

    // Forgets every row and the paging state; answers under way apply nothing.
    void reset() {
        clearState();
        setItems({});
    }

private:
    void setItems(QList<Item> items) {
        if constexpr (std::equality_comparable<Item>) {
            if (m_items == items) return;
        }
        m_items = std::move(items);
        emit itemsChanged();
    }

    Fetch m_fetch;
    QList<Item> m_items;
};
