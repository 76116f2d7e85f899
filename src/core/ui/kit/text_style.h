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

    // Both follow the app's text scale.
    QFont font() const;
    qreal lineHeight() const { return size * height * textScale(); }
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

    // The family list of the current locale (localeFontFamilies).
    static QStringList families();

    // The app's text scale factor (1 unless the app's content frame sets
    // one): every font size and line height is multiplied by it.
    static qreal textScale();
    static void setTextScale(qreal scale);
};
