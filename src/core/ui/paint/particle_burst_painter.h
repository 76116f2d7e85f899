#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <optional>

class QPainter;

// One dot of a burst: where it flies (angle in radians, distance in px from
// the centre at the end), its radius, the part of the progress before it
// starts (0 … 0.15), and where its colour lies between the two colours.
struct BurstParticle {
    qreal angle = 0;
    qreal distance = 0;
    qreal radius = 0;
    qreal delay = 0;
    qreal mix = 0;
};

// Where a burst draws one particle at a moment: none while it has not started.
struct BurstDot {
    QPointF centre;
    qreal radius = 0;
    QColor color;
};

// Paints a particle burst over a canvas of `size` at `progress` (0 … 1):
// each dot flies out on an eased path, falls a little and fades as it goes.
class ParticleBurstPainter {
public:
    static std::optional<BurstDot> dot(const BurstParticle& particle, double progress, const QSizeF& size,
                                       const QColor& colorA, const QColor& colorB);
    static void paint(QPainter& painter, const QSizeF& size, double progress, const QList<BurstParticle>& particles,
                      const QColor& colorA, const QColor& colorB);
};
