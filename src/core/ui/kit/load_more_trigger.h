#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class PagerBase;
class QAbstractScrollArea;

// Asks a paged list for its next page as the user nears the end of its
// scroll area: a scroll that ends within 240 px of the end (or the distance
// a list gives, 120 for a list in its own box) asks once (the
// list's own guard keeps it to one page at a time). While the rows so far
// do not fill the view (nothing to scroll) and more pages exist, the next
// page is asked at once, as if scrolled to the end, until the view is
// filled or the pages end; otherwise a tall window could never reach the
// later pages. It asks so at most kFillPages pages in a row: pages whose
// rows add nothing to the view (a log that folds them into the days
// already shown, a service that answers the same page again) would
// otherwise be asked for as long as a stale total promises more; a scroll
// or wheel turn at the end, a taller view or a reload lets it ask on. A
// failed page is not asked again by itself: the next scroll, wheel turn at
// the end, resize or reload tries it again, so a failing service gets no
// stream of requests and toasts.
class LoadMoreTrigger : public QObject {
    Q_OBJECT

public:
    static constexpr int kEndDistance = 240;
    // Pages asked in a row while the rows do not fill the view.
    static constexpr int kFillPages = 3;

    // Over the list's pager, whose changes it follows. `busy`, when given,
    // holds the next page off while the list's owner reloads more than the
    // list's first page (the invite page's whole load).
    LoadMoreTrigger(QAbstractScrollArea* area, const PagerBase& pager, std::function<QCoro::Task<>()> loadMore,
                    int endDistance = kEndDistance, std::function<bool()> busy = {});

    // The rows on screen changed: checks once this turn's changes are in.
    void noteListChanged() { scheduleFill(); }
    // The list is loaded anew: a page that failed before may be asked again.
    void noteReloadStarted();

    int endDistance() const { return m_endDistance; }

    // Next-page requests made so far.
    int asks() const { return m_asks; }
    // A failed page waits for the user before it is asked again.
    bool isStalled() const { return m_stalled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool canAsk() const;
    bool nearEnd() const;
    bool fillsView() const;
    void onScrolled();
    void scheduleFill();
    void fill();
    void ask();
    static QCoro::Task<> run(QPointer<LoadMoreTrigger> self, std::function<QCoro::Task<>()> loadMore);

    QPointer<QAbstractScrollArea> m_area;
    QPointer<const PagerBase> m_pager;
    std::function<bool()> m_busy;
    int m_endDistance;
    std::function<QCoro::Task<>()> m_loadMore;
    bool m_fillPending = false;
    bool m_stalled = false;
    int m_asks = 0;
    // Pages the fill rule asked since the user last reached the end, the
    // view grew or the list reloaded.
    int m_fillAsks = 0;
    // Reloads of page 1 started so far.
    int m_reloads = 0;
};
