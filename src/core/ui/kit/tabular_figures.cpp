/*
 * Measures and draws text with digits in equal cells. Both the width sum and the drawing take the
 * cell from the widest of the ten digits, measured in the font at hand.
 */
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/kit/cached_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

qreal widestDigitAdvance(const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

qreal tabularTextWidth(const QFontMetricsF& metrics, const QString& text) {
    const qreal digit = widestDigitAdvance(metrics);
    qreal width = 0;
    for (const QChar c : text) width += c.isDigit() ? digit : metrics.horizontalAdvance(c);
    return width;
}

qreal drawTabularText(QPainter& painter, const QPointF& baselineStart, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const qreal digit = widestDigitAdvance(metrics);
    qreal x = baselineStart.x();
    // Runs without digits are drawn whole, so their shaping stays intact.
    QString run;
    // Draws the pending run at x and moves x past it, so it must run before a digit is placed.
    const auto flush = [&] {
        if (run.isEmpty()) return;
        drawCachedText(painter, QPointF(x, baselineStart.y()), run);
        x += metrics.horizontalAdvance(run);
        run.clear();
    };
    for (const QChar c : text) {
        if (!c.isDigit()) {
            run += c;
            continue;
        }
        flush();
        // With a cell of 9 and a digit 5 wide, the digit starts 2 to the right, while x still
        // moves on by 9.
        drawCachedText(painter, QPointF(x + (digit - metrics.horizontalAdvance(c)) / 2, baselineStart.y()), QString(c));
        x += digit;
    }
    // Text that ends in other characters still has a run waiting here.
    flush();
    return x;
}
