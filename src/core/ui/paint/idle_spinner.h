#pragma once

#include "core/ui/paint/animation_pattern.h"

// A spinner made at the element's start but still: it turns (0 → 1,
// repeated) while work is in progress and is stopped and reset to 0 when
// the work ends.
class IdleSpinner : public AnimationPattern {
public:
    IdleSpinner(std::chrono::milliseconds duration, QObject* owner);

    void setWorking(bool working);
    bool isSpinning() const;
    double value() const;
    AppAnimation* animation() const { return m_animation; }

private:
    AppAnimation* m_animation;
};
