/*
 * Turns mouse events into window moves and maximise toggles. A left press arms the area and
 * records its point; the first move far enough away disarms it before asking for the drag, so one
 * press starts at most one. Release and double click disarm it too.
 */
#include "core/ui/frame/window_drag_area.h"

#include "platform/window_controller.h"

#include <QLineF>
#include <QMouseEvent>

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WindowDragArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    m_armed = true;
    m_pressedAt = event->position();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_armed || !(event->buttons() & Qt::LeftButton)) return;
    // Straight-line distance from the press: from (10, 10), a move to (11, 11) is about 1.41 and
    // ignored, while (12, 10) is exactly 2 and starts the drag.
    if (QLineF(m_pressedAt, event->position()).length() < kPanSlop) return;
    m_armed = false;
    if (WindowController* controller = WindowController::instance()) controller->startDragging();
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    m_armed = false;
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    m_armed = false;
    if (event->button() != Qt::LeftButton) return;
    toggleWindowMaximized();
}

#include "moc_window_drag_area.cpp"
