/*
 * Repeats an animation while work is going on and puts it back to 0 afterwards.
 */
#include "core/ui/paint/idle_spinner.h"

#include "core/ui/paint/app_animation.h"

IdleSpinner::IdleSpinner(std::chrono::milliseconds duration, QObject* owner)
    : AnimationPattern(owner), m_animation(makeAnimation(duration)) {}

void IdleSpinner::setWorking(bool working) {
    if (working) {
        // Repeated calls during the same work leave the turn where it is instead of restarting it.
        if (!m_animation->isAnimating()) m_animation->repeat();
        return;
    }
    m_animation->setValue(0);
}

bool IdleSpinner::isSpinning() const {
    return m_animation->isAnimating();
}

double IdleSpinner::value() const {
    return m_animation->value();
}
