/*
 * Draws icons as single characters of a font registered on first use. Both public functions go
 * through iconFont(), whose static result lasts for the whole process, failure included: a missing
 * font is logged once and painting then returns early.
 */
#include "core/ui/kit/app_icons.h"

#include "core/app_log.h"
#include "core/ui/kit/cached_text.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>

namespace {
struct IconFont {
    bool loaded = false;
    QString family;
};

const IconFont& iconFont() {
    static const IconFont font = [] {
        IconFont result;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(AppIcons::kFontPath));
        // A failed registration gives a negative id, treated like a file without families.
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

void AppIcons::paint(QPainter& painter, const QRectF& box, AppIcon icon, qreal size, const QColor& color) {
    const IconFont& font = iconFont();
    if (!font.loaded || icon.isNull() || size <= 0) return;
    QFont glyphFont(font.family);
    // Pixel sizes must be above zero: 0.4 would round to 0, so it becomes 1.
    glyphFont.setPixelSize(qMax(1, qRound(size)));
    glyphFont.setHintingPreference(QFont::PreferNoHinting);
    painter.save();
    painter.setFont(glyphFont);
    painter.setPen(color);
    QRectF glyphBox(0, 0, size, size);
    // The glyph keeps its own square whatever the box: size 18 in a 40 by 48 box at the origin
    // lands at (11, 15).
    glyphBox.moveCenter(box.center());
    drawCachedText(painter, glyphBox, Qt::AlignCenter, QString(QChar(icon.codepoint)));
    painter.restore();
}
