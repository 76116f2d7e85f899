/*
 * Draws a text label as a button, with the tap handling and ink coming from TappableWidget. The
 * label is either fixed text or the translation of a stored key, and whichever setter ran last
 * decides which. Colour is worked out at paint time from the palette, the muted flag and whether a
 * tap action is set.
 */
#include "core/ui/kit/link_button.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kButtonLabelStyle{14, 600, 1.4, {}};
}

LinkButton::LinkButton(const QString& label, std::function<void()> onPressed, QWidget* parent)
    : TappableWidget(parent), m_label(label) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setOnTap(std::move(onPressed));
}

void LinkButton::setLabel(const QString& label) {
    // Forgetting the key keeps a later language change from replacing this text with the old
    // translation.
    m_labelKey.reset();
    m_label = label;
    updateGeometry();
    update();
}

void LinkButton::setLabelKey(const QString& key) {
    m_labelKey = key;
    m_label = appText(key);
    updateGeometry();
    update();
}

void LinkButton::setMuted(bool muted) {
    m_muted = muted;
    update();
}

void LinkButton::setPadding(const QMargins& padding) {
    m_padding = padding;
    updateGeometry();
}

QColor LinkButton::labelColor() const {
    const AppPalette palette = AppPalette::of(this);
    const QColor color = m_muted ? palette.textSecondary : palette.brand;
    return hasTapAction() ? color : withOpacity(color, 0.4);
}

QSize LinkButton::sizeHint() const {
    PlainTextLayout label(m_label, kButtonLabelStyle);
    // Rounded up so the label, limited to one line, has its full natural width when painted. A
    // natural width of 50.2 becomes 51, and the default padding of 6 on each side makes 63.
    return QSize(static_cast<int>(std::ceil(label.naturalWidth())) + m_padding.left() + m_padding.right(),
                 static_cast<int>(std::ceil(kButtonLabelStyle.lineHeight())) + m_padding.top() + m_padding.bottom());
}

QPainterPath LinkButton::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRippleRadius, kRippleRadius);
    return path;
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = labelColor();
    paintInk(painter, color);
    // The padding taken off here is what sizeHint added. The text is centred in the rest, across
    // by its alignment and down by the offset passed to paint.
    const QRectF inner = QRectF(rect()).marginsRemoved(m_padding);
    PlainTextLayout label(m_label, kButtonLabelStyle.withColor(color));
    label.setMaxLines(1);
    label.setAlignment(Qt::AlignHCenter);
    const QSizeF size = label.layout(inner.width());
    label.paint(painter, QPointF(inner.left(), inner.center().y() - size.height() / 2));
}

void LinkButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Text set without a key stays as it is in every language.
        if (m_labelKey) m_label = appText(*m_labelKey);
        updateGeometry();
        update();
    }
    TappableWidget::changeEvent(event);
}

#include "moc_link_button.cpp"
