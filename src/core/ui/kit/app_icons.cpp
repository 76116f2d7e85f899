#include "core/ui/kit/app_icons.h"

#include "core/app_log.h"

#include <QFont>
#include <QFontDatabase>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

namespace {
struct IconFont {
    bool loaded = false;
    QString family;
};

const IconFont& iconFont() {
    static const IconFont font = [] {
        IconFont result;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(AppIcons::kFontPath));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (families.isEmpty()) {
            AppLog::warn(QStringLiteral("icon font missing: ") + QString::fromLatin1(AppIcons::kFontPath));
            return result;
        }
        result.loaded = true;
        result.family = families.first();
        return result;
    }();
    return font;
}
}  // namespace

bool AppIcons::ensureLoaded() {
    return iconFont().loaded;
}

namespace {
// The glyph of `icon` in a `size` box drawn by `painter`'s current state.
void drawGlyph(QPainter& painter, const QRectF& glyphBox, const QFont& font, AppIcon icon, const QColor& color) {
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(glyphBox, Qt::AlignCenter, QString(QChar(icon.codepoint)));
    painter.restore();
}
}  // namespace

void AppIcons::paint(QPainter& painter, const QRectF& box, AppIcon icon, qreal size, const QColor& color) {
    const IconFont& font = iconFont();
    if (!font.loaded || icon.isNull() || size <= 0) return;
    QFont glyphFont(font.family);
    glyphFont.setPixelSize(qMax(1, qRound(size)));
    glyphFont.setHintingPreference(QFont::PreferNoHinting);
    QRectF glyphBox(0, 0, size, size);
    glyphBox.moveCenter(box.center());

    // On a raster device and not turned, the glyph is drawn once into a
    // picture in device pixels and copied from it after that: icons sit
    // beside and under the pulses and glows, and each frame of those
    // repaints them. The picture holds the glyph at the scale and the
    // quarter pixel where it falls on the device, so the copy is what the
    // glyph would draw there.
    const QPaintEngine* engine = painter.paintEngine();
    const QTransform world = painter.worldTransform();
    if (!engine || engine->type() != QPaintEngine::Raster || world.type() > QTransform::TxScale ||
        world.m11() != world.m22() || world.m11() <= 0) {
        drawGlyph(painter, glyphBox, glyphFont, icon, color);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    const qreal scale = ratio * world.m11();
    const QPointF device = painter.deviceTransform().map(glyphBox.topLeft());
    const QPoint whole(static_cast<int>(std::floor(device.x())), static_cast<int>(std::floor(device.y())));
    const QPointF offset(std::round((device.x() - whole.x()) * 4) / 4, std::round((device.y() - whole.y()) * 4) / 4);
    const QString key = QStringLiteral("app-icon:%1:%2:%3:%4:%5:%6:%7")
                            .arg(icon.codepoint, 0, 16)
                            .arg(size)
                            .arg(color.rgba(), 0, 16)
                            .arg(ratio)
                            .arg(scale)
                            .arg(offset.x())
                            .arg(offset.y());
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        const int side = static_cast<int>(std::ceil(size * scale)) + 2;
        picture = QPixmap(side, side);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter glyph(&picture);
        glyph.setRenderHints(painter.renderHints());
        // In device pixels, from the glyph box's corner.
        glyph.scale(1 / ratio, 1 / ratio);
        glyph.translate(offset);
        glyph.scale(scale, scale);
        drawGlyph(glyph, QRectF(QPointF(0, 0), glyphBox.size()), glyphFont, icon, color);
        glyph.end();
        QPixmapCache::insert(key, picture);
    }
    painter.save();
    painter.resetTransform();
    painter.drawPixmap(QPointF(whole) / ratio, picture);
    painter.restore();
}
