/*
 * Starts and stops a repeating animation as a flag changes. The animation is made on the first run
 * and reused later, so the methods that read it also handle its absence.
 */
#include "core/ui/paint/flag_driven_pulse.h"

#include "core/ui/paint/app_animation.h"

FlagDrivenPulse::FlagDrivenPulse(std::chrono::milliseconds duration, bool reverse, double restValue, bool flag,
                                 QObject* owner)
    : AnimationPattern(owner), m_duration(duration), m_reverse(reverse), m_restValue(restValue), m_flag(flag) {
    if (m_flag) run();
}

void FlagDrivenPulse::setFlag(bool flag) {
    if (flag == m_flag) return;
    m_flag = flag;
    if (flag) {
        if (!isRunning()) run();
        return;
    }
    // Setting the value also ends the repetition, so nothing moves it off the rest value
    // afterwards.
    if (m_animation) m_animation->setValue(m_restValue);
}

bool FlagDrivenPulse::isRunning() const {
    return m_animation && m_animation->isAnimating();
}

double FlagDrivenPulse::value() const {
    return m_animation ? m_animation->value() : m_restValue;
}

void FlagDrivenPulse::run() {
    if (!m_animation) {
        m_animation = makeAnimation(m_duration);
        m_animation->setFrameInterval(AppAnimation::kPulseFrameInterval);
    }
    m_animation->repeat(m_reverse);
}
