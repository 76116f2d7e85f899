/*
 * Paints a dot with an optional ring that widens and fades as one linear, repeating animation
 * advances. Each new value schedules a repaint, and `paintEvent` derives the ring's diameter and
 * opacity from the same eased value, so the two stay in step.
 */
#include "core/ui/paint/expanding_ring_dot.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>

#include <cmath>

using namespace std::chrono_literals;

ExpandingRingDot::ExpandingRingDot(QColor color, bool pulsing, qreal size, QWidget* parent)
    : QWidget(parent),
      m_color(std::move(color)),
      m_pulsing(pulsing),
      m_size(size),
      m_animation(new AppAnimation(1800ms, QEasingCurve(QEasingCurve::Linear), this)) {
    // `sizeHint` reads `m_size`, which the initialiser list has already set.
    setFixedSize(sizeHint());
    connect(m_animation, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_animation->setFrameInterval(AppAnimation::kPulseFrameInterval);
    if (m_pulsing) m_animation->repeat();
}

QSize ExpandingRingDot::sizeHint() const {
    // Rounds up so that the ring fits at its widest: size 8 gives 20.8, hence a side of 21.
    const int side = static_cast<int>(std::ceil(2.6 * m_size));
    return QSize(side, side);
}

double ExpandingRingDot::eased() const {
    static const QEasingCurve curve = easeOutCurve();
    return curve.valueForProgress(m_animation->value());
}

qreal ExpandingRingDot::ringDiameter() const {
    // At size 10 the ring grows from 10 to 26 and is 18 wide at an eased value of 0.5.
    return m_size + (2.6 * m_size - m_size) * eased();
}

qreal ExpandingRingDot::ringOpacity() const {
    return m_pulsing ? (1 - eased()) * 0.28 : 0;
}

void ExpandingRingDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    // The ring goes down first so that the solid dot covers its middle.
    if (m_pulsing) {
        const qreal ring = ringDiameter() / 2;
        painter.setBrush(withOpacity(m_color, ringOpacity()));
        painter.drawEllipse(centre, ring, ring);
    }
    painter.setBrush(m_color);
    painter.drawEllipse(centre, m_size / 2, m_size / 2);
}

#include "moc_expanding_ring_dot.cpp"
