/*
 * Dims a canvas around a target by filling one path made of the canvas and the hole.
 */
#include "core/ui/paint/spotlight_painter.h"

#include <QPainter>

QPainterPath SpotlightPainter::scrimPath(const QSizeF& size) const {
    QPainterPath path;
    if (!m_target) return path;
    // A point inside both shapes is enclosed twice, which the even-odd rule counts as outside, so
    // the hole stays unpainted.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(QPointF(0, 0), size));
    path.addRoundedRect(m_target->adjusted(-kPadding, -kPadding, kPadding, kPadding), kRadius, kRadius);
    return path;
}

void SpotlightPainter::paint(QPainter& painter, const QSizeF& size) const {
    if (!m_target) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_scrim);
    painter.drawPath(scrimPath(size));
    painter.restore();
}
