#pragma once

#include <QString>

class QFontMetricsF;
class QPainter;
struct TextStyle;

// Text whose digits all take the widest digit's advance, so a changing
// number does not jitter (Qt 6.4 cannot ask the font for tabular figures).
qreal tabularTextWidth(const QString& text, const QFontMetricsF& metrics);
// Paints `text` on one line with its left end at x and its box's vertical
// centre at centreY, in the style's font and colour.
void paintTabularText(QPainter& painter, const QString& text, const TextStyle& style, qreal x, qreal centreY);
