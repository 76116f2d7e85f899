#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

// A circle of `radius` stroked `width` wide in `color`, antialiased: what
// QPainter::drawEllipse draws with a pen of that width and no brush.
//
// Drawn by the painter's raster engine, a large ring is cut into hundreds of
// spans, and the engine hands each batch of them to the thread pool: for a
// thin ring repainted on every frame, the wake-ups of the pool cost far more
// than the ring. On a raster device neither turned nor stretched, this works
// out the ring's coverage in the band around the circle itself (the pixel's
// reach across the stroke, a box filter one pixel wide) into a picture of
// the ring's box and copies that; elsewhere, and for a small ring, it leaves
// the ring to drawEllipse.
void paintStrokedCircle(QPainter& painter, const QPointF& centre, qreal radius, qreal width, const QColor& color);
