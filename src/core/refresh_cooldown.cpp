/*
 * Measures the cooldown from the last accepted attempt, which tryAccept records and remaining only
 * reads.
 */
#include "core/refresh_cooldown.h"

#include "core/clock.h"

bool RefreshCooldown::tryAccept() {
    const auto now = Clock::instance().monotonic();
    // With a 60 s cooldown, an attempt after 59 s is refused and one after exactly 60 s is
    // accepted.
    if (m_lastAccepted && now - *m_lastAccepted < m_cooldown) return false;
    m_lastAccepted = now;
    return true;
}

std::chrono::milliseconds RefreshCooldown::remaining() const {
    if (!m_lastAccepted) return std::chrono::milliseconds(0);
    const auto elapsed = Clock::instance().monotonic() - *m_lastAccepted;
    return elapsed < m_cooldown ? m_cooldown - elapsed : std::chrono::milliseconds(0);
}
