/*
 * Builds a menu as a column of tappable rows. The panel makes one entry per item and gives each a
 * copy of the selection callback; a tap calls it with that item's value. There is no QLayout: the
 * panel's size hint adds up the entries' hints, and resizeEvent() places the rows from the same
 * heights, so the two must stay in step. Each entry likewise measures in sizeHint() what
 * paintEvent() later draws.
 */
#include "core/ui/kit/popup_menu_panel.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "core/ui/paint/transition_effect.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kPaddingX = 14;
constexpr qreal kIconSize = 18;
constexpr qreal kIconGap = 10;
constexpr qreal kCheckGap = 8;
const TextStyle kLabelStyle{14, 600, 1.4, {}};
}  // namespace

PopupMenuEntry::PopupMenuEntry(PopupMenuItem item, std::function<void(const QVariant&)> onSelected, QWidget* parent)
    : TappableWidget(parent), m_item(std::move(item)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QVariant value = m_item.value;
    // The handler holds its own copies of the callback and the value, so it does not depend on
    // m_item. An empty callback makes the tap do nothing.
    setOnTap([onSelected = std::move(onSelected), value] {
        if (onSelected) onSelected(value);
    });
}

QSize PopupMenuEntry::sizeHint() const {
    PlainTextLayout label(m_item.label, kLabelStyle);
    // Must match the spacing in paintEvent(). A label of 60 with icon and check mark needs 28 + 60
    // + 28 + 26 = 142; painted at that width the label runs from 42 to 102, which is 60 again.
    qreal width = 2 * kPaddingX + label.naturalWidth();
    if (!m_item.icon.isNull()) width += kIconSize + kIconGap;
    if (m_item.selected) width += kCheckGap + kIconSize;
    return QSize(static_cast<int>(std::ceil(width)), kHeight);
}

QPainterPath PopupMenuEntry::tapShape() const {
    QPainterPath own;
    own.addRect(QRectF(rect()));
    // The outline is in the panel's coordinates and is moved by -pos() into the entry's. This
    // keeps the first and last rows within the panel's rounded corners; under another parent the
    // whole rectangle counts.
    if (const auto* panel = qobject_cast<const PopupMenuPanel*>(parentWidget()))
        return own.intersected(panel->outline().translated(-pos()));
    return own;
}

void PopupMenuEntry::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    paintInk(painter, palette.textPrimary);
    qreal x = kPaddingX;
    const qreal middle = height() / 2.0;
    if (!m_item.icon.isNull()) {
        AppIcons::paint(painter, QRectF(x, middle - kIconSize / 2, kIconSize, kIconSize), m_item.icon, kIconSize,
                        m_item.destructive ? palette.error : palette.textSecondary);
        x += kIconSize + kIconGap;
    }
    // Room for the check mark is taken off only for a selected item, so other labels may run up to
    // the padding.
    const qreal right = width() - kPaddingX - (m_item.selected ? kCheckGap + kIconSize : 0);
    PlainTextLayout label(m_item.label,
                          kLabelStyle.withColor(m_item.destructive ? palette.error : palette.textPrimary));
    label.setMaxLines(1);
    // At least 1 wide, even when a narrow row leaves the label no room. With the limit of one line
    // a longer label ends in an ellipsis.
    const QSizeF size = label.layout(std::max<qreal>(1, right - x));
    label.paint(painter, QPointF(x, middle - size.height() / 2));
    if (m_item.selected)
        AppIcons::paint(painter, QRectF(width() - kPaddingX - kIconSize, middle - kIconSize / 2, kIconSize, kIconSize),
                        AppIcons::check, kIconSize, palette.brand);
}

PopupMenuPanel::PopupMenuPanel(QList<PopupMenuItem> items, std::function<void(const QVariant&)> onSelected,
                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PopupMenuPanel"));
    for (PopupMenuItem& item : items) {
        auto* entry = new PopupMenuEntry(std::move(item), onSelected, this);
        m_entries.append(entry);
    }
}

void PopupMenuPanel::setAnimation(AppAnimation* animation) {
    m_entrance->follow(animation);
}

QPainterPath PopupMenuPanel::outline() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

QSize PopupMenuPanel::sizeHint() const {
    int width = kMinWidth;
    int height = 0;
    for (const PopupMenuEntry* entry : m_entries) {
        // The widest entry sets the width within the two bounds; past kMaxWidth the labels are
        // cut. Without items the height is 0.
        width = std::max(width, entry->sizeHint().width());
        height += entry->sizeHint().height();
    }
    return QSize(std::clamp(width, kMinWidth, kMaxWidth), height);
}

void PopupMenuPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    int y = 0;
    for (PopupMenuEntry* entry : m_entries) {
        const int h = entry->sizeHint().height();
        // Every row gets the full panel width, so its tap area reaches both edges whatever the
        // length of its label.
        entry->setGeometry(0, y, width(), h);
        y += h;
    }
}

void PopupMenuPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme::PopupMenuStyle style = AppTheme::of(this).popupMenu;
    const AppPalette palette = AppPalette::of(this);
    // Half the pen's width of 0.8. A stroke is centred on its path, so without this inset its
    // outer half would be clipped at the widget's edge.
    const qreal half = 0.4;
    painter.setPen(QPen(palette.brandTint, 0.8));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), style.radius, style.radius);
}

#include "moc_popup_menu_panel.cpp"
