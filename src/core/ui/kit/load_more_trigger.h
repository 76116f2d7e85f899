#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class PagedLoadableControllerBase;
class QAbstractScrollArea;

// Asks a paged list for its next page as the user nears the end of its
// scroll area: a scroll that ends within 240 px of the end asks once (the
// list's own guard keeps it to one page at a time). While the rows so far
// do not fill the view (nothing to scroll) and more pages exist, the next
// page is asked at once, as if scrolled to the end, until the view is
// filled or the pages end; otherwise a tall window could never reach the
// later pages. A failed page is not asked again by itself: the next
// scroll, wheel turn at the end, resize or reload tries it again, so a
// failing service gets no stream of requests and toasts.
class LoadMoreTrigger : public QObject {
    Q_OBJECT

public:
    static constexpr int kEndDistance = 240;

    LoadMoreTrigger(QAbstractScrollArea* area, PagedLoadableControllerBase& list,
                    std::function<QCoro::Task<>()> loadMore);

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
    QPointer<PagedLoadableControllerBase> m_list;
    std::function<QCoro::Task<>()> m_loadMore;
    bool m_fillPending = false;
    bool m_stalled = false;
    int m_asks = 0;
    // Reloads of page 1 started so far.
    int m_reloads = 0;
};
