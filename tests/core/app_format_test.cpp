/*
 * Pins the exact text that the formatting helpers produce for sizes, numbers, money and dates, and
 * what the two text helpers let through. The larger groups are tables of input and expected output
 * run in a loop, with the input printed on a failure. Two results also depend on process-wide
 * state: the time zone, held by ScopedTimeZone, and the source of the currency symbol, which its
 * test resets at both ends.
 */
#include "core/app_format.h"
#include "core/neighbour_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {
struct BytesCase {
    qint64 bytes;
    const char* text;
};

struct MoneyCase {
    qint64 cents;
    const char* text;
};

// Pins the local time zone for the date tests and restores it after.
class ScopedTimeZone {
public:
    // Copies the old value before calling setenv(), which may invalidate the pointer that getenv()
    // returned. tzset() makes the C library read the variable again.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        // Needed here as well, or the C library could go on using the pinned zone in later tests.
        tzset();
    }

private:
    std::string m_old;
};
}  // namespace

TEST(FormatBytesTest, WritesEachUnitWithTwoDecimalsAndPlainBytesWithout) {
    const qint64 kib = 1024;
    // Negative sizes read as zero, and the unit changes at exactly 1024: 1023 stays in bytes,
    // while 1536 / 1024 gives 1.50 KB. The last case is 2^60, which still fits in a qint64;
    // divided by 2^50 it leaves 1024 PB.
    const BytesCase cases[] = {
        {0, "0 B"},
        {-5, "0 B"},
        {1, "1 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1.00 MB"},
        {kib * kib * kib * 3 / 2, "1.50 GB"},
        {kib * kib * kib * kib, "1.00 TB"},
        // Never past PB: the sixth power of 1024 stays in PB.
        {kib * kib * kib * kib * kib * kib, "1024.00 PB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(FormatPlainNumberTest, WholeValuesLoseTheirFraction) {
    EXPECT_EQ(formatPlainNumber(5.0), "5");
    EXPECT_EQ(formatPlainNumber(-3.0), "-3");
    // Negative zero equals zero but carries a sign bit, which must not appear in the text.
    EXPECT_EQ(formatPlainNumber(-0.0), "0");
    EXPECT_EQ(formatPlainNumber(2.5), "2.5");
    EXPECT_EQ(formatPlainNumber(0.1), "0.1");
    EXPECT_EQ(formatPlainNumber(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(FormatMoneyTest, GroupsThousandsAndKeepsTwoDecimals) {
    // The last two digits are the cents, so 123456 splits into 1,234 and 56. For -5 the whole part
    // is 0, which has no sign of its own, so the minus must not get lost in the division. The
    // largest case is 2^53 + 1, the first whole number a double cannot hold.
    const MoneyCase cases[] = {
        {123456, "1,234.56"},
        {5, "0.05"},
        {0, "0.00"},
        {-250, "-2.50"},
        {-5, "-0.05"},
        {100, "1.00"},
        {99999999, "999,999.99"},
        {100000000, "1,000,000.00"},
        // Exact in whole numbers where a double division would round.
        {9007199254740993, "90,071,992,547,409.93"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatMoney(c.cents), QString::fromUtf8(c.text)) << c.cents;
}

TEST(FormatMoneyTest, CurrencySymbolComesFromTheSiteConfigurationElseYen) {
    NeighbourServices::resetForTesting();
    EXPECT_EQ(formatMoneyWithCurrency(1999), QString::fromUtf8("¥19.99"));

    // A source that has no symbol to give leads to the same yen sign as having no source at all.
    NeighbourServices::setCurrencySymbol([] { return std::optional<QString>(); });
    EXPECT_EQ(formatMoneyWithCurrency(1999), QString::fromUtf8("¥19.99"));
    NeighbourServices::setCurrencySymbol([] { return std::optional<QString>("$"); });
    // The symbol goes in front of the finished number, so the minus stands after it.
    EXPECT_EQ(formatMoneyWithCurrency(-250), "$-2.50");
    NeighbourServices::resetForTesting();
}

TEST(FormatDateTest, LocalDatesAndTimesOrADash) {
    ScopedTimeZone zone("Asia/Shanghai");
    const QString dash = QString::fromUtf8("—");
    // A missing, zero or negative time means that there is no date, so the epoch itself also shows
    // as a dash.
    for (std::optional<qint64> none : {std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(-1)}) {
        EXPECT_EQ(formatDateOrDash(none), dash);
        EXPECT_EQ(formatDateTimeOrDash(none), dash);
    }
    // 2025-03-07 14:05:09 UTC is 22:05 in Shanghai; 16:30 UTC is past midnight there.
    EXPECT_EQ(formatDateOrDash(1741356309), "2025-03-07");
    EXPECT_EQ(formatDateTimeOrDash(1741356309), "2025-03-07 22:05");
    EXPECT_EQ(formatDateOrDash(1741365000), "2025-03-08");
    EXPECT_EQ(formatDateTimeOrDash(1741365000), "2025-03-08 00:30");
}

TEST(NonEmptyTextOrNullTest, OnlyNonEmptyStringsPass) {
    EXPECT_EQ(nonEmptyTextOrNull(WireJson("https://a.example")), QString("https://a.example"));
    // A single space counts as text: nothing is trimmed here, unlike in truncateText().
    EXPECT_EQ(nonEmptyTextOrNull(WireJson(" ")), QString(" "));
    EXPECT_EQ(nonEmptyTextOrNull(WireJson("")), std::nullopt);
    EXPECT_EQ(nonEmptyTextOrNull(WireJson(nullptr)), std::nullopt);
    // A number is not turned into text; values of another JSON type give no result.
    EXPECT_EQ(nonEmptyTextOrNull(WireJson(12)), std::nullopt);
    EXPECT_EQ(nonEmptyTextOrNull(WireJson::array({"x"})), std::nullopt);
}

TEST(TruncateTextTest, TrimsCutsAtCodeUnitsAndDropsBlanks) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 code units
    ASSERT_EQ(emoji.size(), 2);
    struct Case {
        std::optional<QString> text;
        // Counted in UTF-16 code units after trimming.
        qsizetype max;
        std::optional<QString> expected;
    };
    // Trimming comes before cutting: "  abcd  " with a limit of 4 keeps "abcd", where cutting
    // first would leave "ab". Text that is blank after trimming gives no value, not an empty
    // string.
    const Case cases[] = {
        {std::nullopt, 8, std::nullopt},
        {QStringLiteral("   \t "), 8, std::nullopt},
        {QString(), 8, std::nullopt},
        {QStringLiteral("  abcd  "), 4, QStringLiteral("abcd")},
        {QStringLiteral("abcde"), 4, QStringLiteral("abcd")},
        {QStringLiteral("ab") + emoji, 4, QStringLiteral("ab") + emoji},
        // The character outside the BMP counts two: one unit more cuts it in half.
        {QStringLiteral("abc") + emoji, 4, QStringLiteral("abc") + emoji.left(1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(truncateText(c.text, c.max), c.expected) << c.text.value_or(QStringLiteral("<none>")).toStdString();
}
