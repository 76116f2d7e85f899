/*
 * Ties a widget's opacity to an animation through a graphics effect.
 */
#include "core/ui/paint/fade_switch_transition.h"

#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/transition_effect.h"

#include <QWidget>

QWidget* fadeSwitchTransition(QWidget* child, AppAnimation* animation) {
    if (!child || !animation) return child;
    auto* effect = new TransitionEffect(child);
    // The connection reports only later changes, so the current value is applied here.
    effect->setOpacity(animation->value());
    child->setGraphicsEffect(effect);
    // With the effect as context, the connection ends when the effect is destroyed.
    QObject::connect(animation, &AppAnimation::valueChanged, effect,
                     [effect](double value) { effect->setOpacity(value); });
    return child;
}
