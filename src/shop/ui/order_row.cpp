#include "shop/ui/order_row.h"

#include "core/neighbour_services.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/kit/text_style.h"
#include "shop/ui/expiry_countdown.h"
#include "shop/ui/order_status_pill.h"
#include "shop/ui/plan_presentation.h"
#include "shop/ui/shop_icons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kTitleStyle{15, 600, 1.35, {}};
const TextStyle kSubtitleStyle{13, 400, 1.35, {}};
const TextStyle kAmountStyle{16, 700, 1.3, {}};
constexpr qreal kLineGap = 2;
constexpr qreal kPillGap = 6;
constexpr qreal kChevronGap = 8;

QString composedAmount(const OrderRowTexts& texts) {
    return AmountText::compose(texts.amount, NeighbourServices::currencySymbol());
}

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

// Where the parts of a row go at `width`: the middle column takes what the
// tile, the right column and the chevron leave.
struct RowGeometry {
    qreal textLeft = 0;
    qreal textWidth = 0;
    qreal rightLeft = 0;
    qreal rightWidth = 0;
    qreal chevronLeft = 0;
    qreal contentHeight = 0;

    RowGeometry(const OrderRowTexts& texts, qreal width) {
        const qreal amount = tabularTextWidth(QFontMetricsF(kAmountStyle.font()), composedAmount(texts));
        rightWidth = std::ceil(std::max(amount, OrderStatusPill::widthFor(texts.status)));
        chevronLeft = width - OrderRow::kPadding - OrderRow::kChevron;
        rightLeft = chevronLeft - kChevronGap - rightWidth;
        textLeft = OrderRow::kPadding + IconTile::kSize + OrderRow::kGap;
        textWidth = std::max<qreal>(0, rightLeft - OrderRow::kGap - textLeft);
        PlainTextLayout title = titleLayout(texts);
        qreal middle = title.layout(textWidth).height();
        if (texts.subtitle) {
            PlainTextLayout subtitle = subtitleLayout(texts);
            middle += kLineGap + subtitle.layout(textWidth).height();
        }
        const qreal right = kAmountStyle.lineHeight() + kPillGap + OrderStatusPill::kHeight;
        contentHeight = std::max({IconTile::kSize, middle, right});
    }
};
}  // namespace

OrderRow::OrderRow(Order order, SharedTick* tick, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent),
      m_order(std::move(order)),
      m_texts(orderRowTexts(m_order)),
      m_pill(new OrderStatusPill(m_order.status, this)) {
    setObjectName(QStringLiteral("OrderRow"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_texts.countdownDeadline) m_countdown = new OrderRowCountdown(*m_texts.countdownDeadline, tick, this);
    setOnTap(std::move(onTap));
}

int OrderRow::heightFor(const Order& order, int width) {
    return heightFor(orderRowTexts(order), width);
}

int OrderRow::heightFor(const OrderRowTexts& texts, int width) {
    const RowGeometry geometry(texts, width);
    qreal height = 2 * kPadding + geometry.contentHeight;
    if (texts.countdownDeadline) height += kCountdownGap + OrderRowCountdown::kHeight;
    return static_cast<int>(std::ceil(height));
}

QSize OrderRow::sizeHint() const {
    const int width = std::max(this->width(), 360);
    return QSize(width, heightFor(m_texts, width));
}

QString OrderRow::amountText() const {
    return composedAmount(m_texts);
}

AppIcon OrderRow::tileIcon() const {
    if (m_texts.planTile) return planIconFor(m_order.planId.value_or(0), false);
    switch (m_texts.category) {
        case OrderCategory::reset:
            return ShopIcons::restartAlt;
        case OrderCategory::deposit:
            return ShopIcons::accountBalanceWallet;
        case OrderCategory::subscription:
            break;
    }
    return ShopIcons::subscriptions;
}

QColor OrderRow::tileColor() const {
    if (m_texts.planTile) return cardGradientFor(m_order.planId.value_or(0), false).to;
    return AppPalette::of(this).brand;
}

QPainterPath OrderRow::tapShape() const {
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
    paintInk(painter, palette.brand);

    const RowGeometry geometry(m_texts, width());
    const qreal top = kPadding;
    const qreal middle = top + geometry.contentHeight / 2;
    IconTile::paint(painter, QPointF(kPadding, middle - IconTile::kSize / 2), tileIcon(), tileColor());

    PlainTextLayout title = titleLayout(m_texts, palette.textPrimary);
    qreal textHeight = title.layout(geometry.textWidth).height();
    std::optional<PlainTextLayout> subtitle;
    if (m_texts.subtitle) {
        subtitle = subtitleLayout(m_texts, palette.textSecondary);
        textHeight += kLineGap + subtitle->layout(geometry.textWidth).height();
    }
    const qreal textTop = middle - textHeight / 2;
    title.paint(painter, QPointF(geometry.textLeft, textTop));
    if (subtitle) subtitle->paint(painter, QPointF(geometry.textLeft, textTop + title.size().height() + kLineGap));

    const qreal rightHeight = kAmountStyle.lineHeight() + kPillGap + OrderStatusPill::kHeight;
    const qreal rightTop = middle - rightHeight / 2;
    painter.setFont(kAmountStyle.font());
    painter.setPen(palette.textPrimary);
    const QFontMetricsF metrics(painter.font());
    const QString amount = amountText();
    const qreal amountLeft = geometry.rightLeft + geometry.rightWidth - tabularTextWidth(metrics, amount);
    const qreal baseline = rightTop + (kAmountStyle.lineHeight() + metrics.ascent() - metrics.descent()) / 2;
    drawTabularText(painter, QPointF(amountLeft, baseline), amount);

    const QRectF chevron(geometry.chevronLeft, middle - kChevron / 2, kChevron, kChevron);
    AppIcons::paint(painter, chevron, ShopIcons::chevronRight, kChevron,
                    withOpacity(palette.textSecondary, kChevronOpacity));
}

void OrderRow::placeChildren() {
    const RowGeometry geometry(m_texts, width());
    const qreal middle = kPadding + geometry.contentHeight / 2;
    const qreal rightHeight = kAmountStyle.lineHeight() + kPillGap + OrderStatusPill::kHeight;
    const QSize pill = m_pill->sizeHint();
    const qreal pillTop = middle - rightHeight / 2 + kAmountStyle.lineHeight() + kPillGap;
    m_pill->setGeometry(static_cast<int>(geometry.rightLeft + geometry.rightWidth - pill.width()),
                        static_cast<int>(pillTop), pill.width(), pill.height());
    if (m_countdown) {
        const QSize size = m_countdown->sizeHint();
        const int top = static_cast<int>(kPadding + geometry.contentHeight + kCountdownGap);
        m_countdown->setGeometry(static_cast<int>(geometry.textLeft), top,
                                 std::min(size.width(), std::max(0, width() - static_cast<int>(geometry.textLeft))),
                                 size.height());
    }
}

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
        m_texts = orderRowTexts(m_order);
        placeChildren();
        update();
    }
    TappableWidget::changeEvent(event);
}

#include "moc_order_row.cpp"
