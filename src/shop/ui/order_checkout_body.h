#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "core/wire_json.h"
#include "shop/order_checkout_facts.h"
#include "shop/payment_method.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppAnimation;
class CheckoutController;
class PlainTextView;
class ProgressRing;

// The head of the checkout page: the plan badge (a plan) or the kind icon
// (a reset pack, a top-up), the order's title (and the period for a plan)
// and its total, large in the brand colour, with "order.detail.orderTotal".
class OrderSummaryCard : public QWidget {
    Q_OBJECT

public:
    explicit OrderSummaryCard(const WireJson& order, QWidget* parent = nullptr);

    QString title() const;
    QString total() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlainTextView* m_title;
    PlainTextView* m_total;
};

// The order's price breakdown (OrderBreakdown): the rows, a divider, the
// amount due with what the balance and the store take, and a deposit's
// credited line.
class OrderBreakdownCard : public QWidget {
    Q_OBJECT

public:
    explicit OrderBreakdownCard(const WireJson& order, QWidget* parent = nullptr);

    const OrderBreakdown& breakdown() const { return m_breakdown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OrderBreakdown m_breakdown;
};

// A tag icon and the trade number in digits of one width, cut with an
// ellipsis when too long.
class TradeNoRow : public QWidget {
    Q_OBJECT

public:
    explicit TradeNoRow(QString tradeNo, QWidget* parent = nullptr);

    const QString& tradeNo() const { return m_tradeNo; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_tradeNo;
};

// Shown instead of the methods when the balance covers the order.
class BalanceCoveredNotice : public QWidget {
    Q_OBJECT

public:
    explicit BalanceCoveredNotice(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The method's icon, 36 × 36: its network image scaled to cover, or a
// credit card without an icon or when the image does not load.
class PaymentMethodIcon : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 36;

    explicit PaymentMethodIcon(std::optional<QString> url, QWidget* parent = nullptr);

    bool hasImage() const { return !m_image.isNull(); }
    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

// The 20 × 20 selection circle of a method: filled with the brand colour and
// a white check when selected, a tinted ring otherwise; the change animates
// over 180 ms.
class SelectionMark : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 20;
    static constexpr std::chrono::milliseconds kDuration{180};

    explicit SelectionMark(bool selected, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // 0 unselected … 1 selected, animated.
    double progress() const;
    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    AppAnimation* m_animation;
};

// One payment method: icon, name (bold when selected) with its fee caption
// below, and the selection mark; the whole tile is tappable.
class PaymentMethodTile : public TappableWidget {
    Q_OBJECT

public:
    PaymentMethodTile(PaymentMethod method, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

    const PaymentMethod& method() const { return m_method; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    PaymentMethodIcon* icon() const { return m_icon; }
    PlainTextView* feeCaption() const { return m_fee; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaymentMethod m_method;
    bool m_selected;
    PaymentMethodIcon* m_icon;
    PlainTextView* m_name;
    PlainTextView* m_fee = nullptr;
    SelectionMark* m_mark;
};

// The header "orderCheckout.method.title" (with the switch hint while a
// result is saved) and one tile per method, or "orderCheckout.method.empty".
class PaymentMethodSection : public QWidget {
    Q_OBJECT

public:
    explicit PaymentMethodSection(CheckoutController& controller, QWidget* parent = nullptr);

    QList<PaymentMethodTile*> tiles() const { return m_tiles; }
    PlainTextView* switchHint() const { return m_hint; }
    PlainTextView* emptyNotice() const { return m_empty; }

private:
    void sync();

    QPointer<CheckoutController> m_controller;
    PlainTextView* m_hint;
    PlainTextView* m_empty = nullptr;
    QList<PaymentMethodTile*> m_tiles;
};

// The pay button fixed below the page: 48 high, full width, the brand
// gradient. Its label follows the controller ("orderCheckout.confirm"
// with nothing to pay, "orderCheckout.reopen" with a saved result, else
// "orderCheckout.pay" with the total and the method's fee); a white ring
// while paying; 55 % opacity and no action while it cannot pay.
class CheckoutPayBar : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;
    static constexpr double kDisabledOpacity = 0.55;

    CheckoutPayBar(CheckoutController& controller, std::function<void()> onPay, QWidget* parent = nullptr);

    bool canPay() const;
    bool isEnabledToPay() const;
    QString label() const;
    qint64 amount() const;
    ProgressRing* ring() const { return m_ring; }

    bool isTapEnabled() const override { return isEnabledToPay(); }
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void sync();

    QPointer<CheckoutController> m_controller;
    ProgressRing* m_ring;
};
