/*
 * Turns scroll, wheel, resize and pager signals into next-page requests for one scroll area. A
 * user's move to the end goes straight to ask(), while pager and range changes are folded into one
 * queued fill(), which asks only while there is nothing to scroll. Both paths pass canAsk() first.
 * run() compares the pager before and after a load and sets m_stalled on a failure, which stops
 * fill() until a user action or a reload clears it.
 */
#include "core/ui/kit/load_more_trigger.h"

#include "core/async.h"
#include "core/pager.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

LoadMoreTrigger::LoadMoreTrigger(QAbstractScrollArea* area, const PagerBase& pager,
                                 std::function<QCoro::Task<>()> loadMore, int endDistance, std::function<bool()> busy)
    : QObject(area),
      m_area(area),
      m_pager(&pager),
      m_busy(std::move(busy)),
      m_endDistance(endDistance),
      m_loadMore(std::move(loadMore)) {
    QScrollBar* bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { onScrolled(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { scheduleFill(); });
    area->viewport()->installEventFilter(this);
    connect(&pager, &PagerBase::itemsChanged, this, [this] { scheduleFill(); });
    connect(&pager, &PagerBase::hasMoreChanged, this, [this] { scheduleFill(); });
    connect(&pager, &PagerBase::loadingMoreChanged, this, [this] { scheduleFill(); });
    connect(&pager, &PagerBase::loadingFirstPageChanged, this, [this](bool loading) {
        if (loading)
            noteReloadStarted();
        else
            scheduleFill();
    });
    // A pager filled before this object existed sends no signal for it, so the first check is
    // queued here.
    scheduleFill();
}

// A reload starts the list over: a page that failed before may be asked again.
void LoadMoreTrigger::noteReloadStarted() {
    m_stalled = false;
    m_fillAsks = 0;
    // A load still under way compares this count, so a page number left unchanged by a reload is
    // not taken for a failure.
    ++m_reloads;
    scheduleFill();
}

bool LoadMoreTrigger::canAsk() const {
    // An empty m_busy is tested first, since calling an empty std::function throws.
    return m_pager && m_pager->hasMore() && !m_pager->loadingMore() && !m_pager->loadingFirstPage() &&
           !(m_busy && m_busy());
}

bool LoadMoreTrigger::fillsView() const {
    return m_area && m_area->verticalScrollBar()->maximum() > 0;
}

bool LoadMoreTrigger::nearEnd() const {
    if (!m_area) return false;
    const QScrollBar* bar = m_area->verticalScrollBar();
    // With a maximum of 1000 and a distance of 240 this holds from 760 on. With nothing to scroll
    // it holds too (0 >= -240), which the wheel handling relies on.
    return bar->value() >= bar->maximum() - m_endDistance;
}

void LoadMoreTrigger::onScrolled() {
    // Without the fillsView() test a value change in an unfilled view would reset the fill limit.
    if (!fillsView() || !nearEnd()) return;
    m_stalled = false;
    m_fillAsks = 0;
    if (canAsk()) ask();
}

bool LoadMoreTrigger::eventFilter(QObject* watched, QEvent* event) {
    if (m_area && watched == m_area->viewport()) {
        if (event->type() == QEvent::Resize) {
            m_stalled = false;
            const auto* resize = static_cast<QResizeEvent*>(event);
            // Only a taller view gets a new run of fill pages; a change of width clears the stall
            // but keeps the count.
            if (resize->size().height() > resize->oldSize().height()) m_fillAsks = 0;
            scheduleFill();
        } else if (event->type() == QEvent::Wheel) {
            // Turning the wheel on towards the end where the bar cannot move
            // any more (or has nothing to scroll) counts as a scroll to the end.
            const auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->angleDelta().y() < 0 && nearEnd()) {
                m_stalled = false;
                m_fillAsks = 0;
                if (canAsk()) ask();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// Checks once the changes of this turn (items, range, flags) have all arrived.
void LoadMoreTrigger::scheduleFill() {
    if (m_fillPending) return;
    m_fillPending = true;
    QMetaObject::invokeMethod(
        this, [this] { fill(); }, Qt::QueuedConnection);
}

void LoadMoreTrigger::fill() {
    // Cleared before the checks, so a change that ask() causes can queue the next one.
    m_fillPending = false;
    if (m_stalled || fillsView() || m_fillAsks >= kFillPages || !canAsk()) return;
    ++m_fillAsks;
    ask();
}

void LoadMoreTrigger::ask() {
    ++m_asks;
    fireAndForget(run(QPointer<LoadMoreTrigger>(this), m_loadMore));
}

// Static, with its arguments held by value: the coroutine may outlive the trigger, and its frame
// keeps loadMore alive.
QCoro::Task<> LoadMoreTrigger::run(QPointer<LoadMoreTrigger> self, std::function<QCoro::Task<>()> loadMore) {
    if (!self->m_pager) co_return;
    const int page = self->m_pager->page();
    const int reloads = self->m_reloads;
    QCoro::Task<> loading = loadMore();
    co_await loading;
    // Either object may have been destroyed during the wait.
    if (!self || !self->m_pager) co_return;
    // The page did not advance and nothing reloaded the list meanwhile: it failed.
    if (self->m_pager->page() == page && self->m_reloads == reloads && self->m_pager->hasMore()) self->m_stalled = true;
}

#include "moc_load_more_trigger.cpp"
