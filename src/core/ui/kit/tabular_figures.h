#pragma once

#include <QPointF>
#include <QString>

class QFontMetricsF;
class QPainter;

// Text whose digits keep one width (tabular figures), so a countdown or an
// amount does not jitter as its digits change. Qt 6.4 cannot ask the font
// for them: each digit is drawn centred in a cell as wide as the font's
// widest digit; every other character takes its own advance.
qreal widestDigitAdvance(const QFontMetricsF& metrics);
qreal tabularTextWidth(const QFontMetricsF& metrics, const QString& text);
// Draws `text` in the painter's font and pen from `baselineStart` (the left
// end of its baseline); answers the x where the text ends.
qreal drawTabularText(QPainter& painter, const QPointF& baselineStart, const QString& text);
