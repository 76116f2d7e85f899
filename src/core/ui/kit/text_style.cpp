#include "core/ui/kit/text_style.h"

#include "core/app_translations.h"

namespace {
QString cjkFamilyFor(const QString& locale) {
    if (locale == u"zh_TW") return QStringLiteral("Noto Sans CJK TC");
    if (locale == u"ja_JP") return QStringLiteral("Noto Sans CJK JP");
    if (locale == u"ko_KR") return QStringLiteral("Noto Sans CJK KR");
    return QStringLiteral("Noto Sans CJK SC");
}

qreal g_textScale = 1.0;
}  // namespace

qreal TextStyle::textScale() {
    return g_textScale;
}

void TextStyle::setTextScale(qreal scale) {
    g_textScale = scale > 0 ? scale : 1.0;
}

QStringList TextStyle::families() {
    const QString locale = AppTranslations::instance().currentLocale().value_or(QStringLiteral("zh_CN"));
    return {cjkFamilyFor(locale), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"),
            QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")};
}

QFont TextStyle::font() const {
    QFont font;
    font.setFamilies(families());
    font.setPixelSize(qMax(1, qRound(size * g_textScale)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setUnderline(underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}
