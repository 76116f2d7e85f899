/*
 * Computes and draws the dots of a two-colour burst at a given progress. `paint` calls `dot` for
 * each particle and skips those still waiting; both work from their arguments alone. Each dot
 * flies out along its angle, sinks, shrinks and fades as its own time runs.
 */
#include "core/ui/paint/particle_burst_painter.h"

#include "core/ui/paint/app_animation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

std::optional<BurstDot> ParticleBurstPainter::dot(const BurstParticle& particle, double progress, const QSizeF& size,
                                                  const QColor& colorA, const QColor& colorB) {
    static const QEasingCurve curve = easeOutCubicCurve();
    // The particle's own time: delay 0.1 at progress 0.55 gives 0.45 / 0.9 = 0.5. The delay has to
    // stay below 1 for the division to hold.
    const double p = std::clamp((progress - particle.delay) / (1 - particle.delay), 0.0, 1.0);
    if (p <= 0) return std::nullopt;
    const double eased = (p == 0 || p == 1) ? p : curve.valueForProgress(p);
    // The outward path is eased, while the drop grows with the square of the time, like a fall:
    // 4.5 at p = 0.5 and 18 at the end. Qt's y axis points down.
    const QPointF centre(size.width() / 2 + std::cos(particle.angle) * particle.distance * eased,
                         size.height() / 2 + std::sin(particle.angle) * particle.distance * eased + 18 * p * p);
    // Keeps the blend between the two colours, so that no channel leaves 0 to 255. The casts below
    // cut off fractions: from 10 to 21 at mix 0.5 gives 15.
    const double mix = std::clamp<double>(particle.mix, 0, 1);
    QColor color(static_cast<int>(colorA.red() + (colorB.red() - colorA.red()) * mix),
                 static_cast<int>(colorA.green() + (colorB.green() - colorA.green()) * mix),
                 static_cast<int>(colorA.blue() + (colorB.blue() - colorA.blue()) * mix));
    color.setAlphaF(static_cast<float>(std::clamp(1 - p, 0.0, 1.0)));
    // A radius of 10 is 8.5 at p = 0.5 and 7 at the end.
    return BurstDot{centre, particle.radius * (1 - 0.3 * p), color};
}

void ParticleBurstPainter::paint(QPainter& painter, const QSizeF& size, double progress,
                                 const QList<BurstParticle>& particles, const QColor& colorA, const QColor& colorB) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const BurstParticle& particle : particles) {
        const std::optional<BurstDot> d = dot(particle, progress, size, colorA, colorB);
        if (!d) continue;
        painter.setBrush(d->color);
        painter.drawEllipse(d->centre, d->radius, d->radius);
    }
    painter.restore();
}
