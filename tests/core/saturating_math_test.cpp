/*
 * Checks 64-bit sums, differences and products that stop at the nearest bound instead of
 * overflowing, and conversions from real numbers and to int that stop in the same way.
 */
#include "core/saturating_math.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
}  // namespace

TEST(SaturatingMathTest, ResultsBeyondSixtyFourBitsStopAtTheNearestBound) {
    struct Case {
        qint64 a;
        qint64 b;
        qint64 sum;
        qint64 difference;
        qint64 product;
    };
    // kMax / 2 + 1 is 2^62, so twice that is 2^63, one more than kMax, and stops there. kMin / 2
    // times 2 is exactly kMin and still fits. kMin times -1 is 2^63 again and becomes kMax.
    const Case cases[] = {
        {2, 3, 5, -1, 6},
        {kMax, 1, kMax, kMax - 1, kMax},
        {kMax, kMax, kMax, 0, kMax},
        {kMin, -1, kMin, kMin + 1, kMax},
        {kMin, kMin, kMin, 0, kMax},
        {kMax, kMin, -1, kMax, kMin},
        {0, kMin, kMin, kMax, 0},
        {-3, 4, 1, -7, -12},
        {kMax / 2 + 1, 2, kMax / 2 + 3, kMax / 2 - 1, kMax},
        {kMin / 2, 2, kMin / 2 + 2, kMin / 2 - 2, kMin},
        {kMin / 2, -3, kMin / 2 - 3, kMin / 2 + 3, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
        EXPECT_EQ(saturatingAdd(c.a, c.b), c.sum);
        EXPECT_EQ(saturatingSub(c.a, c.b), c.difference);
        EXPECT_EQ(saturatingMul(c.a, c.b), c.product);
        // The factors are swapped as well, so the result may not depend on which side holds kMin
        // or a negative number.
        EXPECT_EQ(saturatingMul(c.b, c.a), c.product);
    }
}

TEST(SaturatingMathTest, RealsAndNarrowingStopAtTheBounds) {
    EXPECT_EQ(saturatedFromReal(1e30), kMax);
    EXPECT_EQ(saturatedFromReal(-1e30), kMin);
    // Only just out of range: kMax is about 9.22e18.
    EXPECT_EQ(saturatedFromReal(9.3e18), kMax);
    // Fractions are cut towards zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(saturatedFromReal(-2.9), -2);
    EXPECT_EQ(saturatedFromReal(42.9), 42);
    EXPECT_EQ(saturatedFromReal(std::numeric_limits<double>::infinity()), kMax);
    EXPECT_EQ(saturatedFromReal(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(saturatedToInt(kMax), kIntMax);
    EXPECT_EQ(saturatedToInt(kMin), kIntMin);
    // This is 2^32, whose low 32 bits are all zero; merely dropping the high bits would give 0.
    EXPECT_EQ(saturatedToInt(4'294'967'296), kIntMax);
    EXPECT_EQ(saturatedToInt(-7), -7);
}
