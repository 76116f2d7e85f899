#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "shop/ui/card_gradient.h"

// The title bar's pill of the user's total discount: a coupon icon and
// "plans.discount.total" in white on the partner plan's gradient (for a
// membership discount) or #D88759 → #C43945, with a soft shadow of the
// gradient's second colour. A tap runs the action (the discount sheet).
class DiscountPill : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kPillHeight = 28;
    // Room around the pill for its shadow.
    static constexpr int kShadowMargin = 8;

    DiscountPill(std::function<void()> onTap, QWidget* parent = nullptr);

    // p: 0 … 100.
    void setDiscount(int percent, CardGradient gradient);
    int percent() const { return m_percent; }
    const CardGradient& gradient() const { return m_gradient; }
    QString text() const;

    // The gradient of the pill: the partner gradient of the user's partner
    // plan (0 without one) when the membership discount is at least 1,
    // else #D88759 → #C43945.
    static CardGradient gradientFor(qint64 planBenefitDiscount, std::optional<qint64> promoterPlanId);

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF pillRect() const;

    int m_percent = 0;
    CardGradient m_gradient;
};
