/*
 * Paints a pill-shaped choice with a radio-style icon and a label, and leaves tapping to its base
 * class. The selected flag decides the colours, border, icon and label weight, and a tap does not
 * change it here: the owner does so through setSelected().
 */
#include "core/ui/kit/withdraw_method_option.h"

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr qreal kOptionIconSize = 14;
constexpr qreal kGap = 6;
constexpr int kOptionPaddingX = 14;
constexpr int kPaddingY = 8;

TextStyle labelStyle(bool selected, const AppPalette& palette) {
    return selected ? TextStyle{13, 700, 1.25, palette.brand} : TextStyle{13, 600, 1.25, palette.textPrimary};
}
}  // namespace

WithdrawMethodOption::WithdrawMethodOption(const QString& label, bool selected, std::function<void()> onTap,
                                           QWidget* parent)
    : TappableWidget(parent), m_label(label), m_selected(selected) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setOnTap(std::move(onTap));
}

void WithdrawMethodOption::setSelected(bool selected) {
    m_selected = selected;
    updateGeometry();
    update();
}

void WithdrawMethodOption::setOptionEnabled(bool enabled) {
    m_enabled = enabled;
    // Re-evaluates the cursor and focus policy after the flag has changed, and also schedules the
    // repaint that shows the new opacity.
    refreshTapState();
}

QSize WithdrawMethodOption::sizeHint() const {
    // Measured in the selected style, whatever the current state, so the heavier weight has room
    // and selecting does not resize the pill.
    const TextStyle style = labelStyle(true, AppPalette::of(this));
    PlainTextLayout label(m_label, style);
    // A label 50 wide gives 14 + 6 + 50 + 28 = 98. At text scale 1 the line is 16.25 high, rounded
    // up to 17, plus 16 of padding.
    const qreal width = kOptionIconSize + kGap + label.naturalWidth() + 2 * kOptionPaddingX;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(style.lineHeight())) + 2 * kPaddingY);
}

QPainterPath WithdrawMethodOption::tapShape() const {
    QPainterPath path;
    const qreal radius = height() / 2.0;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    return path;
}

void WithdrawMethodOption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to everything painted below, so a disabled option is dimmed as a whole.
    painter.setOpacity(m_enabled ? 1.0 : 0.5);
    const AppPalette palette = AppPalette::of(this);
    const qreal border = m_selected ? 1.2 : 0.8;
    // A pen is centred on its outline, so a border of 1.2 needs an inset of 0.6 to stay within the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    const qreal radius = box.height() / 2;
    painter.setPen(QPen(m_selected ? palette.brand : palette.brandTint, border));
    painter.setBrush(m_selected ? withOpacity(palette.brand, 0.12) : palette.surfaceVariant);
    painter.drawRoundedRect(box, radius, radius);
    // Over the background but under the icon and label, which the ink therefore does not tint.
    paintInk(painter, palette.brand);

    const TextStyle style = labelStyle(m_selected, palette);
    PlainTextLayout label(m_label, style);
    label.setMaxLines(1);
    // A widget narrower than its hint limits the label to what the icon, gap and padding leave.
    const qreal labelWidth = std::min(label.naturalWidth(), width() - 2.0 * kOptionPaddingX - kOptionIconSize - kGap);
    const QSizeF size = label.layout(labelWidth);
    const qreal rowWidth = kOptionIconSize + kGap + size.width();
    // Icon and label are centred together as one row, using the width the layout really took.
    const qreal left = (width() - rowWidth) / 2;
    const qreal middle = height() / 2.0;
    AppIcons::paint(painter, QRectF(left, middle - kOptionIconSize / 2, kOptionIconSize, kOptionIconSize),
                    m_selected ? AppIcons::checkCircle : AppIcons::radioButtonUnchecked, kOptionIconSize,
                    m_selected ? palette.brand : palette.textSecondary);
    label.paint(painter, QPointF(left + kOptionIconSize + kGap, middle - size.height() / 2));
}

#include "moc_withdraw_method_option.cpp"
