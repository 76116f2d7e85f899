#include "core/ui/paint/stroked_circle.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
void drawnByQt(QPainter& painter, const QPointF& centre, qreal radius, qreal width, const QColor& color) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

// Rings of an outer radius below this many device pixels are left to drawEllipse.
constexpr double kSmallRing = 24;

// The part of the pixel [d − ½, d + ½] across the stroke that [inner, outer] covers.
double coverage(double d, double inner, double outer) {
    return std::clamp(std::min(d + 0.5, outer) - std::max(d - 0.5, inner), 0.0, 1.0);
}
}  // namespace

void paintStrokedCircle(QPainter& painter, const QPointF& centre, qreal radius, qreal width, const QColor& color) {
    if (radius <= 0 || width <= 0 || color.alpha() == 0) return;
    const QPaintEngine* engine = painter.paintEngine();
    const QTransform device = painter.deviceTransform();
    if (!engine || engine->type() != QPaintEngine::Raster || device.type() > QTransform::TxScale ||
        device.m11() != device.m22() || device.m11() <= 0) {
        drawnByQt(painter, centre, radius, width, color);
        return;
    }
    const double scale = device.m11();
    const QPointF c = device.map(centre);
    const double inner = (radius - width / 2) * scale;
    const double outer = (radius + width / 2) * scale;
    // A small ring is a few spans, which the engine draws on this thread, and
    // its curve is tighter than a box filter across the stroke follows.
    if (outer < kSmallRing) {
        drawnByQt(painter, centre, radius, width, color);
        return;
    }
    // The pixels the stroke touches, with the pixel of antialiasing on either side.
    const int left = static_cast<int>(std::floor(c.x() - outer - 1));
    const int top = static_cast<int>(std::floor(c.y() - outer - 1));
    const int side = static_cast<int>(std::ceil(c.x() + outer + 1)) - left;
    const int rows = static_cast<int>(std::ceil(c.y() + outer + 1)) - top;
    QImage picture(side, rows, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    const QRgb full = color.rgba();
    const double alpha = qAlpha(full) / 255.0;
    const double red = qRed(full) * alpha, green = qGreen(full) * alpha, blue = qBlue(full) * alpha;
    const double reachOut = outer + 0.75;
    const double reachIn = std::max(0.0, inner - 0.75);
    for (int y = 0; y < rows; ++y) {
        const double dy = top + y + 0.5 - c.y();
        if (std::abs(dy) >= reachOut) continue;
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        const double far = std::sqrt(reachOut * reachOut - dy * dy);
        const double near = std::abs(dy) < reachIn ? std::sqrt(reachIn * reachIn - dy * dy) : 0;
        // The band crosses the row once through its middle or twice, left and right.
        auto fill = [&](double from, double to) {
            const int first = std::max(0, static_cast<int>(std::floor(c.x() + from - left)));
            const int last = std::min(side - 1, static_cast<int>(std::ceil(c.x() + to - left)));
            for (int x = first; x <= last; ++x) {
                const double dx = left + x + 0.5 - c.x();
                const double a = coverage(std::hypot(dx, dy), inner, outer);
                if (a <= 0) continue;
                line[x] = qRgba(qRound(red * a), qRound(green * a), qRound(blue * a), qRound(qAlpha(full) * a));
            }
        };
        if (near > 0) {
            fill(-far, -near);
            fill(near, far);
        } else {
            fill(-far, far);
        }
    }
    // The picture is in device pixels: drawn through the painter's own
    // mapping to the device (which holds the widget's offset in its window's
    // backing store, not only the world transform), undone to whole pixels.
    const QTransform toDevice = painter.worldTransform().inverted() * device;
    painter.save();
    painter.setWorldTransform(QTransform::fromTranslate(left, top) * toDevice.inverted());
    painter.drawImage(QPointF(0, 0), picture);
    painter.restore();
}
