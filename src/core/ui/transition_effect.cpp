/*
 * Fades and scales a widget by painting its pixmap under a transformed painter. The setters store
 * a value and ask for a repaint, which arrives in draw.
 */
#include "core/ui/transition_effect.h"

#include <QPainter>

void TransitionEffect::setOpacity(qreal opacity) {
    if (m_opacity == opacity) return;
    m_opacity = opacity;
    update();
}

void TransitionEffect::setScale(qreal scale) {
    if (m_scale == scale) return;
    m_scale = scale;
    update();
}

void TransitionEffect::setOrigin(const QPointF& origin) {
    m_origin = origin;
    update();
}

void TransitionEffect::draw(QPainter* painter) {
    if (m_opacity >= 1 && m_scale == 1) {
        drawSource(painter);
        return;
    }
    if (m_opacity <= 0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
    // With origin (1, 0), a 200 by 100 box at (0, 0) gives pivot (200, 0); moving there, scaling
    // and moving back keeps that corner still.
    const QPointF pivot(box.left() + box.width() * m_origin.x(), box.top() + box.height() * m_origin.y());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->translate(pivot);
    painter->scale(m_scale, m_scale);
    painter->translate(-pivot);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}
