/*
 * Follows a deposit from typed text to its bonus: parsing the amount and choosing its error,
 * reading a tier from JSON, picking the tier for an amount, then computing bonus and percent.
 * Amounts are whole hundredths of the currency, so a typed 5 becomes 500. The tests are
 * independent of each other; they share the fixture, which switches to en_US before any expected
 * message is looked up. Inputs mostly sit in tables and are streamed into the expectation, so a
 * failure names its row.
 */
#include "shop/deposit_tier.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "english_locale_test.h"
#include "support/app_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
DepositTier tier(qint64 amount, qint64 bonus, bool linear = true) {
    return DepositTier{amount, bonus, linear};
}

class DepositTierTest : public EnglishLocaleTest {};
}  // namespace

// Parsing and judging are two steps: "4" still parses to 400 and is refused by topUpAmountError
// afterwards, while text that yields no amount gives the invalid message.
TEST_F(DepositTierTest, TypedAmountsAreCheckedWithoutWrapAround) {
    struct Case {
        const char* typed;
        std::optional<qint64> amount;
        std::optional<QString> error;
    };
    const QString invalid = text("profile.topup.invalid");
    const QString tooLarge = text("profile.topup.tooLarge");
    const QString tooSmall =
        appText(QStringLiteral("profile.topup.tooSmall"), {{QStringLiteral("min"), formatMoneyWithCurrency(500)}});
    const Case cases[] = {
        {"4", 400, tooSmall},
        {"5", 500, std::nullopt},
        {" 20 ", 2000, std::nullopt},
        {"99999", 9'999'900, std::nullopt},
        {"100000", 10'000'000, tooLarge},
        // Past what × 100 fits: saturated, never wrapped into a small or negative amount.
        {"92233720368547759", std::numeric_limits<qint64>::max(), tooLarge},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), tooLarge},
        {"", std::nullopt, invalid},
        {"   ", std::nullopt, invalid},
        {"0", std::nullopt, invalid},
        {"0000", std::nullopt, invalid},
        {"1234567890123456789012345", std::nullopt, invalid},
        {"-5", std::nullopt, invalid},
        {"5.5", std::nullopt, invalid},
    };
    for (const Case& c : cases) {
        const std::optional<qint64> amount = parseTopUpAmount(QString::fromLatin1(c.typed));
        EXPECT_EQ(amount, c.amount) << c.typed;
        EXPECT_EQ(topUpAmountError(amount), c.error) << c.typed;
    }
    // The expected message is built with the same formatter, so this checks separately that the
    // minimum really appears in it as 5.00.
    EXPECT_TRUE(tooSmall.contains(QStringLiteral("5.00")));
    // The upper limit is exclusive at 9'999'999. Whole typed units jump from 9'999'900 to
    // 10'000'000, so the exact edge is reachable only by passing the amount directly.
    EXPECT_EQ(topUpAmountError(9'999'998), std::nullopt);
    EXPECT_EQ(topUpAmountError(9'999'999), tooLarge);
}

// A null "bounus" falls back to "bonus", and numbers may arrive as strings. Just a real JSON false
// switches linear off; "false" and 0 leave it on.
TEST_F(DepositTierTest, TiersReadTheMisspeltBonusFirst) {
    struct Case {
        const char* json;
        DepositTier expected;
    };
    const Case cases[] = {
        {R"({"amount": 10000, "bounus": 300, "bonus": 500})", tier(10000, 300)},
        {R"({"amount": 10000, "bounus": null, "bonus": 500})", tier(10000, 500)},
        {R"({"amount": "5000", "bonus": "250"})", tier(5000, 250)},
        {R"({"amount": 10000, "bounus": 1000, "linear": "false"})", tier(10000, 1000, true)},
        {R"({"amount": 10000, "bounus": 1000, "linear": false})", tier(10000, 1000, false)},
        {R"({"amount": 10000, "bounus": 1000, "linear": 0})", tier(10000, 1000, true)},
        {R"({})", tier(0, 0, true)},
    };
    for (const Case& c : cases) {
        const DepositTier read = DepositTier::fromJson(parseWire(QByteArray(c.json)));
        EXPECT_EQ(read.amount, c.expected.amount) << c.json;
        EXPECT_EQ(read.bonus, c.expected.bonus) << c.json;
        EXPECT_EQ(read.linear, c.expected.linear) << c.json;
    }
    // A tier with amount 0 has rate 0 instead of dividing by zero.
    EXPECT_EQ(tier(0, 500).rate(), 0.0);
    EXPECT_DOUBLE_EQ(tier(10000, 1500).rate(), 0.15);
}

TEST_F(DepositTierTest, TheTierIsTheLastListedNotAboveTheAmount) {
    const QList<DepositTier> ascending{tier(10000, 1000), tier(50000, 7500)};
    EXPECT_EQ(tierForAmount(ascending, 9999), std::nullopt);
    EXPECT_EQ(tierForAmount(ascending, 15000)->amount, 10000);
    EXPECT_EQ(tierForAmount(ascending, 50000)->amount, 50000);
    EXPECT_EQ(tierForAmount({}, 50000), std::nullopt);
    // Listed from the largest: the scan from the end meets the smaller one first.
    const QList<DepositTier> descending{tier(50000, 7500), tier(10000, 1000)};
    // Both tiers lie below 60000, yet 10000 is returned: list order decides, not size, so callers
    // need an ascending list.
    EXPECT_EQ(tierForAmount(descending, 60000)->amount, 10000);
    EXPECT_EQ(tierForAmount(descending, 9000), std::nullopt);
}

// Linear tiers scale: 15000 × 1000 / 10000 = 1500. Fixed ones do not, so 1000 on 15000 is 6.67 %,
// shown as 7. The bonus rounds down (333.37 to 333), the percent to nearest (12.5 to 13), and
// results too large for qint64 stop at its maximum.
TEST_F(DepositTierTest, BonusAndPercentAreExactIntegers) {
    struct Case {
        const char* name;
        DepositTier tier;
        qint64 amount;
        qint64 bonus;
        qint64 percent;
    };
    const Case cases[] = {
        {"linear first step", tier(10000, 1000), 15000, 1500, 10},
        {"linear second step", tier(50000, 7500), 50000, 7500, 15},
        {"fixed bonus", tier(10000, 1000, false), 15000, 1000, 7},
        // In floating point these come out one hundredth short.
        {"{50000, 900} at 500.00", tier(50000, 900), 50000, 900, 2},
        {"{10000, 5700} at 100.00", tier(10000, 5700), 10000, 5700, 57},
        {"rounded down", tier(30000, 1000), 10001, 333, 3},
        {"half rounds away from zero", tier(1000, 125, false), 1000, 125, 13},
        {"no amount", tier(0, 900), 50000, 0, 0},
        {"huge values do not overflow", tier(1, std::numeric_limits<qint64>::max()), 2,
         std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tierBonus(c.tier, c.amount), c.bonus) << c.name;
        EXPECT_EQ(tierBonusPercent(c.tier, c.amount), c.percent) << c.name;
    }
    EXPECT_EQ(tierBonusPercent(tier(10000, 1000), 0), 0);
    // 1250 / 10000 is 12.5 %, which rounds up to 13, the same rule as tierBonusPercent.
    EXPECT_EQ(tier(10000, 1250).ratePercent(), 13);
    EXPECT_EQ(tier(30000, 3600).ratePercent(), 12);
}
