#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AppAnimation;

// The plans tab's two-page horizontal pager (page 0 packs, page 1
// partners). It moves between its pages over 260 ms (ease-out cubic) when
// asked, and a horizontal swipe (touchpad or horizontal wheel) over a
// watched area moves it to the neighbouring page and reports that page.
// While swiping is off (one kind only) it ignores swipes.
class PlansPager : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kMoveDuration{260};
    // Horizontal wheel travel (eighths of a degree, or pixels) that makes a swipe.
    static constexpr int kSwipeDistance = 120;

    PlansPager(QWidget* first, QWidget* second, int initialPage, std::function<void(int)> onSwiped,
               QWidget* parent = nullptr);

    int page() const { return m_page; }
    // 0 (first page) … 1 (second page), moving.
    double position() const;
    bool isMoving() const;
    void animateToPage(int page);
    void jumpToPage(int page);
    void setSwipeEnabled(bool enabled);
    // Horizontal wheel input over `area` swipes the pager.
    void watchForSwipes(QWidget* area);
    QWidget* pageWidget(int page) const { return page == 0 ? m_first : m_second; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool takeWheel(QWheelEvent* event);
    void place();

    QWidget* m_first;
    QWidget* m_second;
    int m_page;
    std::function<void(int)> m_onSwiped;
    bool m_swipeEnabled = true;
    int m_travel = 0;
    AppAnimation* m_move;
};
