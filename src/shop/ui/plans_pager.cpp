/*
 * Slides two widgets side by side according to one animated value between 0 and 1. Page changes
 * set m_page at once and start or set the animation, whose value changes drive place(), so page()
 * gives the target while position() gives the current place. Wheel input reaches takeWheel()
 * either from the pager itself or through the event filter on watched areas.
 */
#include "shop/ui/plans_pager.h"

#include "core/ui/paint/app_animation.h"

#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

PlansPager::PlansPager(QWidget* first, QWidget* second, int initialPage, std::function<void(int)> onSwiped,
                       QWidget* parent)
    : QWidget(parent),
      m_first(first),
      m_second(second),
      m_page(initialPage == 1 ? 1 : 0),
      m_onSwiped(std::move(onSwiped)),
      m_move(new AppAnimation(kMoveDuration, easeOutCubicCurve(), this)) {
    setObjectName(QStringLiteral("PlansPager"));
    first->setParent(this);
    second->setParent(this);
    // Set before the signal is connected, so construction places nothing; the first resize does.
    m_move->setValue(m_page);
    connect(m_move, &AppAnimation::valueChanged, this, &PlansPager::place);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

double PlansPager::position() const {
    return m_move->value();
}

bool PlansPager::isMoving() const {
    return m_move->isAnimating();
}

void PlansPager::animateToPage(int page) {
    m_page = page == 1 ? 1 : 0;
    m_move->animateTo(m_page);
}

void PlansPager::jumpToPage(int page) {
    m_page = page == 1 ? 1 : 0;
    m_move->setValue(m_page);
    place();
}

void PlansPager::setSwipeEnabled(bool enabled) {
    m_swipeEnabled = enabled;
    // Drops a half-made swipe, so its travel cannot count towards one made after switching.
    m_travel = 0;
}

void PlansPager::watchForSwipes(QWidget* area) {
    if (area) area->installEventFilter(this);
}

void PlansPager::place() {
    // At width 400 and position 0.25 the offset is 100: the first page sits at x = -100 and the
    // second at x = 300.
    const int offset = static_cast<int>(std::lround(position() * width()));
    m_first->setGeometry(-offset, 0, width(), height());
    m_second->setGeometry(width() - offset, 0, width(), height());
    // A page wholly outside the pager is not drawn and takes no input.
    m_first->setVisible(offset < width());
    m_second->setVisible(offset > 0);
}

void PlansPager::resizeEvent(QResizeEvent*) {
    place();
}

bool PlansPager::takeWheel(QWheelEvent* event) {
    if (!m_swipeEnabled) return false;
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Pixel deltas win when the device supplies them; otherwise the angle is used.
    const int dx = pixels.isNull() ? angle.x() : pixels.x();
    const int dy = pixels.isNull() ? angle.y() : pixels.y();
    // Only a mostly horizontal motion swipes.
    if (dx == 0 || std::abs(dx) <= std::abs(dy)) return false;
    // Small steps add up: -50, -50 and -30 make -130, which passes 120 and shows page 1.
    m_travel += dx;
    if (std::abs(m_travel) >= kSwipeDistance) {
        // Content moves with the fingers: a leftward motion shows the next page.
        const int next = m_travel < 0 ? 1 : 0;
        m_travel = 0;
        // A swipe towards the page already shown is consumed without a report.
        if (next != m_page) {
            animateToPage(next);
            if (m_onSwiped) m_onSwiped(next);
        }
    }
    if (event->phase() == Qt::ScrollEnd) m_travel = 0;
    // Horizontal input is consumed even below the threshold, so the watched area does not scroll
    // with it.
    return true;
}

bool PlansPager::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && takeWheel(static_cast<QWheelEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

void PlansPager::wheelEvent(QWheelEvent* event) {
    if (takeWheel(event)) {
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

#include "moc_plans_pager.cpp"
