/*
 * Builds the shield as a path scaled to the canvas and paints it in layers: an outer glow prepared
 * in an off-screen image, a faint fill, and a gradient border on top. The glow and the border
 * share one path and one gradient, so they stay aligned. The glow value widens both strokes.
 */
#include "core/ui/paint/shield_painter.h"

#include "core/ui/paint/image_blur.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

// Points are fractions of the size, running clockwise from the top middle, with the left half
// mirroring the right.
QPainterPath ShieldPainter::outline(const QSizeF& size) {
    const qreal w = size.width();
    const qreal h = size.height();
    QPainterPath path;
    path.moveTo(0.5 * w, 0);
    path.cubicTo(0.65 * w, 0.06 * h, 0.7 * w, 0.1 * h, w, 0.14 * h);
    path.lineTo(w, 0.48 * h);
    path.cubicTo(w, 0.72 * h, 0.75 * w, 0.88 * h, 0.5 * w, h);
    path.cubicTo(0.25 * w, 0.88 * h, 0, 0.72 * h, 0, 0.48 * h);
    path.lineTo(0, 0.14 * h);
    path.cubicTo(0.3 * w, 0.1 * h, 0.35 * w, 0.06 * h, 0.5 * w, 0);
    path.closeSubpath();
    return path;
}

QLinearGradient ShieldPainter::gradient(const QSizeF& size) {
    QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
    gradient.setColorAt(0, QColor(0xD8, 0x87, 0x59));
    gradient.setColorAt(0.5, QColor(0xC4, 0x39, 0x45));
    gradient.setColorAt(1, QColor(0x69, 0x36, 0x82));
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

void ShieldPainter::paint(QPainter& painter, const QSizeF& size) const {
    if (size.isEmpty()) return;
    const QPainterPath shield = outline(size);
    const QLinearGradient shader = gradient(size);

    // The glow: the stroke blurred in an image of the clip rectangle, then
    // the shield's inside cut out with anti-aliasing, so it shows only outside.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // At full glow the stroke is 5 wide, so 2.5 lies outside the shield. Three sigmas of blur add
    // 15, which together stay within the margin of 20.
    const QRectF reach(-kGlowReach, -kGlowReach, size.width() + 2 * kGlowReach, size.height() + 2 * kGlowReach);
    QImage glow((reach.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    glow.setDevicePixelRatio(dpr);
    {
        QPainter p(&glow);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the shield's origin to (20, 20) in the image, leaving room for the glow above and
        // to the left. Drawing the image at the negative corner later undoes this.
        p.translate(-reach.topLeft());
        p.strokePath(shield, QPen(QBrush(shader), glowWidth()));
    }
    blurImage(glow, kGlowSigma);
    {
        QPainter p(&glow);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-reach.topLeft());
        // This mode erases by the source's alpha, so black matters only for being opaque.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillPath(shield, Qt::black);
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(reach.topLeft(), glow);
    QColor fill(0xC4, 0x39, 0x45);
    fill.setAlphaF(static_cast<float>(fillOpacity()));
    painter.fillPath(shield, fill);
    painter.strokePath(shield, QPen(QBrush(shader), borderWidth()));
    painter.restore();
}
