/*
 * Paints a small centred bar and turns a left-button drag on it into closing the enclosing modal
 * layer. A press records the pointer's global y; moves and the release measure against it, and the
 * first of them to find the distance reached asks for the close.
 */
#include "support/ui/sheet_drag_handle.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"

#include <QMouseEvent>
#include <QPainter>

SheetDragHandle::SheetDragHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SheetDragHandle"));
    setCursor(Qt::OpenHandCursor);
    setFixedHeight(kHeight);
}

QSize SheetDragHandle::sizeHint() const {
    return QSize(static_cast<int>(kBarWidth), kHeight);
}

void SheetDragHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(AppPalette::of(this).textSecondary, 0.35));
    const QRectF bar((width() - kBarWidth) / 2, (height() - kBarHeight) / 2, kBarWidth, kBarHeight);
    painter.drawRoundedRect(bar, kBarHeight / 2, kBarHeight / 2);
}

void SheetDragHandle::mousePressEvent(QMouseEvent* event) {
    m_dragging = event->button() == Qt::LeftButton;
    // Global: the sheet may move under the pointer while it is dragged.
    m_origin = event->globalPosition().y();
    event->accept();
}

void SheetDragHandle::mouseMoveEvent(QMouseEvent* event) {
    // With the press at y 300, a move to 347 does nothing and one to 348 closes. An upward drag
    // gives a negative distance.
    if (m_dragging && event->globalPosition().y() - m_origin >= kCloseDistance) {
        // Cleared before the close, so that the rest of the same drag can't ask for it again.
        m_dragging = false;
        ModalLayer::closeEnclosing(this);
    }
    event->accept();
}

void SheetDragHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->globalPosition().y() - m_origin >= kCloseDistance) ModalLayer::closeEnclosing(this);
    m_dragging = false;
    event->accept();
}

#include "moc_sheet_drag_handle.cpp"
