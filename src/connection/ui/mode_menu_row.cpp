/*
 * Measures and paints one menu row, with a single animated tint value behind the look of the
 * current choice. The tint sets the strength of the background, the blend of the icon and label
 * colours and the opacity of the check, and a change of its value asks for a repaint.
 * heightForWidth and paintEvent lay out the texts from the same textWidth, so the painted text
 * fits the height that was reported. Balancing narrows just the painted description and adds no
 * lines to it, which keeps that height valid.
 */
#include "connection/ui/mode_menu_row.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kRowLabelStyle{14, 600, 1.4, {}};
const TextStyle kDescriptionStyle{12, 400, 1.4, {}};
constexpr int kRowLabelGap = 2;

// The narrowest width at which `text` keeps the line count it has at
// `width`: its lines come out about equally long, so no last line holds a
// word or two alone.
qreal balancedWidth(PlainTextLayout& text, qreal width) {
    const int lines = text.layout(width).isEmpty() ? 0 : text.lineCount();
    // Empty text counts as 0 lines, and a single line has nothing to balance.
    if (lines < 2) return width;
    // A bisection in which wide is a width known to keep the line count and narrow one taken as
    // too small. For 2 lines at 182 it starts with 91 and 182 and tries 136; if that fits, wide
    // becomes 136, otherwise narrow does. The width passed in is a whole number, which keeps the
    // floored middle strictly between the bounds and lets the loop end.
    qreal narrow = width / lines;
    qreal wide = width;
    while (wide - narrow > 1) {
        const qreal middle = std::floor((narrow + wide) / 2);
        text.layout(middle);
        if (text.lineCount() <= lines)
            wide = middle;
        else
            narrow = middle;
    }
    return wide;
}

}  // namespace

ModeMenuRow::ModeMenuRow(ModeMenuItem item, bool selected, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent),
      m_item(std::move(item)),
      m_selected(selected),
      m_tint(new AppAnimation(kTintMotion, QEasingCurve(QEasingCurve::Linear), this)) {
    // Set outright, so a new row appears in its final state instead of fading into it.
    m_tint->setValue(selected ? 1 : 0);
    connect(m_tint, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setOnTap(std::move(onTap));
}

void ModeMenuRow::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    // m_selected has already changed at this point, while the tint is still on its way.
    m_tint->animateTo(selected ? 1 : 0);
}

double ModeMenuRow::tint() const {
    return m_tint->value();
}

qreal ModeMenuRow::textWidth(int width) const {
    // A row 268 wide leaves 268 - 24 - 20 - 12 - 12 - 18 = 182 for text. Room for the check is
    // kept in unselected rows too, so selecting a row does not wrap its text anew.
    return std::max<qreal>(1, width - 2 * kPaddingX - kIconSize - kIconGap - kIconGap - kCheckSize);
}

int ModeMenuRow::heightForWidth(int width) const {
    PlainTextLayout label(m_item.label, kRowLabelStyle);
    label.setMaxLines(2);
    const qreal labelHeight = label.layout(textWidth(width)).height();
    // The description wraps in full and always keeps room for two lines.
    PlainTextLayout description(m_item.description, kDescriptionStyle);
    const qreal descriptionHeight =
        std::max(description.layout(textWidth(width)).height(), 2 * kDescriptionStyle.lineHeight());
    return static_cast<int>(std::ceil(2 * kPaddingY + labelHeight + kRowLabelGap + descriptionHeight));
}

QSize ModeMenuRow::sizeHint() const {
    // The popup's width less its padding on both sides, 268. The numbers repeat ModeMenuPopup's
    // constants and have to follow them.
    const int width = 280 - 2 * 6;
    return QSize(width, heightForWidth(width));
}

QPainterPath ModeMenuRow::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void ModeMenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const double tint = m_tint->value();
    if (tint > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.brand, 0.10 * tint));
        painter.drawPath(tapShape());
    }
    paintInk(painter, palette.textPrimary);

    const QColor iconColor = mixColors(palette.textSecondary, palette.brand, tint);
    const QColor labelColor = mixColors(palette.textPrimary, palette.brand, tint);
    qreal x = kPaddingX;
    const qreal top = kPaddingY;
    AppIcons::paint(painter, QRectF(x, top, kIconSize, kIconSize), m_item.icon, kIconSize, iconColor);
    x += kIconSize + kIconGap;

    const qreal textW = textWidth(width());
    PlainTextLayout label(m_item.label, kRowLabelStyle.withColor(labelColor));
    label.setMaxLines(2);
    label.setEllipsis(true);
    const QSizeF labelSize = label.layout(textW);
    label.paint(painter, QPointF(x, top));

    PlainTextLayout description(m_item.description, kDescriptionStyle.withColor(palette.textSecondary));
    // The search leaves the text laid out at the last width it tried, which may be one it
    // rejected, so the text is laid out again at the width it returned.
    description.layout(balancedWidth(description, textW));
    description.paint(painter, QPointF(x, top + labelSize.height() + kRowLabelGap));

    // A row that was just deselected still has some tint, so its check fades out with the
    // background instead of vanishing at once.
    if (m_selected || tint > 0) {
        const qreal checkX = width() - kPaddingX - kCheckSize;
        painter.setOpacity(tint);
        AppIcons::paint(painter, QRectF(checkX, (height() - kCheckSize) / 2, kCheckSize, kCheckSize), AppIcons::check,
                        kCheckSize, palette.brand);
        painter.setOpacity(1);
    }
}

#include "moc_mode_menu_row.cpp"
