#pragma once

#include <QString>

// The time left until a coupon ends, for its live countdown: "mm:ss" under
// one hour, "h:mm:ss" under one day (hours not padded), from one day on
// "coupons.countdown.dayHour" with the whole days (d) and the hours left
// over (h). A negative count is 0.
QString formatCouponCountdown(qint64 seconds);
