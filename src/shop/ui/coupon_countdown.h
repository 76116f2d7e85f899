#pragma once

#include "core/timer_service.h"
#include "shop/coupon.h"

#include <QWidget>

#include <functional>

// The live time left until a coupon ends (formatCouponCountdown), in the
// error colour at 12 px with digits of one width. It recomputes every
// second; the first tick that finds no time left tells `onExpired`, once
// per coupon code. A coupon without an end counts as 3,650 days away.
class CouponCountdown : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kTick{1};
    static constexpr qint64 kNoEndSeconds = 3650LL * 86'400;

    CouponCountdown(Coupon coupon, std::function<void()> onExpired, QWidget* parent = nullptr);

    // Another code starts over (not reported yet) and recomputes at once.
    void setCoupon(Coupon coupon);
    const Coupon& coupon() const { return m_coupon; }
    qint64 remainingSeconds() const { return m_remaining; }
    bool hasFired() const { return m_fired; }
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    qint64 timeLeft() const;
    void tick();

    Coupon m_coupon;
    std::function<void()> m_onExpired;
    qint64 m_remaining = 0;
    bool m_fired = false;
    ScopedTimer m_timer;
};
