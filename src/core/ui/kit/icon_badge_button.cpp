/*
 * Draws a round icon button with an optional badge, in a box slightly larger than the circle.
 * circleRect() anchors the geometry: the tap shape, the icon and the badge are placed from it.
 * Setting the badge or the colour only asks for a repaint, because neither affects the fixed size.
 */
#include "core/ui/kit/icon_badge_button.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_tooltip.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QPainter>

#include <algorithm>

namespace {
const TextStyle kBadgeStyle{10, 600, 1.2, QColor(Qt::white)};
constexpr qreal kBadgeMin = 16;
constexpr qreal kBadgeRadius = 10;
constexpr qreal kBadgePaddingX = 4;
constexpr qreal kIconSize = 20;
}  // namespace

IconBadgeButton::IconBadgeButton(AppIcon icon, std::function<void()> onPressed, std::function<QString()> tooltip,
                                 QWidget* parent)
    : TappableWidget(parent), m_icon(icon) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setOnTap(std::move(onPressed));
    // Without a tooltip function nothing is attached.
    if (tooltip) AppTooltip::attach(this, std::move(tooltip));
}

void IconBadgeButton::setBadge(std::optional<QString> badge) {
    m_badge = std::move(badge);
    update();
}

void IconBadgeButton::setColor(std::optional<QColor> color) {
    m_color = std::move(color);
    update();
}

QSize IconBadgeButton::sizeHint() const {
    // 40 + 2 × 2 = 44 px each way, with the circle spanning 2 to 42.
    return QSize(kDiameter + 2 * kBadgeOverhang, kDiameter + 2 * kBadgeOverhang);
}

QRectF IconBadgeButton::circleRect() const {
    return QRectF(kBadgeOverhang, kBadgeOverhang, kDiameter, kDiameter);
}

QRectF IconBadgeButton::badgeRect() const {
    if (!showsBadge()) return {};
    PlainTextLayout text(*m_badge, kBadgeStyle);
    // A narrow text keeps the badge 16 px wide: 6 + 8 = 14 becomes 16, while a 20 px text gives
    // 28. The right edge is fixed at 44, so longer texts grow to the left over the icon.
    const qreal width = std::max(kBadgeMin, text.naturalWidth() + 2 * kBadgePaddingX);
    const QRectF circle = circleRect();
    // 2 px beyond the circle's top and right edges.
    return QRectF(circle.right() + kBadgeOverhang - width, circle.top() - kBadgeOverhang, width, kBadgeMin);
}

QPainterPath IconBadgeButton::tapShape() const {
    QPainterPath path;
    // Covers the circle alone, leaving out the margin and the part of the badge beyond it.
    path.addEllipse(circleRect());
    return path;
}

void IconBadgeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QRectF circle = circleRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceVariant);
    painter.drawEllipse(circle);
    // The fallback is read from the palette at each paint, so an unset colour follows the theme.
    // The colour applies to the icon and the ink, not to the badge.
    const QColor color = m_color.value_or(palette.textPrimary);
    paintInk(painter, color);
    AppIcons::paint(painter, circle, m_icon, kIconSize, color);
    if (!showsBadge()) return;
    const QRectF badge = badgeRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.error);
    // Qt limits the radius to half the side, here 8 px, so the ends are half circles and a 16 px
    // badge is a full circle.
    painter.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
    PlainTextLayout text(*m_badge, kBadgeStyle);
    text.setAlignment(Qt::AlignHCenter);
    const QSizeF size = text.layout(badge.width());
    text.paint(painter, QPointF(badge.left(), badge.center().y() - size.height() / 2));
}

#include "moc_icon_badge_button.cpp"
