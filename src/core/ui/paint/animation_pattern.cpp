/*
 * Parents each animation to the pattern and passes its valueChanged on as changed(), so the
 * element needs only one connection.
 */
#include "core/ui/paint/animation_pattern.h"

#include "core/ui/paint/app_animation.h"

AppAnimation* AnimationPattern::makeAnimation(std::chrono::milliseconds duration, const QEasingCurve& curve) {
    auto* animation = new AppAnimation(duration, curve, this);
    connect(animation, &AppAnimation::valueChanged, this, &AnimationPattern::changed);
    return animation;
}

#include "moc_animation_pattern.cpp"
