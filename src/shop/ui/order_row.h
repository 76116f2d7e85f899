#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"
#include "shop/order.h"
#include "shop/order_texts.h"

#include <functional>
#include <memory>

class OrderRowCountdown;
class OrderStatusPill;
class SharedTick;

// The icon of an order's tile: the plan's own (by its id) when `planTile`,
// else restart for a reset, a wallet for a top-up, subscriptions otherwise.
AppIcon orderTileIcon(OrderCategory category, bool planTile, qint64 planId);

// One order of the order list, a card (corner radius 20, surface colour):
// the plan's or the category's icon tile; the title (two lines at most) and
// the subtitle (one line) of orderRowTexts; on the right the amount (total
// plus balance, bold, digits of one width) over the status pill; a chevron;
// and under it, for a pending order with a deadline, the countdown on the
// list's shared tick. A tap runs `onTap`.
class OrderRow : public TappableWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 20;
    static constexpr qreal kPadding = 16;
    static constexpr qreal kGap = 12;
    static constexpr qreal kChevron = 20;
    static constexpr qreal kCountdownGap = 10;
    static constexpr double kChevronOpacity = 0.55;

    OrderRow(Order order, SharedTick* tick, std::function<void()> onTap, QWidget* parent = nullptr);
    ~OrderRow() override;

    const Order& order() const { return m_order; }
    const OrderRowTexts& texts() const { return m_texts; }
    OrderStatusPill* statusPill() const { return m_pill; }
    // Null without a countdown.
    OrderRowCountdown* countdown() const { return m_countdown; }
    // The amount as drawn, with the site's currency symbol.
    QString amountText() const;
    // The leading tile's icon and colour as drawn.
    AppIcon tileIcon() const;
    QColor tileColor() const;

    // The height of a row for `order` at `width`, without building it.
    static int heightFor(const Order& order, int width);
    static int heightFor(const OrderRowTexts& texts, int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(m_texts, width); }
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Geometry;
    // Laid out once per width and palette, not on every paint.
    const Geometry& geometry() const;
    void placeChildren();

    Order m_order;
    OrderRowTexts m_texts;
    OrderStatusPill* m_pill;
    OrderRowCountdown* m_countdown = nullptr;
    mutable std::unique_ptr<Geometry> m_geometry;
};
