#include "core/ui/kit/load_more_trigger.h"

#include "core/async.h"
#include "core/loadable_controller.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace {
LoadMoreTrigger::Source sourceOf(PagedLoadableControllerBase& list) {
    QPointer<PagedLoadableControllerBase> held(&list);
    return {
        [held] { return held && held->hasMore(); },
        [held] { return held && held->loadingMore(); },
        [held] { return held && held->status() == PageState::loading; },
        [held] { return held ? held->page() : 0; },
    };
}
}  // namespace

LoadMoreTrigger::LoadMoreTrigger(QAbstractScrollArea* area, Source source, std::function<QCoro::Task<>()> loadMore,
                                 int endDistance)
    : QObject(area),
      m_area(area),
      m_source(std::move(source)),
      m_endDistance(endDistance),
      m_loadMore(std::move(loadMore)) {
    QScrollBar* bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { onScrolled(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { scheduleFill(); });
    area->viewport()->installEventFilter(this);
    scheduleFill();
}

LoadMoreTrigger::LoadMoreTrigger(QAbstractScrollArea* area, PagedLoadableControllerBase& list,
                                 std::function<QCoro::Task<>()> loadMore, int endDistance)
    : LoadMoreTrigger(area, sourceOf(list), std::move(loadMore), endDistance) {
    connect(&list, &PagedLoadableControllerBase::hasMoreChanged, this, [this] { scheduleFill(); });
    connect(&list, &PagedLoadableControllerBase::loadingMoreChanged, this, [this] { scheduleFill(); });
    connect(&list, &PagedLoadableControllerBase::itemsChanged, this, [this] { scheduleFill(); });
    connect(&list, &LoadableController::statusChanged, this, [this](PageState status) {
        if (status == PageState::loading) noteReloadStarted();
        scheduleFill();
    });
}

// A reload starts the list over: a page that failed before may be asked again.
void LoadMoreTrigger::noteReloadStarted() {
    m_stalled = false;
    ++m_reloads;
    scheduleFill();
}

bool LoadMoreTrigger::canAsk() const {
    return m_source.hasMore() && !m_source.loadingMore() && !m_source.reloading();
}

bool LoadMoreTrigger::fillsView() const {
    return m_area && m_area->verticalScrollBar()->maximum() > 0;
}

bool LoadMoreTrigger::nearEnd() const {
    if (!m_area) return false;
    const QScrollBar* bar = m_area->verticalScrollBar();
    return bar->value() >= bar->maximum() - m_endDistance;
}

void LoadMoreTrigger::onScrolled() {
    if (!fillsView() || !nearEnd()) return;
    m_stalled = false;
    if (canAsk()) ask();
}

bool LoadMoreTrigger::eventFilter(QObject* watched, QEvent* event) {
    if (m_area && watched == m_area->viewport()) {
        if (event->type() == QEvent::Resize) {
            m_stalled = false;
            scheduleFill();
        } else if (event->type() == QEvent::Wheel) {
            // Turning the wheel on towards the end where the bar cannot move
            // any more (or has nothing to scroll) counts as a scroll to the end.
            const auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->angleDelta().y() < 0 && nearEnd()) {
                m_stalled = false;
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
    m_fillPending = false;
    if (!m_stalled && !fillsView() && canAsk()) ask();
}

void LoadMoreTrigger::ask() {
    ++m_asks;
    fireAndForget(run(QPointer<LoadMoreTrigger>(this), m_loadMore));
}

QCoro::Task<> LoadMoreTrigger::run(QPointer<LoadMoreTrigger> self, std::function<QCoro::Task<>()> loadMore) {
    const int page = self->m_source.page();
    const int reloads = self->m_reloads;
    QCoro::Task<> loading = loadMore();
    co_await loading;
    if (!self) co_return;
    // The page did not advance and nothing reloaded the list meanwhile: it failed.
    if (self->m_source.page() == page && self->m_reloads == reloads && self->m_source.hasMore()) self->m_stalled = true;
}

#include "moc_load_more_trigger.cpp"
