#pragma once

#include <QString>
#include <QStringList>

// The font families the client's texts ask for in `locale`: the locale's own
// Noto CJK cut first (so Chinese, Japanese and Korean use their own glyph
// forms), then fallbacks. Header only and free of the rest of App, so the
// start-up benchmark's text window draws with exactly these.
inline QStringList localeFontFamilies(const QString& locale) {
    QString cjk = QStringLiteral("Noto Sans CJK SC");
    if (locale == u"zh_TW") cjk = QStringLiteral("Noto Sans CJK TC");
    if (locale == u"ja_JP") cjk = QStringLiteral("Noto Sans CJK JP");
    if (locale == u"ko_KR") cjk = QStringLiteral("Noto Sans CJK KR");
    return {cjk, QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("sans-serif")};
}
