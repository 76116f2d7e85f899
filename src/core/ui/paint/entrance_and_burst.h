#pragma once

#include "core/ui/paint/animation_pattern.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/particle_burst_painter.h"

#include <QList>

#include <functional>

#include <optional>

// How a burst draws its particles: how many, the distance and size as a
// base plus a span times a random value, whether each gets a phase, and
// the source's seed (none: a fresh seed every time).
struct BurstSpec {
    int count = 0;
    qreal distanceBase = 0;
    qreal distanceSpan = 0;
    qreal sizeBase = 0;
    qreal sizeSpan = 0;
    bool withPhase = false;
    std::optional<quint32> seed;

    // The redeem reward dialog's burst (also the reward-arrived dialog's).
    static BurstSpec redeemReward();
    // The purchase success dialog's burst.
    static BurstSpec purchaseSuccess();
};

// An entrance (480 ms) and a burst (1200 ms) started forward together at the
// element's start, with a particle list drawn once then: per particle a
// direction r·2π, a distance, a size (its radius), a start delay of 0.15·r
// of the burst and, when the spec asks, a phase r (kept as the particle's
// colour mix), each r a fresh value in [0, 1). Rebuilding the element keeps
// the list.
class EntranceAndBurst : public AnimationPattern {
public:
    static constexpr std::chrono::milliseconds kEntrance{480};
    static constexpr std::chrono::milliseconds kBurst{1200};

    // Values in [0, 1), one per call.
    using RandomSource = std::function<qreal()>;

    EntranceAndBurst(const BurstSpec& spec, QObject* owner, const QEasingCurve& entranceCurve = easeOutCubicCurve(),
                     const RandomSource& source = {});

    const QList<BurstParticle>& particles() const { return m_particles; }
    AppAnimation* entrance() const { return m_entrance; }
    AppAnimation* burst() const { return m_burst; }

    // The particles `spec` draws. A seeded source takes std::mt19937's raw
    // output scaled to [0, 1), which every standard library gives alike
    // (its distributions differ between libraries).
    static QList<BurstParticle> drawParticles(const BurstSpec& spec);
    // The particles from `next`, five values a particle (four without a
    // phase) in the order direction, distance, size, delay, phase.
    static QList<BurstParticle> drawParticles(const BurstSpec& spec, const RandomSource& next);

private:
    AppAnimation* m_entrance;
    AppAnimation* m_burst;
    QList<BurstParticle> m_particles;
};
