/*
 * Draws a status dot with a pulsing halo. The pulse's change signal schedules repaints, and
 * painting passes the pulse's current value through one easing curve. The halo's diameter and
 * opacity both come from that eased value, so growth and fading stay in step.
 */
#include "core/ui/kit/status_dot.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/flag_driven_pulse.h"

#include <QPainter>

#include <cmath>

using namespace std::chrono_literals;

StatusDot::StatusDot(QColor color, qreal size, bool live, QWidget* parent)
    : QWidget(parent),
      m_color(std::move(color)),
      m_size(size),
      m_pulse(new FlagDrivenPulse(1800ms, false, 0.0, live, this)) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_pulse, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
}

void StatusDot::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void StatusDot::setLive(bool live) {
    m_pulse->setFlag(live);
    update();
}

bool StatusDot::isLive() const {
    return m_pulse->flag();
}

QSize StatusDot::sizeHint() const {
    // Rounded up so the halo fits at its widest: a size of 8 gives 20.8, hence a box 21 pixels
    // wide.
    const int side = static_cast<int>(std::ceil(kHaloScale * m_size));
    return QSize(side, side);
}

double StatusDot::eased() const {
    static const QEasingCurve curve = easeOutCurve();
    return curve.valueForProgress(m_pulse->value());
}

qreal StatusDot::haloDiameter() const {
    // For a size of 8, an eased value of 0.5 gives 8 + 1.6 × 8 × 0.5 = 14.4, and 1 gives 20.8.
    return m_size + (kHaloScale - 1) * m_size * eased();
}

qreal StatusDot::haloOpacity() const {
    return isLive() ? (1 - eased()) * kHaloOpacity : 0;
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    // The halo goes first so the solid dot covers its middle.
    if (haloOpacity() > 0) {
        const qreal radius = haloDiameter() / 2;
        painter.setBrush(withOpacity(m_color, haloOpacity()));
        painter.drawEllipse(centre, radius, radius);
    }
    painter.setBrush(m_color);
    painter.drawEllipse(centre, m_size / 2, m_size / 2);
}

#include "moc_status_dot.cpp"
