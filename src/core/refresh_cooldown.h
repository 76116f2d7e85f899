#pragma once

#include <chrono>
#include <optional>

// The cooldown of a user-started refresh. It counts from the start of the
// last accepted refresh on the monotonic clock, so setting the wall clock
// back never blocks a refresh. A fresh cooldown accepts at once.
class RefreshCooldown {
public:
    explicit RefreshCooldown(std::chrono::milliseconds cooldown = std::chrono::seconds(60)) : m_cooldown(cooldown) {}

    std::chrono::milliseconds cooldown() const { return m_cooldown; }
    void setCooldown(std::chrono::milliseconds cooldown) { m_cooldown = cooldown; }

    // True, and the time noted, when the last accepted refresh is at least
    // the cooldown ago; false (and nothing noted) otherwise.
    bool tryAccept();
    // How long the cooldown still runs; zero when the next attempt is accepted.
    std::chrono::milliseconds remaining() const;
    // Forgets the last accepted refresh: the next attempt is accepted.
    void reset() { m_lastAccepted.reset(); }

private:
    std::chrono::milliseconds m_cooldown;
    std::optional<std::chrono::milliseconds> m_lastAccepted;
};
