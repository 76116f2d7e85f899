/*
 * Paints a filled button whose label gives way to a spinner while busy, and sizes it from the
 * translated label. The setters store state and ask for a repaint; painting looks up colour,
 * opacity and label afresh, so a palette or language change leaves no stale copy behind. Busy
 * state and visibility together decide whether the spinner's animation runs, and changes of either
 * end in a start or stop of it.
 */
#include "shop/ui/compact_action_button.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/idle_spinner.h"
#include "core/ui/paint/progress_ring.h"

#include <QEvent>
#include <QPainter>

namespace {
const TextStyle kLabelStyle{13, 700, 1.3, {}};
}  // namespace

CompactActionButton::CompactActionButton(QColor color, QString labelKey, QWidget* parent)
    : TappableWidget(parent),
      m_color(std::move(color)),
      m_labelKey(std::move(labelKey)),
      m_spinner(new IdleSpinner(ProgressRing::kCycle, this)) {
    // The animation has no drawing of its own here: a step of it repaints the button, which then
    // reads the spinner's value.
    connect(m_spinner, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

QString CompactActionButton::label() const {
    return appText(m_labelKey);
}

void CompactActionButton::setColor(QColor color) {
    m_color = std::move(color);
    update();
}

void CompactActionButton::setColorRole(ColorRole role) {
    m_colorRole = std::move(role);
    update();
}

QColor CompactActionButton::color() const {
    // A role wins over the fixed colour, so setColor() has no visible effect while a role is set.
    return m_colorRole ? m_colorRole(AppPalette::of(this)) : m_color;
}

void CompactActionButton::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    updateSpinner();
}

qreal CompactActionButton::drawnOpacity() const {
    return isTapEnabled() || m_busy ? 1.0 : kDisabledOpacity;
}

QSize CompactActionButton::sizeHint() const {
    PlainTextLayout layout(label(), kLabelStyle);
    // The spinner's size is the floor, so a very short label still leaves room for it. A label
    // 40.2 wide gives 41 + 2 × 18 = 77; one 9 wide gives 16 + 36 = 52. Busy plays no part, so the
    // button keeps its width when the spinner appears.
    const int labelWidth = static_cast<int>(std::ceil(std::max<qreal>(layout.naturalWidth(), kSpinnerSize)));
    return QSize(labelWidth + 2 * kPaddingX, kHeight);
}

QPainterPath CompactActionButton::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void CompactActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    // The half-pixel inset centres the 1-wide border on pixel centres and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = color();
    painter.setPen(QPen(fill, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, kRadius, kRadius);
    paintInk(painter, Qt::white);
    if (m_busy) {
        QRectF spinner(0, 0, kSpinnerSize, kSpinnerSize);
        spinner.moveCenter(box.center());
        paintProgressRing(painter, spinner, 2, Qt::white, m_spinner->value());
        return;
    }
    PlainTextLayout text(label(), kLabelStyle.withColor(Qt::white));
    text.setMaxLines(1);
    const QSizeF size = text.layout(std::max<qreal>(1, width() - 2.0 * kPaddingX));
    text.paint(painter, QPointF((width() - size.width()) / 2, (height() - size.height()) / 2));
}

void CompactActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
    TappableWidget::changeEvent(event);
}

void CompactActionButton::showEvent(QShowEvent* event) {
    updateSpinner();
    TappableWidget::showEvent(event);
}

void CompactActionButton::hideEvent(QHideEvent* event) {
    // The busy flag stays set, so the next show event can start the spinner again.
    m_spinner->setWorking(false);
    TappableWidget::hideEvent(event);
}

void CompactActionButton::updateSpinner() {
    // It turns only while busy and shown.
    m_spinner->setWorking(m_busy && isVisible());
    // Needed even when the spinner stops, because the label has to be drawn again.
    update();
}

#include "moc_compact_action_button.cpp"
