/*
 * Turns styled spans into placed lines and keeps the outcome in caches of the thread. setSpans()
 * joins the runs into one string and drops the earlier outcome; layout() then looks up text,
 * styles, options and width, and calls build() when nothing is found. After a change of text or
 * options layout() has to run again before size(), paint() or spanAt() answer for the new state.
 * Painting and hit testing both shift lines through alignedX(), so they agree on where a line
 * starts.
 */
#include "core/ui/kit/plain_text_layout.h"

#include "core/ui/kit/recent_cache.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>
#include <limits>

struct PlainTextLayout::Laid {
    qreal width = 0;
    QSizeF size;
    int lineCount = 0;
    bool truncated = false;
    QTextLayout layout;
    // The elided last line of truncated text.
    std::unique_ptr<QTextLayout> tail;
    // Where the tail begins in the whole text; spanAt() adds it to turn a position in the tail
    // into one in m_text.
    int tailStart = 0;
};

namespace {
constexpr qreal kUnbounded = 1e6;

// What a span's look adds to the layout: the font it resolves to (the
// locale's families and the text scale included) and its colour.
struct SpanKey {
    // The same text split at another place has other format ranges, so the lengths are part of the
    // key.
    qsizetype length = 0;
    QFont font;
    bool colorValid = false;
    // The colour is baked into the format ranges of the laid-out text, so a new colour needs its
    // own entry although no glyph moves.
    quint64 color = 0;
    bool underline = false;
    qreal lineHeight = 0;
    bool operator==(const SpanKey&) const = default;
};

struct TextKey {
    QString text;
    QList<SpanKey> spans;
    bool operator==(const TextKey&) const = default;
};

struct LayoutKey {
    TextKey text;
    int alignment = 0;
    int maxLines = 0;
    bool wrap = true;
    bool ellipsis = true;
    qreal width = 0;
    bool operator==(const LayoutKey&) const = default;
};

size_t qHash(const TextKey& key, size_t seed = 0) {
    size_t hash = ::qHash(key.text, seed);
    // Each span is hashed with the hash so far as its seed, which makes the order of the spans
    // count.
    for (const SpanKey& span : key.spans)
        hash = qHashMulti(hash, span.length, span.font, span.color, span.colorValid, span.underline, span.lineHeight);
    return hash;
}

size_t qHash(const LayoutKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.alignment, key.maxLines, key.wrap, key.ellipsis, key.width);
}

TextKey textKeyOf(const QString& text, const QList<TextSpan>& spans) {
    TextKey key{text, {}};
    key.spans.reserve(spans.size());
    for (const TextSpan& span : spans)
        key.spans.append(SpanKey{span.text.size(), span.style.font(), span.style.color.isValid(),
                                 span.style.color.rgba64(), span.style.underline, span.style.lineHeight()});
    return key;
}

// Enough for every text of a few screens; an entry is a shaped QTextLayout.
constexpr qsizetype kLaidCapacity = 512;
constexpr qsizetype kNaturalCapacity = 1024;

thread_local RecentCache<LayoutKey, std::shared_ptr<const PlainTextLayout::Laid>> t_laid(kLaidCapacity);
thread_local RecentCache<TextKey, qreal> t_natural(kNaturalCapacity);
// Raised in build() only; the probe in naturalWidth() is not counted.
thread_local quint64 t_shaped = 0;

QTextCharFormat formatOf(const TextStyle& style) {
    QTextCharFormat format;
    format.setFont(style.font());
    format.setForeground(style.color);
    if (style.underline) {
        format.setFontUnderline(true);
        format.setUnderlineColor(style.color);
    }
    return format;
}
}  // namespace

PlainTextLayout::PlainTextLayout(const QString& text, const TextStyle& style) {
    setText(text, style);
}

void PlainTextLayout::setText(const QString& text, const TextStyle& style) {
    setSpans({TextSpan{text, style}});
}

void PlainTextLayout::setSpans(QList<TextSpan> spans) {
    m_spans = std::move(spans);
    m_text.clear();
    for (const TextSpan& span : m_spans) m_text += span.text;
    m_laid.reset();
}

qreal PlainTextLayout::lineBox() const {
    qreal box = 0;
    // The tallest span sets the height of every line, also of lines it does not appear on. Without
    // spans the default style's height is used.
    for (const TextSpan& span : m_spans) box = std::max(box, span.style.lineHeight());
    return box > 0 ? box : TextStyle{}.lineHeight();
}

// With spans of 5 and 3 characters, character 4 gives 0 and character 5 gives 1. A position at or
// past the end falls to the last span, an empty span is passed over, and without spans the answer
// is -1, which must not be used as an index.
int PlainTextLayout::spanIndexAt(int character) const {
    int start = 0;
    for (int i = 0; i < m_spans.size(); ++i) {
        const int end = start + static_cast<int>(m_spans[i].text.size());
        if (character < end) return i;
        start = end;
    }
    return m_spans.isEmpty() ? -1 : static_cast<int>(m_spans.size()) - 1;
}

