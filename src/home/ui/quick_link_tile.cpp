/*
 * Builds a link tile from one set of metrics: the constructor makes the icon and optional label,
 * fixes the size and wires the tap. The box is painted by the tile itself, while icon and label
 * are child widgets that resizeEvent() places from the same boxRect(), so the border and its
 * content stay aligned.
 */
#include "home/ui/quick_link_tile.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "home/ui/quick_link_icon.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr int kLabelledWidth = 56;
constexpr qreal kLabelLineHeight = 1.3;
// A name a little too long for the column is set a little smaller rather
// than cut, down to this share of the label's size.
constexpr qreal kSmallestLabelShare = 0.8;

// Tries sizes in half-point steps and returns the first whose width fits. From 10 it measures 10,
// 9.5, 9, 8.5 and 8; from 13 the last one measured is 10.5, and 10.4 is then returned unmeasured.
// A name too wide even for that is left to the label to shorten.
qreal fittedLabelSize(const QString& name, qreal size, int width) {
    const qreal smallest = size * kSmallestLabelShare;
    for (qreal candidate = size; candidate >= smallest; candidate -= 0.5) {
        const QFontMetricsF metrics(TextStyle{candidate, 400, kLabelLineHeight, {}}.font());
        if (metrics.horizontalAdvance(name) <= width) return candidate;
    }
    return smallest;
}
}  // namespace

QuickLinkTile::QuickLinkTile(QuickLink link, bool showLabel, int size, QWidget* parent)
    : QuickLinkTile(std::move(link), Metrics{showLabel ? kLabelledWidth : size + 8, size, 17, 10, showLabel}, parent) {}

QuickLinkTile::QuickLinkTile(QuickLink link, Metrics metrics, QWidget* parent)
    : TappableWidget(parent), m_link(std::move(link)), m_metrics(metrics) {
    setCursor(Qt::PointingHandCursor);
    m_icon = new QuickLinkIcon(m_link, TextStyle{metrics.fallbackSize, 600, 1.2, {}}, this);
    m_icon->setClipRadius(kRadius);
    if (metrics.showLabel) {
        const qreal size = fittedLabelSize(m_link.name, metrics.labelSize, metrics.columnWidth);
        m_label = new PlainTextView(m_link.name, TextStyle{size, 400, kLabelLineHeight, {}}, this);
        m_label->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
        m_label->setMaxLines(1);
        m_label->setAlignment(Qt::AlignHCenter);
    }
    // Needs m_metrics only, so a label set smaller does not change the tile's height and tiles in
    // a row stay equally tall.
    setFixedSize(sizeHint());
    setOnTap([this] { openQuickLink(m_link); });
}

QRect QuickLinkTile::boxRect() const {
    return QRect((width() - m_metrics.boxSize) / 2, 0, m_metrics.boxSize, m_metrics.boxSize);
}

// With a 36 box, a label of 10 and a text scale of 1 the height is 36 + 4 + 13 = 53.
QSize QuickLinkTile::sizeHint() const {
    int height = m_metrics.boxSize;
    if (m_metrics.showLabel)
        height +=
            kLabelGap + static_cast<int>(std::ceil(m_metrics.labelSize * kLabelLineHeight * TextStyle::textScale()));
    return QSize(m_metrics.columnWidth, height);
}

QPainterPath QuickLinkTile::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void QuickLinkTile::resizeEvent(QResizeEvent*) {
    const QRect box = boxRect();
    // The inset of 1 keeps the icon from covering the border painted by the tile.
    m_icon->setGeometry(box.adjusted(1, 1, -1, -1));
    // QRect::bottom() is the last row inside the box, hence the + 1: a 36 box ends at 35 and the
    // label starts at 40.
    if (m_label) m_label->setGeometry(0, box.bottom() + 1 + kLabelGap, width(), height() - box.height() - kLabelGap);
}

void QuickLinkTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    paintInk(painter, palette.textPrimary);
    // Half a pixel inwards puts the 1-wide pen on whole pixels, so the border is sharp and not cut
    // off at the edge.
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(palette.textSecondary, 0.18), 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, kRadius, kRadius);
}

#include "moc_quick_link_tile.cpp"
