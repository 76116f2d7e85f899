/*
 * Measures and paints text in which each digit fills a cell as wide as the font's widest digit,
 * while other characters keep their own advance. Both functions step through the string by the
 * same rule, so a measured width matches the painted one when the metrics come from the style's
 * font.
 */
#include "nodes/ui/tabular_figures.h"

#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {
qreal digitAdvance(const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}
}  // namespace

qreal tabularTextWidth(const QString& text, const QFontMetricsF& metrics) {
    const qreal digit = digitAdvance(metrics);
    qreal width = 0;
    for (const QChar character : text) width += character.isDigit() ? digit : metrics.horizontalAdvance(character);
    return width;
}

void paintTabularText(QPainter& painter, const QString& text, const TextStyle& style, qreal x, qreal centreY) {
    const QFont font = style.font();
    const QFontMetricsF metrics(font);
    const qreal digit = digitAdvance(metrics);
    // With ascent 12 and descent 4 the baseline lies 4 below the centre.
    const qreal baseline = centreY + (metrics.ascent() - metrics.descent()) / 2;
    painter.save();
    painter.setFont(font);
    painter.setPen(style.color);
    for (const QChar character : text) {
        const qreal advance = metrics.horizontalAdvance(character);
        const qreal cell = character.isDigit() ? digit : advance;
        // A digit 6 wide in a cell of 8 starts 1 further right.
        drawCachedText(painter, QPointF(x + (cell - advance) / 2, baseline), QString(character));
        x += cell;
    }
    painter.restore();
}
