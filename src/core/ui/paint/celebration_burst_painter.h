#pragma once

#include "core/ui/paint/particle_burst_painter.h"

// The one-colour burst of the success headers: each particle leaves the
// centre after its delay, slows down towards its distance, shrinks to 60 %
// of its radius and fades out. (The particles' mix is not used.)
class CelebrationBurstPainter {
public:
    CelebrationBurstPainter(double progress, QList<BurstParticle> particles, QColor color)
        : m_progress(progress), m_particles(std::move(particles)), m_color(std::move(color)) {}

    static std::optional<BurstDot> dot(const BurstParticle& particle, double progress, const QSizeF& size,
                                       const QColor& color);
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const CelebrationBurstPainter& old) const { return old.m_progress != m_progress; }

private:
    double m_progress;
    QList<BurstParticle> m_particles;
    QColor m_color;
};
