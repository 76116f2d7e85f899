/*
 * Paints a solid dot over a growing, fading copy of itself, both driven by one animation that
 * repeats from construction on and asks for a repaint at each value change.
 */
#include "core/ui/paint/pulse_ring_dot.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>

using namespace std::chrono_literals;

PulseRingDot::PulseRingDot(QColor color, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)), m_animation(new AppAnimation(1500ms, easeOutCurve(), this)) {
    setFixedSize(kBox, kBox);
    connect(m_animation, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_animation->setFrameInterval(AppAnimation::kPulseFrameInterval);
    m_animation->repeat();
}

// Half-way through a pulse the scale is 1.6 and the opacity 0.3.
qreal PulseRingDot::ringScale() const {
    return 1.0 + 1.2 * m_animation->value();
}

qreal PulseRingDot::ringOpacity() const {
    return 0.6 * (1 - m_animation->value());
}

void PulseRingDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    // The radius runs from 4 to 8.8, just inside the 9 that half the box allows, so the ring is
    // not clipped.
    const qreal ring = kDot / 2 * ringScale();
    painter.setBrush(withOpacity(m_color, ringOpacity()));
    painter.drawEllipse(centre, ring, ring);
    painter.setBrush(m_color);
    painter.drawEllipse(centre, kDot / 2, kDot / 2);
}

#include "moc_pulse_ring_dot.cpp"
