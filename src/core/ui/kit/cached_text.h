#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

class QFont;
class QPainter;

// QPainter::drawText for text that is painted again and again (a label under
// an animation repaints with every frame). Shaping the text is what drawing
// it costs; here each text keeps its layout, per font, in a small cache of
// the thread, so a repaint only draws its glyphs. The text is drawn where
// QPainter::drawText puts it, in the painter's font and pen.

// The text starts at `baseline`'s x on that baseline.
void drawCachedText(QPainter& painter, const QPointF& baseline, const QString& text);
// One line aligned in `box` by `flags` (Qt::AlignmentFlag, Qt::TextSingleLine,
// Qt::TextDontClip), clipped to the box when it does not fit unless
// Qt::TextDontClip is given. Wrapping, mnemonics, tabs, several lines and
// right-to-left text are left to QPainter::drawText.
void drawCachedText(QPainter& painter, const QRectF& box, int flags, const QString& text);
// QFontMetricsF(font).horizontalAdvance(text), kept like the layouts.
qreal cachedAdvance(const QFont& font, const QString& text);
// QFontMetricsF(font).elidedText(text, mode, width), kept like the layouts.
QString cachedElidedText(const QFont& font, const QString& text, Qt::TextElideMode mode, qreal width);

// How many texts this thread has shaped for the functions above (a cache
// miss each); for tests.
quint64 cachedTextShapings();
