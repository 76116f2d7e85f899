#include "core/ui/kit/cached_text.h"

#include "core/ui/kit/recent_cache.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace {
struct TextKey {
    QString text;
    QFont font;
    bool operator==(const TextKey&) const = default;
};

size_t qHash(const TextKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font);
}

struct ElisionKey {
    TextKey text;
    int mode = 0;
    qreal width = 0;
    bool operator==(const ElisionKey&) const = default;
};

size_t qHash(const ElisionKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.mode, key.width);
}

struct Shaped {
    QStaticText text;
    // The line's ascent (the baseline's distance below the static text's
    // top) and its box as QPainter::drawText aligns it: the advance across,
    // ascent and descent down (a static text's own size adds the leading).
    qreal ascent = 0;
    QSizeF size;
};

// Enough for the texts of a few screens.
constexpr qsizetype kCapacity = 1024;

thread_local quint64 t_shapings = 0;

const Shaped& shapedOf(const QString& text, const QFont& font) {
    thread_local RecentCache<TextKey, Shaped> cache(kCapacity);
    const TextKey key{text, font};
    if (const Shaped* found = cache.find(key)) return *found;
    ++t_shapings;
    Shaped shaped;
    shaped.text = QStaticText(text);
    shaped.text.setTextFormat(Qt::PlainText);
    shaped.text.prepare(QTransform(), font);
    QTextLayout probe(text, font);
    probe.beginLayout();
    if (QTextLine line = probe.createLine(); line.isValid()) {
        line.setLineWidth(std::numeric_limits<int>::max() / 256);
        shaped.ascent = line.ascent();
        shaped.size = QSizeF(line.horizontalAdvance(), line.ascent() + line.descent());
    }
    probe.endLayout();
    return cache.insert(key, std::move(shaped));
}

bool laidOutByQt(const QPainter& painter, const QString& text) {
    const auto breaks = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    return std::any_of(text.cbegin(), text.cend(), breaks) || painter.layoutDirection() == Qt::RightToLeft ||
           text.isRightToLeft();
}
}  // namespace

void drawCachedText(QPainter& painter, const QPointF& baseline, const QString& text) {
    if (text.isEmpty()) return;
    if (laidOutByQt(painter, text)) {
        painter.drawText(baseline, text);
        return;
    }
    const Shaped& shaped = shapedOf(text, painter.font());
    painter.drawStaticText(QPointF(baseline.x(), baseline.y() - shaped.ascent), shaped.text);
}

void drawCachedText(QPainter& painter, const QRectF& box, int flags, const QString& text) {
    if (text.isEmpty()) return;
    constexpr int kQtOnly = Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::TextShowMnemonic | Qt::TextHideMnemonic |
                            Qt::TextExpandTabs | Qt::TextJustificationForced | Qt::AlignJustify | Qt::TextDontPrint;
    if ((flags & kQtOnly) || laidOutByQt(painter, text)) {
        painter.drawText(box, flags, text);
        return;
    }
    const Shaped& shaped = shapedOf(text, painter.font());
    const qreal width = shaped.size.width();
    const qreal height = shaped.size.height();
    qreal x = box.left();
    if (flags & Qt::AlignRight)
        x = box.right() - width;
    else if (flags & Qt::AlignHCenter)
        x = box.left() + (box.width() - width) / 2;
    qreal y = box.top();
    if (flags & Qt::AlignBottom)
        y = box.bottom() - height;
    else if (flags & Qt::AlignVCenter)
        y = box.top() + (box.height() - height) / 2;
    const QRectF bounds(x, y, width, height);
    const bool clip = !(flags & Qt::TextDontClip) && !box.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    painter.drawStaticText(bounds.topLeft(), shaped.text);
    if (clip) painter.restore();
}

qreal cachedAdvance(const QFont& font, const QString& text) {
    thread_local RecentCache<TextKey, qreal> cache(kCapacity);
    const TextKey key{text, font};
    if (const qreal* found = cache.find(key)) return *found;
    ++t_shapings;
    return cache.insert(key, QFontMetricsF(font).horizontalAdvance(text));
}

QString cachedElidedText(const QFont& font, const QString& text, Qt::TextElideMode mode, qreal width) {
    thread_local RecentCache<ElisionKey, QString> cache(kCapacity);
    const ElisionKey key{{text, font}, static_cast<int>(mode), width};
    if (const QString* found = cache.find(key)) return *found;
    ++t_shapings;
    return cache.insert(key, QFontMetricsF(font).elidedText(text, mode, width));
}

quint64 cachedTextShapings() {
    return t_shapings;
}
