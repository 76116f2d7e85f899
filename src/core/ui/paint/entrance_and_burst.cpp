/*
 * Draws the random particles of a burst once and starts the entrance and burst animations that
 * show them. The constructor takes values from the given source if there is one, otherwise from a
 * generator that the spec seeds.
 */
#include "core/ui/paint/entrance_and_burst.h"

#include <numbers>
#include <random>

BurstSpec BurstSpec::redeemReward() {
    return BurstSpec{18, 60, 70, 4, 5, true, std::nullopt};
}

BurstSpec BurstSpec::purchaseSuccess() {
    return BurstSpec{14, 50, 60, 4, 4, false, 42u};
}

EntranceAndBurst::EntranceAndBurst(const BurstSpec& spec, QObject* owner, const QEasingCurve& entranceCurve,
                                   const RandomSource& source)
    : AnimationPattern(owner),
      m_entrance(makeAnimation(kEntrance, entranceCurve)),
      m_burst(makeAnimation(kBurst)),
      m_particles(source ? drawParticles(spec, source) : drawParticles(spec)) {
    m_entrance->animateTo(1);
    m_burst->animateTo(1);
}

QList<BurstParticle> EntranceAndBurst::drawParticles(const BurstSpec& spec) {
    std::mt19937 source(spec.seed ? *spec.seed : std::random_device{}());
    // The generator yields 32-bit values, so dividing by 2^32 keeps even the largest, 4294967295,
    // below 1.
    return drawParticles(spec, [&source] { return static_cast<qreal>(source()) / 4294967296.0; });
}

QList<BurstParticle> EntranceAndBurst::drawParticles(const BurstSpec& spec, const RandomSource& next) {
    QList<BurstParticle> particles;
    particles.reserve(spec.count);
    for (int i = 0; i < spec.count; ++i) {
        BurstParticle particle;
        // The order of these calls decides which value each property gets, so swapping two of them
        // changes a seeded burst.
        particle.angle = next() * 2 * std::numbers::pi;
        particle.distance = spec.distanceBase + spec.distanceSpan * next();
        particle.radius = spec.sizeBase + spec.sizeSpan * next();
        particle.delay = 0.15 * next();
        if (spec.withPhase) particle.mix = next();
        particles.append(particle);
    }
    return particles;
}
