/*
 * Starts an endless repeat in its constructor, with the frame interval set first so that the
 * ticker is taken at that pace.
 */
#include "core/ui/paint/always_on_pulse.h"

#include "core/ui/paint/app_animation.h"

AlwaysOnPulse::AlwaysOnPulse(std::chrono::milliseconds duration, bool reverse, QObject* owner,
                             const QEasingCurve& curve)
    : AnimationPattern(owner), m_animation(makeAnimation(duration, curve)) {
    m_animation->setFrameInterval(AppAnimation::kPulseFrameInterval);
    m_animation->repeat(reverse);
}

double AlwaysOnPulse::value() const {
    return m_animation->value();
}
