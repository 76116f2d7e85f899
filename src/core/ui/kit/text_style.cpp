/*
 * Builds fonts from text styles with one scale shared by the whole process; fonts built earlier
 * keep their old size.
 */
#include "core/ui/kit/text_style.h"

#include "core/app_translations.h"
#include "core/ui/kit/locale_font_families.h"

namespace {
qreal g_textScale = 1.0;
}  // namespace

qreal TextStyle::textScale() {
    return g_textScale;
}

void TextStyle::setTextScale(qreal scale) {
    // Zero or a negative scale falls back to 1.
    g_textScale = scale > 0 ? scale : 1.0;
}

QStringList TextStyle::families() {
    return localeFontFamilies(AppTranslations::instance().currentLocale().value_or(QStringLiteral("zh_CN")));
}

QFont TextStyle::font() const {
    QFont font;
    font.setFamilies(families());
    // Size 14 at scale 1.25 is 17.5, rounded to 18; the floor of 1 keeps the pixel size valid.
    font.setPixelSize(qMax(1, qRound(size * g_textScale)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setUnderline(underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}
