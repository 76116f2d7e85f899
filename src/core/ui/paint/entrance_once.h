#pragma once

#include "core/ui/paint/animation_pattern.h"

// An entrance that runs forward once (0 → 1 on its curve) from the
// element's start. `replay` runs it again from 0, for an element that is
// shown anew without being made anew.
class EntranceOnce : public AnimationPattern {
public:
    EntranceOnce(std::chrono::milliseconds duration, const QEasingCurve& curve, QObject* owner);

    void replay();
    double value() const;
    bool isRunning() const;
    AppAnimation* animation() const { return m_animation; }

private:
    AppAnimation* m_animation;
};
