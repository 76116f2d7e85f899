/*
 * Pins the text made from remaining seconds and the behaviour of a countdown bound to one coupon.
 * The fixture's fake clock supplies both the end times and the ticks, so advancing it moves the
 * remaining seconds and the text. The expiry callback raises a counter shared with the test body.
 * It comes from a tick or from a switch to another coupon that has already ended, not from
 * construction.
 */
#include "shop/ui/coupon_countdown.h"
#include "core/app_translations.h"
#include "shop/format_coupon_countdown.h"
#include "support/fake_time.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QString dayHour(int days, int hours) {
    return appText(QStringLiteral("coupons.countdown.dayHour"),
                   {{QStringLiteral("d"), QString::number(days)}, {QStringLiteral("h"), QString::number(hours)}});
}

Coupon endingAt(const char* code, std::optional<qint64> endedAt) {
    Coupon coupon;
    coupon.code = QString::fromLatin1(code);
    coupon.endedAt = endedAt;
    coupon.state = MyCouponState::available;
    return coupon;
}

TEST(FormatCouponCountdownTest, MinutesUnderAnHourHoursUnderADayThenDaysAndHours) {
    // 90'061 is 86'400 + 3'600 + 61, so it shows one day and one hour and drops the last 61
    // seconds. The neighbours 3'599 and 3'600, then 86'399 and 86'400, pin where the format
    // changes. Negative input shows as zero.
    const std::pair<qint64, QString> cases[] = {
        {90'061, dayHour(1, 1)},
        {3'725, QStringLiteral("1:02:05")},
        {59, QStringLiteral("00:59")},
        {0, QStringLiteral("00:00")},
        {-30, QStringLiteral("00:00")},
        {3'599, QStringLiteral("59:59")},
        {3'600, QStringLiteral("1:00:00")},
        {86'399, QStringLiteral("23:59:59")},
        {86'400, dayHour(1, 0)},
        {3'650LL * 86'400 + 23 * 3'600 + 59, dayHour(3650, 23)},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatCouponCountdown(seconds), text) << seconds;
}

class CouponCountdownTest : public ::testing::Test {
protected:
    qint64 now() { return time->epochSeconds(); }
    ScopedFakeTime time;
    int expired = 0;
};

TEST_F(CouponCountdownTest, TheFirstTickWithNoTimeLeftReportsTheExpiryOnce) {
    CouponCountdown countdown(endingAt("SOON", now() + 3), [this] { ++expired; });
    EXPECT_EQ(countdown.remainingSeconds(), 3);
    EXPECT_EQ(countdown.text(), QStringLiteral("00:03"));
    time->advance(2s);
    EXPECT_EQ(countdown.remainingSeconds(), 1);
    EXPECT_EQ(expired, 0);
    time->advance(1s);
    EXPECT_EQ(countdown.remainingSeconds(), 0);
    EXPECT_EQ(expired, 1);
    time->advance(10s);
    EXPECT_EQ(expired, 1) << "reported at most once per code";
    EXPECT_TRUE(countdown.hasFired());

    // The same code again changes nothing; another code starts over at once.
    countdown.setCoupon(endingAt("SOON", now() - 60));
    EXPECT_EQ(expired, 1);
    // The end is already past, so the new code is reported without an advance of the clock. FRESH
    // then clears the fired flag.
    countdown.setCoupon(endingAt("LATER", now() - 1));
    EXPECT_EQ(expired, 2);
    countdown.setCoupon(endingAt("FRESH", now() + 7'200));
    EXPECT_FALSE(countdown.hasFired());
    EXPECT_EQ(countdown.text(), QStringLiteral("2:00:00"));
}

TEST_F(CouponCountdownTest, ACouponWithoutAnEndCountsTenYearsAndNeverExpires) {
    CouponCountdown countdown(endingAt("OPEN", std::nullopt), [this] { ++expired; });
    EXPECT_EQ(countdown.remainingSeconds(), CouponCountdown::kNoEndSeconds);
    time->advance(5s);
    EXPECT_EQ(countdown.remainingSeconds(), CouponCountdown::kNoEndSeconds);
    EXPECT_EQ(expired, 0);
}

TEST_F(CouponCountdownTest, AnAlreadyEndedCouponIsReportedAtTheFirstTickAndTheTimerEndsWithTheElement) {
    // Taken before the countdown exists, so the difference is its own timer. That timer is still
    // pending after the expiry was reported and goes when the scope ends.
    const int before = time->pendingTimers();
    {
        CouponCountdown countdown(endingAt("GONE", now() - 100), [this] { ++expired; });
        EXPECT_EQ(countdown.remainingSeconds(), 0);
        EXPECT_EQ(expired, 0) << "creation only computes";
        time->advance(1s);
        EXPECT_EQ(expired, 1);
        EXPECT_EQ(time->pendingTimers(), before + 1);
    }
    EXPECT_EQ(time->pendingTimers(), before);
}

}  // namespace
