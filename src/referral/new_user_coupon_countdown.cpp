/*
 * Refreshes a coupon's remaining time on a periodic tick and reports its expiry through a
 * callback.
 */
#include "referral/new_user_coupon_countdown.h"

#include "shop/format_coupon_countdown.h"

NewUserCouponCountdown::NewUserCouponCountdown(NewUserCoupon coupon, std::function<void()> onExpired,
                                               std::function<bool()> onScreen, QObject* parent)
    : QObject(parent), m_coupon(std::move(coupon)), m_onExpired(std::move(onExpired)), m_onScreen(std::move(onScreen)) {
    m_remaining = timeLeft();
    m_timer.startPeriodic(kTick, [this] { tick(); });
}

void NewUserCouponCountdown::setCoupon(NewUserCoupon coupon) {
    const bool otherCode = coupon.code != m_coupon.code;
    m_coupon = std::move(coupon);
    // The same code with a new end keeps m_fired, so its expiry is not reported twice; the next
    // tick picks up the new time.
    if (!otherCode) return;
    m_fired = false;
    tick();
}

std::chrono::seconds NewUserCouponCountdown::timeLeft() const {
    return m_coupon.timeLeft().value_or(std::chrono::seconds(0));
}

QString NewUserCouponCountdown::text() const {
    return formatCouponCountdown(m_remaining.count());
}

void NewUserCouponCountdown::tick() {
    const std::chrono::seconds remaining = timeLeft();
    // Leaving before m_fired is touched keeps an expiry that happens off screen pending until the
    // first tick with the label shown.
    if (m_onScreen && !m_onScreen()) return;
    if (remaining != m_remaining) {
        m_remaining = remaining;
        emit remainingChanged();
    }
    if (m_remaining == std::chrono::seconds(0) && !m_fired) {
        // Set before the callback runs, so a tick made from inside it cannot fire again.
        m_fired = true;
        if (m_onExpired) m_onExpired();
    }
}

#include "moc_new_user_coupon_countdown.cpp"
