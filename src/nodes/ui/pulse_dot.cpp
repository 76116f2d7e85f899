/*
 * Paints a dot with a fading halo and offers it as two widgets. PulsingDot makes its own pulse
 * when shown and deletes it when hidden; AnimatedPulseDot repaints with an animation it does not
 * own. Both hand the current value, or 0 without an animation, to the same paint function.
 */
#include "nodes/ui/pulse_dot.h"

#include "core/ui/paint/always_on_pulse.h"
#include "core/ui/paint/app_animation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kDot = 7;
constexpr double kHaloOpacity = 0.55;

// Rounds the 18.2 box up to 19 × 19 whole pixels; the halo, at most 14 across, stays inside.
QSize boxSize() {
    const int side = static_cast<int>(std::ceil(PulsingDot::kBox));
    return QSize(side, side);
}
}  // namespace

void paintPulseDot(QPainter& painter, const QPointF& centre, double t, const QColor& color) {
    static const QEasingCurve easeOut = easeOutCurve();
    const double e = easeOut.valueForProgress(std::clamp(t, 0.0, 1.0));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // At e = 0.5 the halo is 10.5 across and an opaque colour gets the alpha 0.5 × 0.55 = 0.275.
    const qreal halo = kDot + kDot * e;
    QColor haloColor = color;
    haloColor.setAlphaF(static_cast<float>(color.alphaF() * (1 - e) * kHaloOpacity));
    painter.setBrush(haloColor);
    painter.drawEllipse(centre, halo / 2, halo / 2);
    // t = 0 and t = 1 both give 0.85 and t = 0.5 gives 1, so the dot does not jump in size when
    // the cycle repeats.
    const qreal scale = 0.85 + 0.15 * (1 - std::abs(2 * t - 1));
    painter.setBrush(color);
    painter.drawEllipse(centre, kDot * scale / 2, kDot * scale / 2);
    painter.restore();
}

PulsingDot::PulsingDot(QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PulsingDot::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

AppAnimation* PulsingDot::animation() const {
    return m_pulse ? m_pulse->animation() : nullptr;
}

QSize PulsingDot::sizeHint() const {
    return boxSize();
}

void PulsingDot::showEvent(QShowEvent* event) {
    if (!m_pulse) {
        m_pulse = new AlwaysOnPulse(kCycle, false, this);
        connect(m_pulse, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
    }
    QWidget::showEvent(event);
}

void PulsingDot::hideEvent(QHideEvent* event) {
    delete m_pulse;
    // The null matters: animation(), paintEvent() and the next showEvent() all test it.
    m_pulse = nullptr;
    QWidget::hideEvent(event);
}

void PulsingDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPulseDot(painter, QRectF(rect()).center(), m_pulse ? m_pulse->value() : 0, m_color);
}

AnimatedPulseDot::AnimatedPulseDot(QColor color, AppAnimation* animation, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)), m_animation(animation) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (animation) connect(animation, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void AnimatedPulseDot::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

QSize AnimatedPulseDot::sizeHint() const {
    return boxSize();
}

void AnimatedPulseDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPulseDot(painter, QRectF(rect()).center(), m_animation ? m_animation->value() : 0, m_color);
}

#include "moc_pulse_dot.cpp"
