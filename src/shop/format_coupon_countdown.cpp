/*
 * Shows the time left more coarsely the longer it is, testing for a day before an hour; 90000
 * seconds become 1 day and 1 hour.
 */
#include "shop/format_coupon_countdown.h"

#include "core/app_translations.h"

#include <algorithm>

namespace {
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;

QString twoDigitText(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
}  // namespace

QString formatCouponCountdown(qint64 seconds) {
    const qint64 total = std::max<qint64>(0, seconds);
    if (total >= kDay)
        return appText(QStringLiteral("coupons.countdown.dayHour"),
                       {{QStringLiteral("d"), QString::number(total / kDay)},
                        {QStringLiteral("h"), QString::number(total % kDay / kHour)}});
    // Minutes are taken within the hour, so both clock forms share this part: 3725 gives 02:05
    // here and 1:02:05 below.
    const QString clock = twoDigitText(total % kHour / 60) + u':' + twoDigitText(total % 60);
    if (total < kHour) return clock;
    return QString::number(total / kHour) + u':' + clock;
}
