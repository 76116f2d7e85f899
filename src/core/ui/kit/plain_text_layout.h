#pragma once

#include "core/ui/kit/text_style.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

// One run of text in its own style.
struct TextSpan {
    QString text;
    TextStyle style;
};

// Lays out and paints plain text: never markup, whatever the text holds.
// Each line takes the style's line height, with the extra space shared
// above and below the glyphs in proportion to ascent and descent. Lines wrap
// at the width given to layout(); with a line limit the last line ends in an
// ellipsis when the text goes on.
//
// Laying text out (shaping it) costs far more than painting it, and views
// lay out in every paint: the outcome of layout() and naturalWidth() is kept
// in a small cache of the thread, shared by every layout of the same text,
// styles (with the fonts they resolve to and their colours), options and
// width, so a repaint of unchanged text shapes nothing.
class PlainTextLayout {
public:
    PlainTextLayout() = default;
    PlainTextLayout(const QString& text, const TextStyle& style);

    void setText(const QString& text, const TextStyle& style);
    // Several runs in their own styles; the line height is the tallest run's.
    void setSpans(QList<TextSpan> spans);
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    // 0: no limit.
    void setMaxLines(int maxLines) { m_maxLines = maxLines; }
    // Off: one line that never wraps (it may be wider than the width).
    void setWrap(bool wrap) { m_wrap = wrap; }
    void setEllipsis(bool ellipsis) { m_ellipsis = ellipsis; }

    const QString& text() const { return m_text; }
    const QList<TextSpan>& spans() const { return m_spans; }

    // Lays the text out in `width`; answers the size it takes (its width is
    // the widest line, or `width` for aligned text that must fill it).
    QSizeF layout(qreal width);
    QSizeF size() const;
    // The width of the whole text on one line.
    qreal naturalWidth() const;
    int lineCount() const;
    bool isTruncated() const;

    // Paints at `origin` (the top-left of the laid-out box of `width`).
    void paint(QPainter& painter, const QPointF& origin) const;
    // The index of the span under `point` (relative to the origin), or -1.
    int spanAt(const QPointF& point) const;

    // How many times this thread has shaped a text for layout() (a cache
    // miss); for tests.
    static quint64 shapedLayouts();

    // The outcome of one layout: immutable once made, shared through the cache.
    struct Laid;

private:
    // Fills `layout` with `text`, the part of the whole text that starts at
    // `fromCharacter`, in the spans' formats.
    void buildLayout(QTextLayout& layout, const QString& text, int fromCharacter, bool wrap) const;
    qreal lineBox() const;
    qreal alignedX(qreal lineWidth) const;
    std::shared_ptr<const Laid> build(qreal width) const;
    int spanIndexAt(int character) const;

    QString m_text;
    QList<TextSpan> m_spans;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_maxLines = 0;
    bool m_wrap = true;
    bool m_ellipsis = true;

    std::shared_ptr<const Laid> m_laid;
};
