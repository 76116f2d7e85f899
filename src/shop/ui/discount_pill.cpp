/*
 * Draws a gradient pill with an icon and a translated percentage, and sizes itself from that text.
 * The widget is larger than the pill: a margin on each side leaves space for the shadow, and
 * pillRect() takes it off again for painting and for the tap area. The percentage and gradient
 * come in through setDiscount(), usually with a gradient picked by gradientFor(). The text is
 * built anew on each call, so a language switch needs just a new layout and repaint.
 */
#include "shop/ui/discount_pill.h"

#include "core/app_translations.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/box_shadow.h"
#include "shop/ui/plans_icons.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kTextStyle{12, 700, 1.3, {}};
constexpr qreal kPillPaddingX = 10;
constexpr qreal kPillIcon = 14;
constexpr qreal kIconGap = 4;
}  // namespace

DiscountPill::DiscountPill(std::function<void()> onTap, QWidget* parent) : TappableWidget(parent) {
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CardGradient DiscountPill::gradientFor(qint64 planBenefitDiscount, std::optional<qint64> promoterPlanId) {
    // A membership discount without a known plan still takes the partner gradient, looked up with
    // id 0.
    if (planBenefitDiscount >= 1) return cardGradientFor(promoterPlanId.value_or(0), true);
    return CardGradient{QColor(0xD8, 0x87, 0x59), QColor(0xC4, 0x39, 0x45)};
}

void DiscountPill::setDiscount(int percent, CardGradient gradient) {
    m_percent = percent;
    m_gradient = std::move(gradient);
    // The width follows the number's digits, so going from 5 to 15 needs a new layout pass as well
    // as a repaint.
    updateGeometry();
    update();
}

QString DiscountPill::text() const {
    return appText(QStringLiteral("plans.discount.total"), {{QStringLiteral("pct"), QString::number(m_percent)}});
}

QSize DiscountPill::sizeHint() const {
    PlainTextLayout layout(text(), kTextStyle);
    // Rounding up keeps the label from being cut by a fraction of a pixel. A text 60.2 px wide
    // gives 60.2 + 20 + 14 + 4 = 98.2, so 99, and 115 with both shadow margins.
    const int width = static_cast<int>(std::ceil(layout.naturalWidth() + 2 * kPillPaddingX + kPillIcon + kIconGap));
    return QSize(width + 2 * kShadowMargin, kPillHeight + 2 * kShadowMargin);
}

QRectF DiscountPill::pillRect() const {
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

QPainterPath DiscountPill::tapShape() const {
    QPainterPath path;
    // Taps count on the pill alone, not on the shadow margin around it.
    path.addRoundedRect(pillRect(), kPillHeight / 2.0, kPillHeight / 2.0);
    return path;
}

void DiscountPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = pillRect();
    const qreal radius = kPillHeight / 2.0;
    QColor shadow = m_gradient.to;
    shadow.setAlphaF(0.35f);
    paintBoxShadow(painter, pill, CornerRadii::all(radius), BoxShadow{shadow, QPointF(0, 3), 8, 0});
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_gradient.toLinearGradient(pill));
    painter.drawRoundedRect(pill, radius, radius);
    // The ink goes over the gradient but under the icon and label, which are painted after it.
    paintInk(painter, Qt::white);
    const qreal x = pill.left() + kPillPaddingX;
    AppIcons::paint(painter, QRectF(x, pill.center().y() - kPillIcon / 2, kPillIcon, kPillIcon), PlansIcons::localOffer,
                    kPillIcon, Qt::white);
    PlainTextLayout label(text(), kTextStyle.withColor(Qt::white));
    label.setMaxLines(1);
    // The label gets what is left after the icon, the gap and both paddings; the floor of 1 keeps
    // the width positive when the widget is squeezed.
    const QSizeF size = label.layout(std::max<qreal>(1, pill.right() - kPillPaddingX - (x + kPillIcon + kIconGap)));
    label.paint(painter, QPointF(x + kPillIcon + kIconGap, pill.center().y() - size.height() / 2));
}

void DiscountPill::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
    TappableWidget::changeEvent(event);
}

#include "moc_discount_pill.cpp"
