#include "core/ui/kit/plain_text_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr qreal kUnbounded = 1e6;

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
    m_layout.reset();
    m_tail.reset();
}

qreal PlainTextLayout::lineBox() const {
    qreal box = 0;
    for (const TextSpan& span : m_spans) box = std::max(box, span.style.lineHeight());
    return box > 0 ? box : TextStyle{}.lineHeight();
}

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
    laidOut.replace(u'\n', QChar::LineSeparator);
    layout.setText(laidOut);
    const TextStyle base = m_spans.isEmpty() ? TextStyle{} : m_spans[spanIndexAt(fromCharacter)].style;
    layout.setFont(base.font());
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    for (const TextSpan& span : m_spans) {
        const int end = start + static_cast<int>(span.text.size());
        const int from = std::max(start, fromCharacter) - fromCharacter;
        const int to = std::min(end, fromCharacter + static_cast<int>(text.size())) - fromCharacter;
        if (to > from) formats.append({from, to - from, formatOf(span.style)});
        start = end;
    }
    layout.setFormats(formats);
    layout.setCacheEnabled(true);
}

qreal PlainTextLayout::alignedX(qreal lineWidth) const {
    const qreal free = std::max<qreal>(0, m_size.width() - lineWidth);
    if (m_alignment & Qt::AlignHCenter) return free / 2;
    if (m_alignment & Qt::AlignRight) return free;
    return 0;
}

QSizeF PlainTextLayout::layout(qreal width) {
    m_width = width;
    m_truncated = false;
    m_tail.reset();
    m_layout = std::make_unique<QTextLayout>();
    buildLayout(*m_layout, m_text, 0, m_wrap);
    const qreal box = lineBox();
    const qreal lineWidth = m_wrap ? std::max<qreal>(1, width) : kUnbounded;
    const int limit = m_wrap ? m_maxLines : 1;
    qreal widest = 0;
    int lines = 0;
    m_layout->beginLayout();
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        const qreal glyphs = line.ascent() + line.descent();
        const qreal baseline = lines * box + box * (glyphs > 0 ? line.ascent() / glyphs : 0.8);
        line.setPosition(QPointF(0, baseline - line.ascent()));
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
        if (limit > 0 && lines == limit) {
            const int end = line.textStart() + line.textLength();
            m_truncated = end < m_text.size() || (!m_wrap && line.naturalTextWidth() > width);
            break;
        }
    }
    m_layout->endLayout();
    m_lineCount = lines;

    if (m_truncated && m_ellipsis && lines > 0) {
        // The last line is replaced by the rest of the text cut to the width.
        const QTextLine last = m_layout->lineAt(lines - 1);
        m_tailStart = last.textStart();
        const TextStyle style = m_spans[spanIndexAt(m_tailStart)].style;
        QString rest = m_text.mid(m_tailStart);
        rest.replace(u'\n', u' ');
        const QString elided = QFontMetricsF(style.font()).elidedText(rest, Qt::ElideRight, width);
        m_tail = std::make_unique<QTextLayout>();
        buildLayout(*m_tail, elided, m_tailStart, false);
        m_tail->beginLayout();
        QTextLine line = m_tail->createLine();
        line.setLineWidth(kUnbounded);
        const qreal glyphs = line.ascent() + line.descent();
        const qreal baseline = (lines - 1) * box + box * (glyphs > 0 ? line.ascent() / glyphs : 0.8);
        line.setPosition(QPointF(0, baseline - line.ascent()));
        m_tail->endLayout();
        widest = std::max(widest, std::min(width, line.naturalTextWidth()));
    }
    qreal used = widest;
    if (m_wrap)
        used =
            (m_alignment & (Qt::AlignHCenter | Qt::AlignRight)) ? std::max<qreal>(0, width) : std::min(widest, width);
    else if (m_truncated && m_ellipsis)
        used = std::min(widest, width);
    m_size = QSizeF(used, lines * box);
    return m_size;
}

qreal PlainTextLayout::naturalWidth() const {
    QTextLayout probe;
    buildLayout(probe, m_text, 0, false);
    qreal widest = 0;
    probe.beginLayout();
    for (QTextLine line = probe.createLine(); line.isValid(); line = probe.createLine()) {
        line.setLineWidth(kUnbounded);
        widest = std::max(widest, line.naturalTextWidth());
    }
    probe.endLayout();
    return std::ceil(widest);
}

void PlainTextLayout::paint(QPainter& painter, const QPointF& origin) const {
    if (!m_layout) return;
    const int fullLines = m_tail ? m_lineCount - 1 : m_lineCount;
    for (int i = 0; i < fullLines; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        line.draw(&painter, origin + QPointF(alignedX(line.naturalTextWidth()), 0));
    }
    if (m_tail) {
        const QTextLine line = m_tail->lineAt(0);
        line.draw(&painter, origin + QPointF(alignedX(std::min(m_width, line.naturalTextWidth())), 0));
    }
}

int PlainTextLayout::spanAt(const QPointF& point) const {
    if (!m_layout) return -1;
    const qreal box = lineBox();
    const int index = static_cast<int>(std::floor(point.y() / box));
    if (index < 0 || index >= m_lineCount) return -1;
    if (m_tail && index == m_lineCount - 1) {
        const QTextLine line = m_tail->lineAt(0);
        const qreal x = point.x() - alignedX(std::min(m_width, line.naturalTextWidth()));
        if (x < 0 || x > line.naturalTextWidth()) return -1;
        return spanIndexAt(m_tailStart + line.xToCursor(x));
    }
    const QTextLine line = m_layout->lineAt(index);
    const qreal x = point.x() - alignedX(line.naturalTextWidth());
    if (x < 0 || x > line.naturalTextWidth()) return -1;
    const int cursor = line.xToCursor(x, QTextLine::CursorOnCharacter);
    return spanIndexAt(cursor);
}
