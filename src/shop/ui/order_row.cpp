/*
 * Measures, lays out and paints one order as a card. The same Geometry serves the static
 * heightFor(), which needs no built row, and the painting and child placement of a built one, so
 * the measured height fits what is drawn. Tile, texts, amount and chevron are painted, while the
 * status pill and the countdown are child widgets that placeChildren() positions from that
 * Geometry. The texts are derived from the order at construction and again on a language change,
 * which must also drop the cached Geometry.
 */
#include "shop/ui/order_row.h"

#include "core/neighbour_services.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/kit/text_style.h"
#include "shop/ui/card_gradient.h"
#include "shop/ui/expiry_countdown.h"
#include "shop/ui/order_status_pill.h"
#include "shop/ui/plan_icons.h"
#include "shop/ui/shop_icons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kRowTile = PlanIconTile::kSize;
const TextStyle kTitleStyle{15, 600, 1.35, {}};
const TextStyle kSubtitleStyle{13, 400, 1.35, {}};
const TextStyle kAmountStyle{16, 700, 1.3, {}};
// kLineGap parts title and subtitle, kPillGap the amount and the pill, kChevronGap the right
// column and the chevron. Measuring and placing both use them, so a change here moves both.
constexpr qreal kLineGap = 2;
constexpr qreal kPillGap = 6;
constexpr qreal kChevronGap = 8;

// Measuring, painting and amountText() all come through here, so the room kept for the amount is
// that of the string drawn.
QString composedAmount(const OrderRowTexts& texts) {
    return AmountText::compose(texts.amount, NeighbourServices::currencySymbol());
}

// The colour has no effect on the size, so heightFor() leaves it at its default.
PlainTextLayout titleLayout(const OrderRowTexts& texts, const QColor& color = {}) {
    PlainTextLayout layout(texts.title, kTitleStyle.withColor(color));
    layout.setMaxLines(2);
    return layout;
}

PlainTextLayout subtitleLayout(const OrderRowTexts& texts, const QColor& color = {}) {
    PlainTextLayout layout(texts.subtitle.value_or(QString()), kSubtitleStyle.withColor(color));
    layout.setMaxLines(1);
    return layout;
}

}  // namespace

// Where the parts of a row go at `width`, with its two texts laid out there
// (in `title` and `secondary` colours): the middle column takes what the tile,
// the right column and the chevron leave.
struct OrderRow::Geometry {
    // The width and the two colours are also the key by which geometry() tells whether the cached
    // layout still fits.
    qreal width = 0;
    QColor titleColor;
    QColor secondaryColor;
    qreal textLeft = 0;
    qreal textWidth = 0;
    qreal rightLeft = 0;
    qreal rightWidth = 0;
    qreal chevronLeft = 0;
    qreal contentHeight = 0;
    PlainTextLayout title;
    std::optional<PlainTextLayout> subtitle;

    // Worked out from the right edge inwards. At width 360 with a right column of 90, the chevron
    // starts at 360 - 16 - 20 = 324, the right column at 324 - 8 - 90 = 226, and the text must end
    // at 226 - 12 = 214.
    Geometry(const OrderRowTexts& texts, qreal rowWidth, const QColor& primary = {}, const QColor& secondary = {})
        : width(rowWidth), titleColor(primary), secondaryColor(secondary), title(titleLayout(texts, primary)) {
        const qreal amount = tabularTextWidth(QFontMetricsF(kAmountStyle.font()), composedAmount(texts));
        // The wider of amount and pill sets the column. It is rounded up as
        // OrderStatusPill::sizeHint() is, so the pill's whole-pixel width fits.
        rightWidth = std::ceil(std::max(amount, OrderStatusPill::widthFor(texts.status)));
        chevronLeft = width - OrderRow::kPadding - OrderRow::kChevron;
        rightLeft = chevronLeft - kChevronGap - rightWidth;
        textLeft = OrderRow::kPadding + kRowTile + OrderRow::kGap;
        // In a very narrow row the difference turns negative; the text then gets width 0.
        textWidth = std::max<qreal>(0, rightLeft - OrderRow::kGap - textLeft);
        qreal middle = title.layout(textWidth).height();
        if (texts.subtitle) {
            subtitle = subtitleLayout(texts, secondary);
            middle += kLineGap + subtitle->layout(textWidth).height();
        }
        // The tallest of the three sets the height, and the others are centred on middle().
        contentHeight = std::max({kRowTile, middle, rightColumnHeight()});
    }

