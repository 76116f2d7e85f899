#include "core/ui/kit/app_logo.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/box_shadow.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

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

void AppLogo::paintEvent(QPaintEvent*) {
    QPixmap image;
    if (!QPixmapCache::find(imagePath(), &image)) {
        image.load(imagePath());
        QPixmapCache::insert(imagePath(), image);
    }
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawPixmap(target, image);
}

#include "moc_app_logo.cpp"
