#pragma once

#include "core/ui/paint/animation_pattern.h"

// A pulse that runs only while the element's flag is on, at the frame rate
// of a pulse (AppAnimation::kPulseFrameInterval). Turned off, it
// stops at its rest value (1 for an element that stays fully shown, 0 for
// one that hides), not where it happened to be; turned on again, it starts
// over. Its animation is made when the flag is first on, so an element
// whose flag never was has none and releases none.
class FlagDrivenPulse : public AnimationPattern {
public:
    FlagDrivenPulse(std::chrono::milliseconds duration, bool reverse, double restValue, bool flag, QObject* owner);

    // Acts only when the flag changed.
    void setFlag(bool flag);
    bool flag() const { return m_flag; }
    bool isRunning() const;
    // The rest value while off or before the animation exists.
    double value() const;
    // nullptr until the flag was on once.
    AppAnimation* animation() const { return m_animation; }

private:
    void run();

    std::chrono::milliseconds m_duration;
    bool m_reverse;
    double m_restValue;
    bool m_flag;
    AppAnimation* m_animation = nullptr;
};
