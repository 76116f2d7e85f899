#include "core/refresh_cooldown.h"

#include "core/clock.h"

bool RefreshCooldown::tryAccept() {
    const auto now = Clock::instance().monotonic();
    if (m_lastAccepted && now - *m_lastAccepted < m_cooldown) return false;
    m_lastAccepted = now;
    return true;
}
