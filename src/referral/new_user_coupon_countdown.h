#pragma once

#include "core/timer_service.h"
#include "referral/new_user_coupon.h"

#include <QObject>

#include <chrono>
#include <functional>

// The live part of a new-user coupon's countdown text: the time left
// (zero for a coupon without an end), recomputed every second on the timer
// service while its label is on screen. The first tick that finds no time
// left runs the on-expired action, once per coupon code; another code starts
// over and ticks at once. The timer stops with the object.
class NewUserCouponCountdown : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kTick{1};

    // `onScreen` tells whether the label is shown (a tick off screen stops
    // before it changes anything); none counts as always shown.
    NewUserCouponCountdown(NewUserCoupon coupon, std::function<void()> onExpired, std::function<bool()> onScreen,
                           QObject* parent = nullptr);

    const NewUserCoupon& coupon() const { return m_coupon; }
    void setCoupon(NewUserCoupon coupon);
    std::chrono::seconds remaining() const { return m_remaining; }
    bool hasFired() const { return m_fired; }
    // formatCouponCountdown of the time left.
    QString text() const;

    void tick();

signals:
    void remainingChanged();

private:
    std::chrono::seconds timeLeft() const;

    NewUserCoupon m_coupon;
    std::function<void()> m_onExpired;
    std::function<bool()> m_onScreen;
    std::chrono::seconds m_remaining{0};
    bool m_fired = false;
    ScopedTimer m_timer;
};
