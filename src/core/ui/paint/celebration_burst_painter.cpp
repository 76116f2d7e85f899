/*
 * Turns a burst's progress into dots that fly outwards from the canvas centre and fade. `paint`
 * asks `dot` for each particle's centre, radius and colour at the stored progress and draws what
 * comes back, skipping particles whose delay is not over. `dot` keeps no state between frames, so
 * a frame depends only on its arguments.
 */
#include "core/ui/paint/celebration_burst_painter.h"

#include "core/ui/paint/app_animation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

std::optional<BurstDot> CelebrationBurstPainter::dot(const BurstParticle& particle, double progress, const QSizeF& size,
                                                     const QColor& color) {
    static const QEasingCurve curve = easeOutCurve();
    // Rescales progress to the particle's own run after its delay: delay 0.15 at progress 0.575
    // gives 0.425 / 0.85 = 0.5. A delay of 1 would divide by zero.
    const double q = std::clamp((progress - particle.delay) / (1 - particle.delay), 0.0, 1.0);
    if (q <= 0) return std::nullopt;
    const double fade = 1 - q;
    const double travel = q == 1 ? 1 : curve.valueForProgress(q);
    const QPointF centre(size.width() / 2 + std::cos(particle.angle) * particle.distance * travel,
                         size.height() / 2 + std::sin(particle.angle) * particle.distance * travel);
    // The colour with its opacity set (not multiplied).
    QColor shade = color;
    shade.setAlphaF(static_cast<float>(0.7 * fade));
    return BurstDot{centre, particle.radius * (1 - 0.4 * q), shade};
}

void CelebrationBurstPainter::paint(QPainter& painter, const QSizeF& size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const BurstParticle& particle : m_particles) {
        const std::optional<BurstDot> d = dot(particle, m_progress, size, m_color);
        if (!d) continue;
        painter.setBrush(d->color);
        painter.drawEllipse(d->centre, d->radius, d->radius);
    }
    painter.restore();
}
