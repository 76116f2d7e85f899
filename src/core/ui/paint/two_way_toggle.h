#pragma once

#include "core/ui/paint/animation_pattern.h"

// One animation that follows a flag: forward to 1 when it turns on, back
// to 0 when it turns off, each from where it stands. It starts at rest on
// the flag's side.
class TwoWayToggle : public AnimationPattern {
public:
    TwoWayToggle(std::chrono::milliseconds duration, const QEasingCurve& curve, bool on, QObject* owner);

    // Acts only when the flag changed.
    void setOn(bool on);
    bool isOn() const { return m_on; }
    double value() const;
    AppAnimation* animation() const { return m_animation; }

private:
    bool m_on;
    AppAnimation* m_animation;
};
