#pragma once

#include "shop/order_texts.h"

#include <QWidget>

class AppPalette;

// The palette colour of an order status.
QColor orderStatusColor(const AppPalette& palette, OrderStatusTone tone);

// An order's status as a pill with fully rounded ends: a small dot and the
// status text in the status colour (semi-bold) on that colour at 12 %.
class OrderStatusPill : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kHeight = 22;
    static constexpr qreal kPaddingX = 8;
    static constexpr qreal kDot = 6;
    static constexpr qreal kGap = 5;
    static constexpr double kTintOpacity = 0.12;

    explicit OrderStatusPill(qint64 status, QWidget* parent = nullptr);

    void setStatus(qint64 status);
    const OrderStatusText& statusText() const { return m_text; }
    QString text() const;
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The width a pill with `text` takes.
    static qreal widthFor(const OrderStatusText& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    OrderStatusText m_text;
};
