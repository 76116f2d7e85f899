/*
 * Draws a round tap target and gives subclasses hooks for the icon's colour and drawing. A paint
 * runs from the ink to paintIcon, which places the glyph with iconBox and iconColour, so a
 * subclass can change one stage and keep the others.
 */
#include "home/ui/home_entry_button.h"
#include "core/ui/kit/intro_targets.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_tooltip.h"

#include <QPainter>

// At pulse 0.5 the opacity is 0.525 and the blur 8; with no offset the glow spreads evenly around
// the mark.
BoxShadow entryAlertGlow(const QColor& colour, double pulse) {
    return BoxShadow{withOpacity(colour, 0.35 + 0.35 * pulse), QPointF(0, 0), 6 + 4 * pulse, 0};
}

HomeEntryButton::HomeEntryButton(AppIcon icon, QString labelKey, std::function<void()> onTap, const QString& targetKey,
                                 QWidget* parent)
    : TappableWidget(parent), m_icon(icon), m_labelKey(std::move(labelKey)) {
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    if (!targetKey.isEmpty()) IntroTargets::mark(this, targetKey);
    m_tooltip = AppTooltip::attach(this, [key = m_labelKey] { return appText(key); });
    setOnTap(std::move(onTap));
}

void HomeEntryButton::setIcon(AppIcon icon) {
    if (icon == m_icon) return;
    m_icon = icon;
    update();
}

QRectF HomeEntryButton::iconBox() const {
    // At 44 wide the box starts at (44 - 22) / 2 = 11.
    return QRectF((width() - kIconSize) / 2, (height() - kIconSize) / 2, kIconSize, kIconSize);
}

QColor HomeEntryButton::iconColour(const AppPalette& palette) const {
    return palette.textPrimary;
}

void HomeEntryButton::paintIcon(QPainter& painter, const AppPalette& palette) {
    AppIcons::paint(painter, iconBox(), m_icon, kIconSize, iconColour(palette));
}

QPainterPath HomeEntryButton::tapShape() const {
    QPainterPath path;
    path.addEllipse(QRectF(rect()));
    return path;
}

void HomeEntryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // The ink goes first so that the icon stays on top of it.
    paintInk(painter, palette.textPrimary);
    paintIcon(painter, palette);
}

#include "moc_home_entry_button.cpp"