    static qreal rightColumnHeight() { return kAmountStyle.lineHeight() + kPillGap + OrderStatusPill::kHeight; }
    qreal middle() const { return OrderRow::kPadding + contentHeight / 2; }
    qreal textHeight() const { return title.size().height() + (subtitle ? kLineGap + subtitle->size().height() : 0); }
};

// m_texts and m_pill are made from m_order, so it must stay declared before them in the class:
// members are initialised in the order of declaration.
OrderRow::OrderRow(Order order, SharedTick* tick, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent),
      m_order(std::move(order)),
      m_texts(orderRowTexts(m_order)),
      m_pill(new OrderStatusPill(m_order.status, this)) {
    setObjectName(QStringLiteral("OrderRow"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // heightFor() adds room for the countdown on this same condition; the two must stay alike.
    if (m_texts.countdownDeadline) m_countdown = new OrderRowCountdown(*m_texts.countdownDeadline, tick, this);
    setOnTap(std::move(onTap));
}

int OrderRow::heightFor(const Order& order, int width) {
    return heightFor(orderRowTexts(order), width);
}

// Defined here because std::unique_ptr needs the complete Geometry to delete it, and the header
// only declares that type.
OrderRow::~OrderRow() = default;

// The texts are not part of the comparison, so code that changes m_texts must reset m_geometry
// itself. The returned reference holds only until the next rebuild of the cache.
const OrderRow::Geometry& OrderRow::geometry() const {
    const AppPalette palette = AppPalette::of(this);
    if (!m_geometry || m_geometry->width != width() || m_geometry->titleColor != palette.textPrimary ||
        m_geometry->secondaryColor != palette.textSecondary)
        m_geometry = std::make_unique<Geometry>(m_texts, width(), palette.textPrimary, palette.textSecondary);
    return *m_geometry;
}

int OrderRow::heightFor(const OrderRowTexts& texts, int width) {
    const Geometry geometry(texts, width);
    // A content height of 48 gives 2 * 16 + 48 = 80; a countdown adds its gap of 10 and its own
    // height. The sum is rounded up so that no fraction is cut off.
    qreal height = 2 * kPadding + geometry.contentHeight;
    if (texts.countdownDeadline) height += kCountdownGap + OrderRowCountdown::kHeight;
    return static_cast<int>(std::ceil(height));
}

QSize OrderRow::sizeHint() const {
    // A row not laid out yet may still be very narrow, which would wrap the title and give too
    // great a height, so at least 360 is assumed.
    const int width = std::max(this->width(), 360);
    return QSize(width, heightFor(m_texts, width));
}

QString OrderRow::amountText() const {
    return composedAmount(m_texts);
}

AppIcon orderTileIcon(OrderCategory category, bool planTile, qint64 planId) {
    // `planTile` wins over the category. A subscription without it leaves the switch for the icon
    // at the end.
    if (planTile) return planIconFor(planId, false);
    switch (category) {
        case OrderCategory::reset:
            return ShopIcons::restartAlt;
        case OrderCategory::deposit:
            return ShopIcons::accountBalanceWallet;
        case OrderCategory::subscription:
            break;
    }
    return ShopIcons::subscriptions;
}

AppIcon OrderRow::tileIcon() const {
    // An order without a plan id counts as plan 0, here and in tileColor(), so icon and colour
    // belong to the same plan.
    return orderTileIcon(m_texts.category, m_texts.planTile, m_order.planId.value_or(0));
}

QColor OrderRow::tileColor() const {
    if (m_texts.planTile) return cardGradientFor(m_order.planId.value_or(0), false).to;
    return AppPalette::of(this).brand;
}

QPainterPath OrderRow::tapShape() const {
    // The same rounded rectangle that paintEvent() fills, so the tap area follows the card's
    // corners.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void OrderRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    // Painted after the surface and before the contents, so the ink covers the card but not the
    // icon or the texts.
    paintInk(painter, palette.brand);

    const Geometry& geometry = this->geometry();
    const qreal middle = geometry.middle();
    PlanIconTile::paint(painter, QRectF(kPadding, middle - kRowTile / 2, kRowTile, kRowTile), tileIcon(), tileColor());

    // Title and subtitle are centred as one block.
    const qreal textTop = middle - geometry.textHeight() / 2;
    geometry.title.paint(painter, QPointF(geometry.textLeft, textTop));
    if (geometry.subtitle)
        geometry.subtitle->paint(painter,
                                 QPointF(geometry.textLeft, textTop + geometry.title.size().height() + kLineGap));

    const qreal rightTop = middle - Geometry::rightColumnHeight() / 2;
    painter.setFont(kAmountStyle.font());
    painter.setPen(palette.textPrimary);
    const QFontMetricsF metrics(painter.font());
    const QString amount = amountText();
    // Right-aligned in the column: an amount 70 wide in a column of 90 starts 20 in.
    const qreal amountLeft = geometry.rightLeft + geometry.rightWidth - tabularTextWidth(metrics, amount);
    // Centres ascent plus descent in the line: with a line height of 20, ascent 15 and descent 4,
    // the baseline lies (20 + 15 - 4) / 2 = 15.5 down, leaving 0.5 above and below.
    const qreal baseline = rightTop + (kAmountStyle.lineHeight() + metrics.ascent() - metrics.descent()) / 2;
    drawTabularText(painter, QPointF(amountLeft, baseline), amount);

    const QRectF chevron(geometry.chevronLeft, middle - kChevron / 2, kChevron, kChevron);
    AppIcons::paint(painter, chevron, ShopIcons::chevronRight, kChevron,
                    withOpacity(palette.textSecondary, kChevronOpacity));
}

void OrderRow::placeChildren() {
    const Geometry& geometry = this->geometry();
    const qreal middle = geometry.middle();
    const qreal rightHeight = Geometry::rightColumnHeight();
    const QSize pill = m_pill->sizeHint();
    // Follows the amount line from the same top as in paintEvent(), so the pill lands under the
    // painted amount.
    const qreal pillTop = middle - rightHeight / 2 + kAmountStyle.lineHeight() + kPillGap;
    m_pill->setGeometry(static_cast<int>(geometry.rightLeft + geometry.rightWidth - pill.width()),
                        static_cast<int>(pillTop), pill.width(), pill.height());
    if (m_countdown) {
        const QSize size = m_countdown->sizeHint();
        const int top = static_cast<int>(kPadding + geometry.contentHeight + kCountdownGap);
        // Starts at the text column and is cut to what the row has left, with 0 as the least
        // width.
        m_countdown->setGeometry(static_cast<int>(geometry.textLeft), top,
                                 std::min(size.width(), std::max(0, width() - static_cast<int>(geometry.textLeft))),
                                 size.height());
    }
}

// The row has no QLayout, so the LayoutRequest that a child's updateGeometry() posts to its parent
// has to be handled here.
bool OrderRow::event(QEvent* event) {
    // The countdown's text grows or shrinks at the hour and when it expires.
    if (event->type() == QEvent::LayoutRequest) placeChildren();
    return TappableWidget::event(event);
}

void OrderRow::resizeEvent(QResizeEvent* event) {
    TappableWidget::resizeEvent(event);
    placeChildren();
}

void OrderRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The order matters: new texts first, then the reset, since geometry() sees the same width
        // and colours and would keep the old layouts; placeChildren() then lays out afresh.
        m_texts = orderRowTexts(m_order);
        m_geometry.reset();
        placeChildren();
        update();
    }
    TappableWidget::changeEvent(event);
}

#include "moc_order_row.cpp"
