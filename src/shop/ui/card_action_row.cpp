/*
 * Lays out and paints a card row by hand: icon and label from the left, chevron and optional
 * trailing text from the right. The texts are set once in the constructor, and taps go to the
 * callback handed to the base class. sizeHint and paintEvent use the same fonts and spacing
 * constants, so a change to one needs the other checked.
 */
#include "shop/ui/card_action_row.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"
#include "shop/ui/shop_icons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal kPaddingX = 12;
constexpr qreal kIcon = 18;
constexpr qreal kChevron = 18;
constexpr qreal kGap = 8;

QFont labelFont() {
    return TextStyle{13, 600, 1.3, {}}.font();
}
QFont trailingFont() {
    return TextStyle{12, 500, 1.3, {}}.font();
}
}  // namespace

CardActionRow::CardActionRow(AppIcon icon, CardTone tone, QString label, std::function<void()> onTap, QString trailing,
                             QWidget* parent)
    : TappableWidget(parent), m_icon(icon), m_tone(tone), m_label(std::move(label)), m_trailing(std::move(trailing)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setOnTap(std::move(onTap));
}

QSize CardActionRow::sizeHint() const {
    const qreal label = QFontMetricsF(labelFont()).horizontalAdvance(m_label);
    const qreal trailing =
        m_trailing.isEmpty() ? 0 : QFontMetricsF(trailingFont()).horizontalAdvance(m_trailing) + kGap;
    // Rounded up, so the fractional text widths are not cut short.
    return QSize(static_cast<int>(std::ceil(2 * kPaddingX + kIcon + kGap + label + kGap + trailing + kChevron)),
                 kHeight);
}

QSize CardActionRow::minimumSizeHint() const {
    // Leaves no width for the texts, only for padding, icon, chevron and gaps; the texts shorten
    // to fit in paintEvent.
    return QSize(static_cast<int>(2 * kPaddingX + kIcon + kChevron + 2 * kGap), kHeight);
}

// Also the outline paintEvent fills, so the tinted area and the tap area stay the same.
QPainterPath CardActionRow::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void CardActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = toneColour(AppPalette::of(this), m_tone);
    painter.fillPath(tapShape(), withOpacity(colour, 0.08));
    // Drawn after the tint and before the icons and texts, so the ink does not cover them.
    paintInk(painter, colour);
    const qreal middle = height() / 2.0;
    qreal left = kPaddingX;
    qreal right = width() - kPaddingX;
    AppIcons::paint(painter, QRectF(left, middle - kIcon / 2, kIcon, kIcon), m_icon, kIcon, colour);
    left += kIcon + kGap;
    AppIcons::paint(painter, QRectF(right - kChevron, middle - kChevron / 2, kChevron, kChevron),
                    ShopIcons::chevronRight, kChevron, colour);
    right -= kChevron + kGap / 2;
    if (!m_trailing.isEmpty()) {
        const QFontMetricsF metrics(trailingFont());
        // The trailing text gets at most half of the free width, leaving the rest to the label. At
        // a width of 300, left is 38 and right 266, so it may take 114.
        const qreal room = std::max<qreal>(0, (right - left) / 2);
        const QString shown = metrics.elidedText(m_trailing, Qt::ElideRight, room);
        const qreal width = metrics.horizontalAdvance(shown);
        painter.setFont(trailingFont());
        painter.setPen(colour);
        drawCachedText(painter, QRectF(right - width, 0, width, height()), Qt::AlignVCenter | Qt::AlignRight, shown);
        // Moves by the width really drawn, so a short trailing text gives its unused half to the
        // label.
        right -= width + kGap;
    }
    const QFontMetricsF metrics(labelFont());
    painter.setFont(labelFont());
    painter.setPen(colour);
    // In a very narrow row right can fall below left; the width is then held at 0.
    drawCachedText(painter, QRectF(left, 0, std::max<qreal>(0, right - left), height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(m_label, Qt::ElideRight, std::max<qreal>(0, right - left)));
}

#include "moc_card_action_row.cpp"
