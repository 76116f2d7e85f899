/*
 * Draws blurred box and circle shadows, either straight onto a painter or around a widget through
 * BoxShadowEffect. Both ways meet in paintShadowShape(), which rounds blur and spread, looks for a
 * coloured image, then for an uncoloured mask, and has blurredMask() build one only when both are
 * missing. The mask's margin, the drawing origin and BoxShadow::extent() use the same sum of
 * rounded blur and spread, so a change to one has to be made in all three.
 */
#include "core/ui/paint/box_shadow.h"

#include "core/ui/paint/image_blur.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr int kCacheEntries = 96;

// Draws the shape grown by the spread, leaves room around it for the blur, and returns the blurred
// alpha. Sizes are logical until dpr is applied: a 100 by 40 box with sigma 4, spread 2 and dpr 2
// grows to 104 by 44, gets a margin of 12 and makes a mask of 256 by 136 pixels.
QImage blurredMask(const QSizeF& boxSize, const CornerRadii& radii, bool circle, qreal sigma, qreal spread, qreal dpr) {
    const qreal margin = std::ceil(3 * sigma);
    const QSizeF grown(std::max<qreal>(0, boxSize.width() + 2 * spread),
                       std::max<qreal>(0, boxSize.height() + 2 * spread));
    const QSize pixels = ((grown + QSizeF(2 * margin, 2 * margin)) * dpr).toSize();
    // At least one pixel each way, since a QImage of zero size is null and cannot be painted on.
    QImage mask(pixels.expandedTo(QSize(1, 1)), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const QRectF shape(QPointF(margin, margin), grown);
        if (circle) {
            p.drawEllipse(shape);
        } else {
            const qreal grow = spread;
            // Corners grow with the shape, so a square corner turns round under a positive spread
            // (0 + 2 = 2), and a negative spread stops at square.
            const CornerRadii r{std::max<qreal>(0, radii.topLeft + grow), std::max<qreal>(0, radii.topRight + grow),
                                std::max<qreal>(0, radii.bottomRight + grow),
                                std::max<qreal>(0, radii.bottomLeft + grow)};
            p.drawPath(roundedBoxPath(shape, r));
        }
    }
    if (sigma <= 0) return mask;
    const int w = mask.width();
    const int h = mask.height();
    // The blur works on a tightly packed int array, while QImage may pad its lines, so the bytes
    // are copied line by line.
    std::vector<int> a(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) a[static_cast<size_t>(y) * w + x] = line[x];
    }
    // The mask is in device pixels, so sigma is scaled to them as well.
    blurChannels(a, w, h, 1, sigma * dpr);
    for (int y = 0; y < h; ++y) {
        uchar* line = mask.scanLine(y);
        for (int x = 0; x < w; ++x) line[x] = static_cast<uchar>(std::clamp(a[static_cast<size_t>(y) * w + x], 0, 255));
    }
    return mask;
}

// A mask's shape: a shadow repainted with every frame of a glow finds its
// mask without formatting a key.
struct MaskKey {
    qreal width = 0;
    qreal height = 0;
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;
    bool circle = false;
    qreal sigma = 0;
    qreal spread = 0;
    qreal dpr = 1;
    bool operator==(const MaskKey&) const = default;
};

size_t qHash(const MaskKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.width, key.height, key.topLeft, key.topRight, key.bottomRight, key.bottomLeft,
                      key.circle, key.sigma, key.spread, key.dpr);
}

struct TintedKey {
    MaskKey mask;
    // Holds the alpha too, so one colour at two opacities makes two entries.
    quint64 color = 0;
    bool operator==(const TintedKey&) const = default;
};

size_t qHash(const TintedKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.mask, key.color);
}

// Masks are inserted at the default cost of 1, so the limit counts masks, whatever their size.
QCache<MaskKey, QImage>& maskCache() {
    static QCache<MaskKey, QImage> cache(kCacheEntries);
    return cache;
}

// The masks coloured with a shadow's colour, as they are drawn, up to this
// many KiB: a shadow repainted with its neighbour's frame costs one copy.
constexpr int kTintedCacheKiB = 16 * 1024;

QCache<TintedKey, QImage>& tintedCache() {
    static QCache<TintedKey, QImage> cache(kTintedCacheKiB);
    return cache;
}

// Blur and spread in steps of a quarter pixel: a shadow that pulses passes
// through a few masks, each made once, instead of a new one every frame; a
// quarter pixel of blur is more than anyone sees.
qreal quantized(qreal value) {
    // For example, 1.1 becomes 1.0 and 1.13 becomes 1.25.
    return std::round(value * 4) / 4;
}

