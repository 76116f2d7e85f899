/*
 * Sizes, paints and animates a button on top of the tap handling of TappableWidget. Setters store
 * state, then request a new layout, a repaint or both, depending on what that state affects.
 * Painting derives its colours afresh from the palette, the danger flag and the tap state, so none
 * is cached. The spinner is tied to loading and visibility together: setLoading, showEvent and
 * hideEvent each bring it in line.
 */
#include "core/ui/kit/action_button.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/progress_ring.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kLabelStyle{15, 600, 1.2, {}};
constexpr double kDisabledOpacity = 0.5;
}  // namespace

ActionButton::ActionButton(Look look, const QString& label, std::function<void()> onPressed, QWidget* parent)
    : TappableWidget(parent),
      m_look(look),
      m_label(label),
      m_spinner(new AppAnimation(ProgressRing::kCycle, {}, this)) {
    connect(m_spinner, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setOnTap(std::move(onPressed));
}

void ActionButton::setLabel(const QString& label) {
    // Without this, the next language change would replace the literal label with the old key's
    // translation.
    m_labelKey.reset();
    m_label = label;
    updateGeometry();
    update();
}

void ActionButton::setLabelKey(const QString& key) {
    m_labelKey = key;
    m_label = appText(key);
    updateGeometry();
    update();
}

void ActionButton::setIcon(AppIcon icon) {
    m_icon = icon;
    updateGeometry();
    update();
}

void ActionButton::setReservedLabels(QStringList labels) {
    m_reservedLabels = std::move(labels);
    updateGeometry();
}

void ActionButton::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    updateSpinner();
    // isTapEnabled() depends on m_loading, so the tap state is refreshed after the flag has
    // changed.
    refreshTapState();
}

void ActionButton::setFullWidth(bool fullWidth) {
    m_fullWidth = fullWidth;
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void ActionButton::setDanger(bool danger) {
    m_danger = danger;
    update();
}

bool ActionButton::isTapEnabled() const {
    return hasTapAction() && !m_loading;
}

QColor ActionButton::baseColor() const {
    const AppPalette palette = AppPalette::of(this);
    const QColor base = m_danger ? palette.error : palette.brand;
    return isTapEnabled() ? base : withOpacity(base, kDisabledOpacity);
}

// Takes the widest of the current and reserved labels, adds the icon with its gap, and rounds up
// so the text is not cut. Labels of 60.4 and 71.2 with an icon give 71.2 + 26 = 97.2, rounded up
// to 98, plus 48 of padding: 146.
QSize ActionButton::sizeHint() const {
    qreal content = PlainTextLayout(m_label, kLabelStyle).naturalWidth();
    for (const QString& reserved : m_reservedLabels)
        content = std::max(content, PlainTextLayout(reserved, kLabelStyle).naturalWidth());
    if (!m_icon.isNull()) content += kIconSize + kIconGap;
    return QSize(static_cast<int>(std::ceil(content)) + 2 * kPaddingX, kHeight);
}

QSize ActionButton::minimumSizeHint() const {
    // A full-width button has the Expanding policy, which lets a layout shrink it to this width,
    // hence 0. Under the Fixed policy the layout keeps to sizeHint().
    return QSize(m_fullWidth ? 0 : 2 * kPaddingX, kHeight);
}

QPainterPath ActionButton::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void ActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QColor pure = m_danger ? palette.error : palette.brand;
    const QColor c = baseColor();
    const bool filled = m_look == Look::filled;
    const QRectF box(rect());
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawRoundedRect(box, kRadius, kRadius);
    } else {
        // Starts from the undimmed colour, because the border has its own pair of opacities, while
        // `c` already carries the disabled one.
        const QColor border = withOpacity(pure, isTapEnabled() ? 0.4 : 0.2);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole stroke inside
        // the widget.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
    const QColor content = filled ? QColor(Qt::white) : c;
    paintInk(painter, content);

    // The content row keeps its place while loading, only fully transparent.
    const qreal available = box.width() - 2 * kPaddingX;
    const qreal iconWidth = m_icon.isNull() ? 0 : kIconSize + kIconGap;
    PlainTextLayout label(m_label, kLabelStyle.withColor(content));
    label.setMaxLines(filled ? 2 : 1);
    label.setAlignment(Qt::AlignHCenter);
    // The label gets its natural width or what padding and icon leave, whichever is smaller. A 150
    // px button with an icon leaves 150 - 48 - 26 = 76; a very narrow one would go negative, so
    // the width stops at 0.
    const qreal labelWidth = std::max<qreal>(0, std::min(label.naturalWidth(), available - iconWidth));
    const QSizeF labelSize = label.layout(labelWidth);
    const qreal rowWidth = iconWidth + labelSize.width();
    // Icon and label are centred as one row: in a 150 px box, a row of 26 + 60 = 86 starts at 32.
    const qreal left = box.left() + (box.width() - rowWidth) / 2;
    if (!m_loading) {
        if (!m_icon.isNull())
            AppIcons::paint(painter, QRectF(left, box.center().y() - kIconSize / 2, kIconSize, kIconSize), m_icon,
                            kIconSize, content);
        label.paint(painter, QPointF(left + iconWidth, box.center().y() - labelSize.height() / 2));
    } else {
        const qreal side = filled ? 18 : 16;
        QRectF spinner(0, 0, side, side);
        spinner.moveCenter(box.center());
        paintProgressRing(painter, spinner, 2, content, m_spinner->value());
    }
}

void ActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Only a label set by key is translated again; a literal one stays as it is.
        if (m_labelKey) m_label = appText(*m_labelKey);
        updateGeometry();
        update();
    }
    TappableWidget::changeEvent(event);
}

void ActionButton::showEvent(QShowEvent* event) {
    updateSpinner();
    TappableWidget::showEvent(event);
}

void ActionButton::hideEvent(QHideEvent* event) {
    // Stops the frames but leaves m_loading set, so showEvent can start the spinner again.
    m_spinner->stop();
    TappableWidget::hideEvent(event);
}

void ActionButton::updateSpinner() {
    if (m_loading && isVisible()) {
        // A spinner that is already turning is left alone.
        if (!m_spinner->isAnimating()) m_spinner->repeat();
    } else {
        m_spinner->stop();
    }
    update();
}

#include "moc_action_button.cpp"
