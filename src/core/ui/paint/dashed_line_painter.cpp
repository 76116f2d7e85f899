/*
 * Splits the canvas width into dashes at half its height and strokes each as its own line.
 */
#include "core/ui/paint/dashed_line_painter.h"

#include <QPainter>

#include <algorithm>

QList<QLineF> DashedLinePainter::segments(const QSizeF& size) {
    QList<QLineF> dashes;
    const qreal y = size.height() / 2;
    // Width 23 gives dashes 0–5, 10–15 and 20–23. The round caps add 0.7 to each end when painted.
    for (qreal x = 0; x < size.width(); x += kPeriod) dashes.append(QLineF(x, y, std::min(x + kDash, size.width()), y));
    return dashes;
}

void DashedLinePainter::paint(QPainter& painter, const QSizeF& size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, kStrokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    for (const QLineF& dash : segments(size)) painter.drawLine(dash);
    painter.restore();
}
