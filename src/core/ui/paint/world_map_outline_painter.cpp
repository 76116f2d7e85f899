/*
 * Fills a shared path after mapping its source box onto the canvas.
 */
#include "core/ui/paint/world_map_outline_painter.h"

#include <QPainter>

void WorldMapOutlinePainter::paint(QPainter& painter, const QSizeF& size) const {
    if (!m_path) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size.width() / kSourceBox.width(), size.height() / kSourceBox.height());
    // Applied to points before the scale above, so the offset is in source units.
    painter.translate(-kSourceBox.left(), -kSourceBox.top());
    painter.fillPath(*m_path, m_color);
    painter.restore();
}
