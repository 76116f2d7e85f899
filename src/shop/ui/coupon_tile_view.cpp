/*
 * Paints a coupon or gift card as one card, without child widgets. It works from back to front:
 * card, tap ink, icon, then texts. The right column is measured before the title and detail,
 * because they get the width it leaves over. The text layouts are built again at each paint from
 * the tile and the current palette, so none of them can go stale.
 */
#include "shop/ui/coupon_tile_view.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr qreal kPadding = 14;
constexpr qreal kIconSquare = 44;
constexpr qreal kIconSize = 24;
constexpr qreal kIconRadius = 12;
constexpr qreal kCouponGap = 12;
constexpr qreal kTileLineGap = 4;
const TextStyle kTitleStyle{15, 600, 1.35, {}};
const TextStyle kDetailStyle{12.5, 400, 1.35, {}};
const TextStyle kAmountStyle{16, 700, 1.3, {}};
const TextStyle kStateStyle{12, 400, 1.35, {}};

// The text is laid out before it is returned, so the caller can read its size at once. The width
// is raised to at least 1 because a narrow tile can leave a zero or negative remainder.
PlainTextLayout oneLine(const QString& text, const TextStyle& style, qreal width) {
    PlainTextLayout layout(text, style);
    layout.setMaxLines(1);
    layout.setEllipsis(true);
    layout.layout(std::max<qreal>(1, width));
    return layout;
}
}  // namespace

CouponTileView::CouponTileView(CouponTile tile, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_tile(std::move(tile)) {
    setOnTap(std::move(onTap));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CouponTileView::sizeHint() const {
    return QSize(360, kHeight);
}

QPainterPath CouponTileView::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void CouponTileView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to the whole painter, so card, ink, icon and texts fade together.
    painter.setOpacity(drawnOpacity());
    const AppPalette palette = AppPalette::of(this);
    const QColor accent = m_tile.isAvailable() ? palette.brand : palette.textSecondary;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, kRadius, kRadius);
    // The ink goes over the card's fill but under the icon and texts, which stay readable during a
    // tap.
    paintInk(painter, accent);

    const QRectF square(kPadding, (height() - kIconSquare) / 2, kIconSquare, kIconSquare);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, 0.10));
    painter.drawRoundedRect(square, kIconRadius, kIconRadius);
    AppIcons::paint(painter, square, m_tile.icon, kIconSize, accent);

    // The right column takes what its texts need, at most a third of the tile.
    const QString state = m_tile.stateText();
    const qreal right = width() - kPadding;
    PlainTextLayout measureAmount(m_tile.amount, kAmountStyle);
    PlainTextLayout measureState(state, kStateStyle);
    // On a tile 360 wide the cap is 120. An amount 70 wide over a state 40 wide gives a column of
    // 71, while an amount 150 wide is held to 120 and ends in an ellipsis. The extra 1 gives slack
    // over the measured width.
    const qreal columnWidth = std::min(
        width() / 3.0, std::max(measureAmount.naturalWidth(), state.isEmpty() ? 0 : measureState.naturalWidth()) + 1);
    PlainTextLayout amount = oneLine(m_tile.amount, kAmountStyle.withColor(accent), columnWidth);
    PlainTextLayout stateLine = oneLine(state, kStateStyle.withColor(palette.textSecondary), columnWidth);
    // Without a state neither its height nor the gap counts, so the amount alone sits in the
    // middle.
    const qreal rightHeight = amount.size().height() + (state.isEmpty() ? 0 : kTileLineGap + stateLine.size().height());
    qreal y = (height() - rightHeight) / 2;
    amount.paint(painter, QPointF(right - amount.size().width(), y));
    if (!state.isEmpty())
        stateLine.paint(painter, QPointF(right - stateLine.size().width(), y + amount.size().height() + kTileLineGap));

    const qreal textLeft = square.right() + kCouponGap;
    // Continuing with width 360 and a column of 71: right is 346, textLeft is 14 + 44 + 12 = 70,
    // and 346 − 71 − 12 − 70 leaves 193 for title and detail.
    const qreal textWidth = right - columnWidth - kCouponGap - textLeft;
    PlainTextLayout title = oneLine(m_tile.title, kTitleStyle.withColor(palette.textPrimary), textWidth);
    const QString detailText =
        m_tile.code.isEmpty() ? m_tile.detail : m_tile.code + QStringLiteral(" · ") + m_tile.detail;
    PlainTextLayout detail = oneLine(detailText, kDetailStyle.withColor(palette.textSecondary), textWidth);
    // Title and detail are centred as one block, independently of the right column, so the lines
    // of the two columns need not align.
    y = (height() - title.size().height() - kTileLineGap - detail.size().height()) / 2;
    title.paint(painter, QPointF(textLeft, y));
    detail.paint(painter, QPointF(textLeft, y + title.size().height() + kTileLineGap));
}
