/*
 * Draws a logo image centred in a fixed square widget. Each paint asks pixmapFor() for a pixmap at
 * the widget's current density, which takes its source from sourcePathFor() and scales it on a
 * cache miss. The result lives in the application-wide QPixmapCache, so widgets with the same
 * source, side and density share it, and an evicted entry is simply built again.
 */
#include "core/ui/kit/app_logo.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/box_shadow.h"

#include <QEvent>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

AppLogo::AppLogo(int size, bool glow, bool tight, QWidget* parent)
    : QWidget(parent), m_size(size), m_glow(glow), m_tight(tight) {
    setFixedSize(size, size);
    if (glow) {
        auto* effect = new BoxShadowEffect(this);
        effect->setCircle(true);
        effect->setShadows({BoxShadow{withOpacity(AppPalette::light().brand, 0.22), QPointF(0, 0), 0.35 * size, 0}});
        setGraphicsEffect(effect);
    }
}

QString AppLogo::imagePath() const {
    return QString::fromLatin1(m_tight ? kTightLogoPath : kLogoPath);
}

QString AppLogo::sourcePathFor(qreal devicePixelRatio) const {
    const qreal side = std::ceil(m_size * devicePixelRatio);
    // At m_size 96 a density of 1 gives side 96 and the tiny file, 1.5 gives 144 and the small
    // one, 2.5 gives 240 and the full one.
    if (m_tight || side > kSmallImageSide) return imagePath();
    return QString::fromLatin1(side == kTinyImageSide ? kTinyLogoPath : kSmallLogoPath);
}

QPixmap AppLogo::pixmapFor(qreal devicePixelRatio) const {
    const QString source = sourcePathFor(devicePixelRatio);
    const int side = std::max(1, static_cast<int>(std::ceil(m_size * devicePixelRatio)));
    // The density belongs in the key: 96 at 2 and 192 at 1 both need 192 pixels, but their pixmaps
    // carry different ratios.
    const QString key = source + u'@' + QString::number(side) + u'/' + QString::number(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // The images are PNG: read by that handler alone, without loading and
    // asking every image plugin first (a few milliseconds of library loading
    // in the splash's first paint).
    QImageReader reader(source, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    pixmap = QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void AppLogo::paintEvent(QPaintEvent*) {
    const QPixmap image = pixmapFor(devicePixelRatioF());
    if (image.isNull()) return;
    QPainter painter(this);
    const QSizeF fitted = image.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), image);
}

#include "moc_app_logo.cpp"
