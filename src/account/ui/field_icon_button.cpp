/*
 * Draws a tappable icon with round ink and an optional tooltip. The widget has a fixed square size
 * made from the glyph size and its padding. Tap handling and ink come from TappableWidget, which
 * gets the round shape through tapShape.
 */
#include "account/ui/field_icon_button.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_tooltip.h"

#include <QPainter>

namespace {
constexpr qreal kPadding = 8;
}  // namespace

FieldIconButton::FieldIconButton(AppIcon icon, qreal iconSize, std::function<void()> onPressed,
                                 std::function<QString()> tooltip, QWidget* parent)
    : TappableWidget(parent), m_icon(icon), m_iconSize(iconSize) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setOnTap(std::move(onPressed));
    if (tooltip) AppTooltip::attach(this, std::move(tooltip));
}

void FieldIconButton::setIcon(AppIcon icon) {
    if (m_icon == icon) return;
    m_icon = icon;
    // A repaint is enough, because the size depends on m_iconSize and not on the glyph.
    update();
}

QSize FieldIconButton::sizeHint() const {
    // An icon of 20 gives a side of 20 + 2 * 8 = 36.
    const int side = qRound(m_iconSize + 2 * kPadding);
    return QSize(side, side);
}

QPainterPath FieldIconButton::tapShape() const {
    QPainterPath path;
    path.addEllipse(QRectF(rect()));
    return path;
}

void FieldIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = AppPalette::of(this).textSecondary;
    // The ink goes first so that the glyph stays on top of it.
    paintInk(painter, color);
    AppIcons::paint(painter, QRectF(rect()), m_icon, m_iconSize, color);
}

#include "moc_field_icon_button.cpp"
