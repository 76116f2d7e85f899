/*
 * Plays one animation from 0 to 1 on construction and again on each `replay`; its value and
 * running state are read straight from that animation.
 */
#include "core/ui/paint/entrance_once.h"

#include "core/ui/paint/app_animation.h"

EntranceOnce::EntranceOnce(std::chrono::milliseconds duration, const QEasingCurve& curve, QObject* owner)
    : AnimationPattern(owner), m_animation(makeAnimation(duration, curve)) {
    replay();
}

void EntranceOnce::replay() {
    // A finished entrance rests at 1, so it has to go back first.
    m_animation->setValue(0);
    m_animation->animateTo(1);
}

double EntranceOnce::value() const {
    return m_animation->value();
}

bool EntranceOnce::isRunning() const {
    return m_animation->isAnimating();
}
