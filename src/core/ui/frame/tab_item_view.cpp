/*
 * Shows one tab as an icon, a label and a bar below them, with an optional glowing badge dot.
 * setSelected starts three animations, for the colour blend, the bar width and the icon
 * cross-fade; their value changes request repaints, and paintEvent derives the picture from the
 * current values. The dot usually belongs to the parent widget, so the move, resize, show, hide
 * and parent-change handlers keep it in step with this view. A completed left click calls the tap
 * callback and leaves the selection alone.
 */
#include "core/ui/frame/tab_item_view.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/glow_dot.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using namespace std::chrono_literals;

namespace {
TextStyle labelStyle(bool selected, const QColor& color) {
    return TextStyle{10, selected ? 600 : 400, 1.3, color};
}

}  // namespace

TabItemView::TabItemView(TabItem item, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      m_item(std::move(item)),
      m_selected(selected),
      m_onTap(std::move(onTap)),
      m_selection(new AppAnimation(360ms, easeOutCubicCurve(), this)),
      m_bar(new AppAnimation(360ms, easeOutCubicCurve(), this)),
      m_iconSwitch(new AppAnimation(360ms, easeOutCubicCurve(), this)) {
    m_selection->setValue(selected ? 1 : 0);
    m_bar->setValue(selected ? kBarWidth : 0);
    // One means no switch is under way and the current icon is fully present.
    m_iconSwitch->setValue(1);
    for (AppAnimation* animation : {m_selection, m_bar, m_iconSwitch})
        connect(animation, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_iconSwitch, &AppAnimation::finished, this, [this] { m_outgoingIcon.reset(); });
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The item is already stored; this run creates the badge dot if the item asks for one.
    setItem(m_item);
}

TabItemView::~TabItemView() {
    // A dot hosted by the parent would not be deleted along with this view. The pointer may be
    // null, which delete accepts.
    delete m_badge.data();
}

void TabItemView::setItem(TabItem item) {
    m_item = std::move(item);
    if (m_item.badge && !m_badge) {
        // As a sibling of this view the dot is not clipped to the view's rectangle, but it does
        // not follow the view by itself either.
        QWidget* host = parentWidget() ? parentWidget() : this;
        m_badge = new GlowDot(host);
        placeBadge();
        // For a hidden view with a sibling dot, showing is left to showEvent; otherwise the dot
        // would appear without its tab.
        if (host == this || isVisible()) m_badge->show();
    } else if (!m_item.badge && m_badge) {
        delete m_badge.data();
    }
    updateGeometry();
    update();
}

void TabItemView::setSelected(bool selected) {
    // The rail calls this on every entry at each change; entries whose state stays the same must
    // not restart their animations.
    if (selected == m_selected) return;
    // Taken before m_selected flips, so it is the icon of the state being left.
    m_outgoingIcon = m_selected ? m_item.activeIcon : m_item.icon;
    m_selected = selected;
    m_selection->animateTo(selected ? 1 : 0);
    m_bar->animateTo(selected ? kBarWidth : 0);
    // The cross-fade runs from 0 to 1 in both directions of selection, so it is rewound first; the
    // other two animations head for a different end value instead.
    m_iconSwitch->setValue(0);
    m_iconSwitch->animateTo(1);
    update();
}

double TabItemView::selection() const {
    return m_selection->value();
}

QColor TabItemView::color() const {
    const AppPalette palette = AppPalette::of(this);
    const double a = selection();
    if (a <= 0) return palette.textSecondary;
    if (a >= 1) return palette.brand;
    return mixColors(palette.textSecondary, palette.brand, a);
}

qreal TabItemView::barWidth() const {
    return std::max<qreal>(0, m_bar->value());
}

QRectF TabItemView::iconBox() const {
    return QRectF((width() - kIcon) / 2, kVerticalPadding, kIcon, kIcon);
}

QSize TabItemView::sizeHint() const {
    // The wider of the two weights, so selecting does not change the width.
    const QFontMetricsF metrics(labelStyle(true, {}).font());
    const qreal label = std::ceil(metrics.horizontalAdvance(m_item.label));
    const qreal content = std::max({kIcon, label, kBarWidth});
    const qreal lineHeight = labelStyle(true, {}).lineHeight();
    const qreal height = kVerticalPadding + kIcon + kGap + lineHeight + kGap + kBarHeight + kVerticalPadding;
    return QSize(static_cast<int>(std::ceil(content)) + 2 * kSidePadding, static_cast<int>(std::ceil(height)));
}

void TabItemView::placeBadge() {
    if (!m_badge) return;
    // The parent may have changed since the dot was made.
    QWidget* host = parentWidget() ? parentWidget() : this;
    if (m_badge->parentWidget() != host) m_badge->setParent(host);
    const QRectF icon = iconBox();
    QPoint at(static_cast<int>(std::round(icon.right() + 3 - GlowDot::kSize)),
              static_cast<int>(std::round(icon.top() - 2)));
    // The icon box is in this view's coordinates, while a sibling dot is moved in those of the
    // parent.
    if (host != this) at = mapTo(host, at);
    m_badge->move(at);
    m_badge->raise();
}

void TabItemView::resizeEvent(QResizeEvent*) {
    placeBadge();
}

void TabItemView::moveEvent(QMoveEvent*) {
    placeBadge();
}

void TabItemView::showEvent(QShowEvent*) {
    placeBadge();
    if (m_badge) m_badge->show();
}

void TabItemView::hideEvent(QHideEvent*) {
    // A dot that is a child of this view disappears with it; a sibling has to be hidden
    // explicitly.
    if (m_badge && m_badge->parentWidget() != this) m_badge->hide();
}

void TabItemView::paintEvent(QPaintEvent* event) {
    const AppPalette palette = AppPalette::of(this);
    const QColor c = color();
    const double a = std::clamp(selection(), 0.0, 1.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF icon = iconBox();
    auto paintIcon = [&](AppIcon glyph, double presence) {
        if (presence <= 0) return;
        // Size and opacity follow presence together. With the switch at 0.25 the outgoing icon has
        // opacity 0.75 and factor 0.95, the incoming one 0.25 and 0.85.
        const qreal scale = iconScale() * (0.8 + 0.2 * presence);
        painter.save();
        painter.setOpacity(presence);
        // Moving to the icon's centre and back makes the scaling happen around that centre instead
        // of the widget's corner.
        painter.translate(icon.center());
        painter.scale(scale, scale);
        painter.translate(-icon.center());
        AppIcons::paint(painter, icon, glyph, kIcon, c);
        painter.restore();
    };
    const double t = std::clamp(m_iconSwitch->value(), 0.0, 1.0);
    if (m_outgoingIcon) paintIcon(*m_outgoingIcon, 1 - t);
    // Without an outgoing icon the current one is drawn in full, whatever the switch value is.
    paintIcon(m_selected ? m_item.activeIcon : m_item.icon, m_outgoingIcon ? t : 1);

    const TextStyle style = labelStyle(m_selected, c);
    const QRectF label(kSidePadding, icon.bottom() + kGap, width() - 2 * kSidePadding, style.lineHeight());
    // The label fits by its advance; the glyphs of a bold label reach a
    // pixel beyond it into the side padding, which must not shave them. A
    // repaint of the icon alone (its badge's glow) leaves the label be.
    const QRect labelInk = label.toAlignedRect().adjusted(-kSidePadding, -2, kSidePadding, 2);
    if (event->region().intersects(labelInk)) {
        painter.setFont(style.font());
        painter.setPen(c);
        const QString text = cachedElidedText(style.font(), m_item.label, Qt::ElideRight, label.width());
        drawCachedText(painter, label, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
    }

    const qreal bar = barWidth();
    // The bar grows and fades in together, driven by two animations, and is skipped while either
    // is at zero.
    if (bar > 0 && a > 0) {
        const QRectF box((width() - bar) / 2, label.bottom() + kGap, bar, kBarHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.brand, a));
        painter.drawRoundedRect(box, kBarHeight / 2, kBarHeight / 2);
    }
}

void TabItemView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    event->accept();
}

void TabItemView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    event->accept();
    // The release must land inside the view, so dragging off before letting go cancels the tap.
    if (!rect().contains(event->position().toPoint())) return;
    // The local copy keeps the callable alive while it runs, even if the tap leads to this view's
    // deletion; no member is read afterwards.
    const std::function<void()> tap = m_onTap;
    if (tap) tap();
}

void TabItemView::changeEvent(QEvent* event) {
    // A new parent also means a new host for the dot, which placeBadge moves over.
    if (event->type() == QEvent::ParentChange) placeBadge();
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

#include "moc_tab_item_view.cpp"
