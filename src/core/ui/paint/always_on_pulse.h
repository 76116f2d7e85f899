#pragma once

#include "core/ui/paint/animation_pattern.h"

// A pulse that runs from the element's start to its removal: 0 → 1 over
// the duration, then again (or back to 0 first, with `reverse`), at the
// frame rate of a pulse (AppAnimation::kPulseFrameInterval).
class AlwaysOnPulse : public AnimationPattern {
public:
    AlwaysOnPulse(std::chrono::milliseconds duration, bool reverse, QObject* owner,
                  const QEasingCurve& curve = QEasingCurve(QEasingCurve::Linear));

    double value() const;
    AppAnimation* animation() const { return m_animation; }

private:
    AppAnimation* m_animation;
};
