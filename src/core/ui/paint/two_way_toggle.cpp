/*
 * Maps a flag to an animation's end values. The constructor sets the value directly, while setOn
 * animates, so only later changes are seen moving.
 */
#include "core/ui/paint/two_way_toggle.h"

#include "core/ui/paint/app_animation.h"

TwoWayToggle::TwoWayToggle(std::chrono::milliseconds duration, const QEasingCurve& curve, bool on, QObject* owner)
    : AnimationPattern(owner), m_on(on), m_animation(makeAnimation(duration, curve)) {
    m_animation->setValue(on ? 1 : 0);
}

void TwoWayToggle::setOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    m_animation->animateTo(on ? 1 : 0);
}

double TwoWayToggle::value() const {
    return m_animation->value();
}
