#pragma once

#include "core/ui/paint/particle_burst_painter.h"

#include <QColor>
#include <QList>
#include <QSizeF>

class QPainter;

// The particle burst of the redeem reward dialog's header at `progress`
// (0 … 1): each particle leaves the centre after its delay along its
// direction, slows, falls a little and fades, its colour set by its phase
// between the brand and the accent colour. It repaints only when the
// progress changed.
class RewardHeaderPainter {
public:
    RewardHeaderPainter(double progress, QList<BurstParticle> particles, QColor brand, QColor accent)
        : m_progress(progress),
          m_particles(std::move(particles)),
          m_brand(std::move(brand)),
          m_accent(std::move(accent)) {}

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const RewardHeaderPainter& old) const { return old.m_progress != m_progress; }
    double progress() const { return m_progress; }

private:
    double m_progress;
    QList<BurstParticle> m_particles;
    QColor m_brand;
    QColor m_accent;
};