void PlainTextLayout::buildLayout(QTextLayout& layout, const QString& text, int fromCharacter, bool wrap) const {
    // QTextLayout breaks lines only at the Unicode line separator.
    QString laidOut = text;
    // One character replaces one, so positions in the layout still match those in m_text.
    laidOut.replace(u'\n', QChar::LineSeparator);
    layout.setText(laidOut);
    const TextStyle base = m_spans.isEmpty() ? TextStyle{} : m_spans[spanIndexAt(fromCharacter)].style;
    layout.setFont(base.font());
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // Lines stay left-aligned at x 0 here, since an unwrapped line is 1e6 wide and would be
    // centred far outside the view. alignedX() adds the shift later.
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    for (const TextSpan& span : m_spans) {
        const int end = start + static_cast<int>(span.text.size());
        // Cuts each span to the part held by `text` and counts from its start. With spans of 5 and
        // 4 characters and a text of 6 starting at 3, the ranges become 0 to 2 and 2 to 6; a span
        // wholly outside gives to <= from and is skipped.
        const int from = std::max(start, fromCharacter) - fromCharacter;
        const int to = std::min(end, fromCharacter + static_cast<int>(text.size())) - fromCharacter;
        if (to > from) formats.append({from, to - from, formatOf(span.style)});
        start = end;
    }
    layout.setFormats(formats);
    // Keeps the shaped glyphs after endLayout(), so drawing a cached layout does not shape it
    // again.
    layout.setCacheEnabled(true);
}

qreal PlainTextLayout::alignedX(qreal lineWidth) const {
    // In a box 200 wide a line of 120 leaves 80 free: it starts at 40 when centred and at 80 when
    // right-aligned. A line wider than the box starts at 0.
    const qreal free = std::max<qreal>(0, size().width() - lineWidth);
    if (m_alignment & Qt::AlignHCenter) return free / 2;
    if (m_alignment & Qt::AlignRight) return free;
    return 0;
}

QSizeF PlainTextLayout::layout(qreal width) {
    const LayoutKey key{
        textKeyOf(m_text, m_spans), static_cast<int>(m_alignment), m_maxLines, m_wrap, m_ellipsis, width};
    if (const std::shared_ptr<const Laid>* found = t_laid.find(key)) {
        // Sharing ownership keeps the outcome alive for this object even after the cache has
        // dropped its entry.
        m_laid = *found;
    } else {
        m_laid = build(width);
        t_laid.insert(key, m_laid);
    }
    return m_laid->size;
}

std::shared_ptr<const PlainTextLayout::Laid> PlainTextLayout::build(qreal width) const {
    ++t_shaped;
    auto laid = std::make_shared<Laid>();
    laid->width = width;
    QTextLayout& layout = laid->layout;
    buildLayout(layout, m_text, 0, m_wrap);
    const qreal box = lineBox();
    // At least 1, so a zero or negative width still gives the lines a positive width to break at.
    const qreal lineWidth = m_wrap ? std::max<qreal>(1, width) : kUnbounded;
    const int limit = m_wrap ? m_maxLines : 1;
    qreal widest = 0;
    int lines = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        const qreal glyphs = line.ascent() + line.descent();
        // With a box of 20, an ascent of 12 and a descent of 4, the first baseline is at 20 * 12 /
        // 16 = 15. The glyphs then start at 3 and end at 19, so the 4 spare units are split 3 to
        // 1. The 0.8 avoids a division by zero for a line without height.
        const qreal baseline = lines * box + box * (glyphs > 0 ? line.ascent() / glyphs : 0.8);
        line.setPosition(QPointF(0, baseline - line.ascent()));
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
        if (limit > 0 && lines == limit) {
            const int end = line.textStart() + line.textLength();
            // Reaching the limit is not enough: text must remain after this line, or an unwrapped
            // line must be wider than the width.
            laid->truncated = end < m_text.size() || (!m_wrap && line.naturalTextWidth() > width);
            break;
        }
    }
    layout.endLayout();
    laid->lineCount = lines;

    if (laid->truncated && m_ellipsis && lines > 0) {
        // The last line is replaced by the rest of the text cut to the width.
        const QTextLine last = layout.lineAt(lines - 1);
        laid->tailStart = last.textStart();
        const TextStyle style = m_spans[spanIndexAt(laid->tailStart)].style;
        // The tail takes everything from the start of the last line, not just what fitted there,
        // so the ellipsis stands for all the text that follows. Line breaks become spaces to keep
        // it on one line.
        QString rest = m_text.mid(laid->tailStart);
        rest.replace(u'\n', u' ');
        const QString elided = QFontMetricsF(style.font()).elidedText(rest, Qt::ElideRight, width);
        laid->tail = std::make_unique<QTextLayout>();
        buildLayout(*laid->tail, elided, laid->tailStart, false);
        laid->tail->beginLayout();
        QTextLine line = laid->tail->createLine();
        line.setLineWidth(kUnbounded);
        const qreal glyphs = line.ascent() + line.descent();
        // The same baseline rule as above, for row lines - 1, so the tail sits exactly where the
        // line it replaces was.
        const qreal baseline = (lines - 1) * box + box * (glyphs > 0 ? line.ascent() / glyphs : 0.8);
        line.setPosition(QPointF(0, baseline - line.ascent()));
        laid->tail->endLayout();
        widest = std::max(widest, std::min(width, line.naturalTextWidth()));
    }
    // For a width of 100, wrapped text whose widest line is 80 takes 80 when left-aligned and 100
    // when centred or right-aligned, as alignedX() needs the full box. An unwrapped line of 300
    // takes 100 with an ellipsis and 300 without.
    qreal used = widest;
    if (m_wrap)
        used =
            (m_alignment & (Qt::AlignHCenter | Qt::AlignRight)) ? std::max<qreal>(0, width) : std::min(widest, width);
    else if (laid->truncated && m_ellipsis)
        used = std::min(widest, width);
    laid->size = QSizeF(used, lines * box);
    return laid;
}