void paintShadowShape(QPainter& painter, const QRectF& box, const CornerRadii& radii, bool circle,
                      const BoxShadow& shadow) {
    if (shadow.color.alpha() == 0 || box.isEmpty()) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal sigma = quantized(shadow.sigma());
    const qreal spread = quantized(shadow.spread);
    const MaskKey key{box.width(),      box.height(), radii.topLeft, radii.topRight, radii.bottomRight,
                      radii.bottomLeft, circle,       sigma,         spread,         dpr};
    const TintedKey tintedKey{key, shadow.color.rgba64()};
    QImage* tinted = tintedCache().object(tintedKey);
    if (!tinted) {
        QImage* mask = maskCache().object(key);
        if (!mask) {
            mask = new QImage(blurredMask(box.size(), radii, circle, sigma, spread, dpr));
            // The cache owns the mask from here. Its cost of 1 fits the limit, so the pointer
            // stays good until a later insert evicts it.
            maskCache().insert(key, mask);
        }
        // Colour the mask: the shadow colour wherever the mask has alpha.
        tinted = new QImage(mask->size(), QImage::Format_ARGB32_Premultiplied);
        tinted->fill(Qt::transparent);
        {
            QPainter p(tinted);
            p.drawImage(0, 0, *mask);
            // SourceIn scales the fill by the alpha already there: a half opaque colour over a
            // half covered pixel ends at about a quarter.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(tinted->rect(), shadow.color);
        }
        // Set only after colouring, so that the mask was copied pixel for pixel; from here on the
        // image measures in logical units.
        tinted->setDevicePixelRatio(dpr);
        tintedCache().insert(tintedKey, tinted, static_cast<qsizetype>(tinted->sizeInBytes() / 1024) + 1);
    }
    const qreal margin = std::ceil(3 * sigma);
    // Undoes what the mask added at its top left: with spread 2 and margin 12 the image starts 14
    // left of and above the shifted box.
    const QPointF origin = box.topLeft() + shadow.offset - QPointF(spread + margin, spread + margin);
    painter.drawImage(origin, *tinted);
}
}  // namespace

// The larger offset counts for every side: sigma 4, spread 2 and an offset of (0, 6) give 12 + 2 +
// 6 = 20. A negative spread counts as zero.
qreal BoxShadow::extent() const {
    // As far as the mask that is drawn for it reaches.
    return std::ceil(3 * quantized(sigma())) + std::max<qreal>(0, quantized(spread)) +
           std::max(std::abs(offset.x()), std::abs(offset.y()));
}

// Runs clockwise from the top edge; Qt counts angles counter-clockwise, hence the sweeps of -90.
// Each radius is held to half the shorter side so that neighbouring arcs cannot overlap: on a 100
// by 40 box, 30 becomes 20. A zero radius skips its arc and leaves a sharp corner.
QPainterPath roundedBoxPath(const QRectF& box, const CornerRadii& radii) {
    QPainterPath path;
    const qreal maxRadius = std::min(box.width(), box.height()) / 2;
    const qreal tl = std::min(radii.topLeft, maxRadius);
    const qreal tr = std::min(radii.topRight, maxRadius);
    const qreal br = std::min(radii.bottomRight, maxRadius);
    const qreal bl = std::min(radii.bottomLeft, maxRadius);
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    if (tr > 0) path.arcTo(QRectF(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(box.right(), box.bottom() - br);
    if (br > 0) path.arcTo(QRectF(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(box.left() + bl, box.bottom());
    if (bl > 0) path.arcTo(QRectF(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(box.left(), box.top() + tl);
    if (tl > 0) path.arcTo(QRectF(box.left(), box.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

void paintBoxShadow(QPainter& painter, const QRectF& box, const CornerRadii& radii, const BoxShadow& shadow) {
    paintShadowShape(painter, box, radii, false, shadow);
}

void paintCircleShadow(QPainter& painter, const QRectF& circle, const BoxShadow& shadow) {
    paintShadowShape(painter, circle, {}, true, shadow);
}

void BoxShadowEffect::setShadows(QList<BoxShadow> shadows) {
    m_shadows = std::move(shadows);
    qreal reach = 0;
    for (const BoxShadow& shadow : m_shadows) reach = std::max(reach, shadow.extent());
    // A new bounding rectangle repaints the whole parent widget; a shadow that
    // pulses would do that on every frame. The reach only grows, so a
    // breathing glow repaints its own rectangle from its first widest breath on.
    if (reach > m_reach) {
        m_reach = reach;
        updateBoundingRect();
    }
    // Needed even when the reach stays the same, as the colour, blur or offset may have changed.
    update();
}

void BoxShadowEffect::setRadii(const CornerRadii& radii) {
    m_radii = radii;
    update();
}

void BoxShadowEffect::setCircle(bool circle) {
    m_circle = circle;
    update();
}

void BoxShadowEffect::setClipChildren(bool clip) {
    m_clipChildren = clip;
    update();
}

QRectF BoxShadowEffect::boundingRectFor(const QRectF& rect) const {
    return rect.adjusted(-m_reach, -m_reach, m_reach, m_reach);
}

void BoxShadowEffect::draw(QPainter* painter) {
    const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (const BoxShadow& shadow : m_shadows) {
        if (m_circle) {
            // A box that is not square gets a centred circle across its shorter side.
            const qreal side = std::min(box.width(), box.height());
            QRectF circle(0, 0, side, side);
            circle.moveCenter(box.center());
            paintCircleShadow(*painter, circle, shadow);
        } else {
            paintBoxShadow(*painter, box, m_radii, shadow);
        }
    }
    painter->restore();
    if (!m_clipChildren) {
        drawSource(painter);
        return;
    }
    // Clip paths are not anti-aliased on every paint engine: mask the
    // rendered widget with an anti-aliased shape instead.
    QPoint offset;
    // Without padding the pixmap leaves out the room kept for the shadow, and offset receives
    // where its corner lies.
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    QImage clipped(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
    clipped.setDevicePixelRatio(pixmap.devicePixelRatio());
    clipped.fill(Qt::transparent);
    {
        QPainter p(&clipped);
        p.drawPixmap(0, 0, pixmap);
        // DestinationIn keeps the widget's pixels in proportion to the shape's coverage, which
        // gives the corners their soft edge.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The box is moved into the pixmap's own coordinates, which start at offset.
        p.drawPath(roundedBoxPath(box.translated(-offset), m_radii));
    }
    painter->drawImage(offset, clipped);
}
