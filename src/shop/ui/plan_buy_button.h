#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "shop/ui/card_gradient.h"

#include <QString>

class AppAnimation;
class IdleSpinner;

// The buy button of the plan card and the checkout sheets: full width, 48
// high, corner radius 12, filled with the gradient's `to` colour. Its
// content, centred and white: "plans.buy", a thin divider, then the price
// and " · " and the period label; a new price fades in over 260 ms. While
// busy a white spinner stands in for the content. It takes taps only with
// an action and while not busy; a disabled one is drawn at 70 %.
class PlanBuyButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;
    static constexpr qreal kRadius = 12;
    static constexpr qreal kDisabledOpacity = 0.7;
    static constexpr std::chrono::milliseconds kPriceFade{260};
    static constexpr qreal kSpinnerSize = 20;

    PlanBuyButton(CardGradient gradient, qint64 price, QString periodLabel, std::function<void()> onPressed,
                  bool busy = false, QWidget* parent = nullptr);

    void setGradient(CardGradient gradient);
    // A changed price fades in over the old one.
    void setPrice(qint64 price, QString periodLabel);
    void setAction(std::function<void()> onPressed);
    void setBusy(bool busy);

    const CardGradient& gradient() const { return m_gradient; }
    qint64 price() const { return m_price; }
    const QString& periodLabel() const { return m_periodLabel; }
    bool isBusy() const { return m_busy; }
    bool isTapEnabled() const override;
    // What the button reads: "plans.buy", then the price text and its period.
    QString labelText() const;
    QString priceText() const;
    qreal drawnOpacity() const { return isTapEnabled() ? 1.0 : kDisabledOpacity; }
    // How far the newest price has faded in (1: fully).
    double priceFade() const;

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpinner();
    void paintContent(QPainter& painter, const QString& price, qreal opacity) const;

    CardGradient m_gradient;
    qint64 m_price;
    QString m_periodLabel;
    QString m_previousPrice;
    bool m_busy;
    AppAnimation* m_fade;
    IdleSpinner* m_spinner;
};