// Before layout() this is a default QSizeF, which is invalid (-1 by -1) rather than zero.
QSizeF PlainTextLayout::size() const {
    return m_laid ? m_laid->size : QSizeF();
}

int PlainTextLayout::lineCount() const {
    return m_laid ? m_laid->lineCount : 0;
}

bool PlainTextLayout::isTruncated() const {
    return m_laid && m_laid->truncated;
}

quint64 PlainTextLayout::shapedLayouts() {
    return t_shaped;
}

// Measures without wrapping and answers the widest line, so line breaks in the text still count.
// The width depends on text and styles alone, hence a cache without the layout options.
qreal PlainTextLayout::naturalWidth() const {
    const TextKey key = textKeyOf(m_text, m_spans);
    if (const qreal* found = t_natural.find(key)) return *found;
    QTextLayout probe;
    buildLayout(probe, m_text, 0, false);
    qreal widest = 0;
    probe.beginLayout();
    for (QTextLine line = probe.createLine(); line.isValid(); line = probe.createLine()) {
        line.setLineWidth(kUnbounded);
        widest = std::max(widest, line.naturalTextWidth());
    }
    probe.endLayout();
    // Rounded up so that text laid out at this width is not wrapped for a fraction: 83.2 becomes
    // 84.
    t_natural.insert(key, std::ceil(widest));
    return std::ceil(widest);
}

void PlainTextLayout::paint(QPainter& painter, const QPointF& origin) const {
    if (!m_laid) return;
    const Laid& laid = *m_laid;
    // The tail stands in for the last line of the main layout, which must not be drawn beneath it.
    const int fullLines = laid.tail ? laid.lineCount - 1 : laid.lineCount;
    for (int i = 0; i < fullLines; ++i) {
        const QTextLine line = laid.layout.lineAt(i);
        line.draw(&painter, origin + QPointF(alignedX(line.naturalTextWidth()), 0));
    }
    if (laid.tail) {
        const QTextLine line = laid.tail->lineAt(0);
        line.draw(&painter, origin + QPointF(alignedX(std::min(laid.width, line.naturalTextWidth())), 0));
    }
}

int PlainTextLayout::spanAt(const QPointF& point) const {
    if (!m_laid) return -1;
    const Laid& laid = *m_laid;
    const qreal box = lineBox();
    // With a box of 20, y 45 falls in row 2. Rounding down rather than towards zero makes a point
    // just above the text row -1, a miss.
    const int index = static_cast<int>(std::floor(point.y() / box));
    if (index < 0 || index >= laid.lineCount) return -1;
    if (laid.tail && index == laid.lineCount - 1) {
        const QTextLine line = laid.tail->lineAt(0);
        const qreal x = point.x() - alignedX(std::min(laid.width, line.naturalTextWidth()));
        if (x < 0 || x > line.naturalTextWidth()) return -1;
        return spanIndexAt(laid.tailStart + line.xToCursor(x));
    }
    const QTextLine line = laid.layout.lineAt(index);
    const qreal x = point.x() - alignedX(line.naturalTextWidth());
    // The empty space beside a line is a miss too, so only the text itself answers a span.
    if (x < 0 || x > line.naturalTextWidth()) return -1;
    // Asks for the character under x, not the nearest gap between two, so the right half of a
    // span's last character still belongs to that span.
    const int cursor = line.xToCursor(x, QTextLine::CursorOnCharacter);
    return spanIndexAt(cursor);
}
