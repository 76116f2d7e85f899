#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

// Size / weight / line height and colour of one text, as the elements of
// the kit give them. The line height is a multiple of the size; each line
// of a text takes exactly size × height.
struct TextStyle {
    qreal size = 14;
    int weight = 400;
    qreal height = 1.4;
    QColor color;
    bool underline = false;

    QFont font() const;
    qreal lineHeight() const { return size * height; }
    TextStyle withColor(const QColor& newColor) const {
        TextStyle style = *this;
        style.color = newColor;
        return style;
    }
    TextStyle withWeight(int newWeight) const {
        TextStyle style = *this;
        style.weight = newWeight;
        return style;
    }

    // The family list of the current locale: its Noto CJK cut first (so
    // Chinese, Japanese and Korean use their own glyph forms), then fallbacks.
    static QStringList families();
};
