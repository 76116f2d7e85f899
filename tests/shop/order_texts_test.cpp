/*
 * Feeds small order samples through the functions that produce an order's display texts, status
 * colours, countdowns and route paths, and compares the results with fixed tables. Row checks send
 * JSON through orderFrom into orderRowTexts, and build their expected texts from the same
 * translation keys, separator constant and date formatter, so a change of wording does not break
 * them. Clock checks run on a scoped fake time. Route checks go both ways: a path is built from a
 * trade number and then matched against its pattern to get the number back.
 */
#include "shop/order_texts.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/ui/frame/app_router.h"
#include "english_locale_test.h"
#include "shop/order_routes.h"
#include "support/app_text.h"
#include "support/fake_time.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// The amount is passed as finished text with its currency sign, such as ¥105.00, so a wrong
// conversion from hundredths shows up as a mismatch.
QString credited(const char* amount) {
    return appText(QStringLiteral("orders.deposit.credited"), {{QStringLiteral("amount"), QString::fromUtf8(amount)}});
}

// Row texts are compared in en_US, where the parameters show.
class OrderRowTextsTest : public EnglishLocaleTest {};

// Serves for subtitles made of two parts. A row with one part is compared with that part alone, so
// a stray separator fails the test.
QString joined(const QString& first, const QString& second) {
    return first + QString::fromUtf16(kRowSubtitleSeparator) + second;
}

// Going through the wire parser keeps absent members absent and allows a number to arrive as text,
// and cases below depend on both.
Order orderFrom(const char* json) {
    return Order::fromJson(parseWire(json));
}
}  // namespace

TEST(OrderTextsTest, PeriodsReadByExactMatch) {
    const std::pair<const char*, const char*> keyed[] = {
        {"month_price", "orders.period.month"},        {"quarter_price", "orders.period.quarter"},
        {"half_year_price", "orders.period.halfYear"}, {"year_price", "orders.period.year"},
        {"two_year_price", "orders.period.twoYear"},   {"three_year_price", "orders.period.threeYear"},
        {"onetime_price", "orders.period.onetime"},    {"reset_price", "orders.period.reset"},
        {"deposit", "orders.period.deposit"},
    };
    for (const auto& [period, key] : keyed)
        EXPECT_EQ(orderPeriodText(QString::fromLatin1(period)), text(key)) << period;
    // A code outside the table comes back unchanged, so an unfamiliar period still shows
    // something, while a null text gives a dash.
    EXPECT_EQ(orderPeriodText(QStringLiteral("weekly_price")), QStringLiteral("weekly_price"));
    EXPECT_EQ(orderPeriodText(QStringLiteral("Month_price")), QStringLiteral("Month_price")) << "exact match only";
    EXPECT_EQ(orderPeriodText(QString()), QStringLiteral("—"));
}

TEST(OrderTextsTest, StatusesHaveTheirKeyAndColour) {
    // Codes 0 to 4 have their own entry. 7 and -1 lie above and below that range and must both end
    // in the neutral fallback.
    const std::pair<qint64, OrderStatusText> cases[] = {
        {0, {"orders.status.pending", OrderStatusTone::amber}},
        {1, {"orders.status.provisioning", OrderStatusTone::accent}},
        {2, {"orders.status.canceled", OrderStatusTone::secondary}},
        {3, {"orders.status.completed", OrderStatusTone::success}},
        {4, {"orders.status.dissolved", OrderStatusTone::secondary}},
        {7, {"common.empty", OrderStatusTone::secondary}},
        {-1, {"common.empty", OrderStatusTone::secondary}},
    };
    for (const auto& [status, expected] : cases) EXPECT_EQ(orderStatusText(status), expected) << status;
}

TEST(OrderTextsTest, CountdownsShowDaysHoursOrAClock) {
    // The values sit on the edges between formats. Up to 3599 seconds the text is minutes and
    // seconds, from 3600 hours join in, and from 86'400 it is days and hours with the rest
    // dropped: 86'400 + 3 * 3600 + 59 is 1d 3h. Zero still has a text, a negative value has none.
    const std::pair<qint64, std::optional<QString>> cases[] = {
        {-1, std::nullopt},
        {0, QStringLiteral("00:00")},
        {90, QStringLiteral("01:30")},
        {3599, QStringLiteral("59:59")},
        {3600, QStringLiteral("01:00:00")},
        {86'399, QStringLiteral("23:59:59")},
        {86'400, QStringLiteral("1d 0h")},
        {86'400 + 3 * 3600 + 59, QStringLiteral("1d 3h")},
        {40 * 86'400 + 23 * 3600, QStringLiteral("40d 23h")},
    };
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(formatCountdown(seconds), expected) << seconds;
}

TEST(OrderTextsTest, SecondsLeftCountFromTheClock) {
    ScopedFakeTime time;
    const qint64 now = time->epochSeconds();
    EXPECT_EQ(orderSecondsLeft(now + 90), 90);
    // The clock is read in whole seconds, so 1500 ms count as one: 90 becomes 89, and a deadline 5
    // seconds before the start gives -6. The result is not held at zero, which lets
    // formatCountdown tell a passed deadline from one due now.
    time->advance(1500ms);
    EXPECT_EQ(orderSecondsLeft(now + 90), 89) << "whole seconds";
    EXPECT_EQ(orderSecondsLeft(now - 5), -6);
}

TEST_F(OrderRowTextsTest, RowTextsFollowTheCategory) {
    // The same instant as created_at in the cases, formatted by the app itself, so the expected
    // text does not depend on the machine's time zone.
    const QString created = formatDateTimeOrDash(1'750'000'000);
    struct Case {
        const char* name;
        const char* order;
        OrderCategory category;
        bool planTile;
        QString title;
        std::optional<QString> subtitle;
        QString amount;
    };
    // Totals are hundredths, so 10000 reads 100.00. The credited text appears when get_amount
    // exceeds the total and is left out when they are equal or get_amount is absent. A
    // subscription adds the balance used: 1000 + 500 shows 15.00. The plan tile needs both an id
    // and a name, so the plan lacking either has none, and a reset pack has none despite its
    // plan_id.
    const Case cases[] = {
        {"a top-up credited with a bonus",
         R"({"period": "deposit", "total_amount": 10000, "get_amount": 10500, "created_at": 1750000000})",
         OrderCategory::deposit, false, text("orders.deposit.title"), joined(credited("¥105.00"), created), "100.00"},
        {"a top-up credited as paid",
         R"({"period": "deposit", "total_amount": 10000, "get_amount": 10000, "created_at": 1750000000})",
         OrderCategory::deposit, false, text("orders.deposit.title"), created, "100.00"},
        {"a top-up without get_amount", R"({"period": "deposit", "total_amount": 10000, "created_at": 1750000000})",
         OrderCategory::deposit, false, text("orders.deposit.title"), created, "100.00"},
        {"a top-up without a time", R"({"period": "deposit", "total_amount": 100, "get_amount": 200})",
         OrderCategory::deposit, false, text("orders.deposit.title"), credited("¥2.00"), "1.00"},
        {"a reset pack", R"({"period": "reset_price", "plan_id": 3, "total_amount": 1500, "created_at": 1750000000})",
         OrderCategory::reset, false, text("orders.reset.title"), created, "15.00"},
        {"a reset pack without a time", R"({"period": "reset_price", "total_amount": 1500})", OrderCategory::reset,
         false, text("orders.reset.title"), std::nullopt, "15.00"},
        {"a plan with balance used",
         R"({"period": "year_price", "plan_id": 3, "plan": {"name": "Pro"}, "total_amount": 1000,
             "balance_amount": 500, "created_at": 1750000000})",
         OrderCategory::subscription, true, "Pro", joined(text("orders.period.year"), created), "15.00"},
        {"a plan without balance", R"({"period": "month_price", "plan_id": 3, "plan": {"name": "Pro"},
             "total_amount": 1000})",
         OrderCategory::subscription, true, "Pro", text("orders.period.month"), "10.00"},
        {"a plan without a name", R"({"period": "onetime_price", "plan_id": 8, "total_amount": 59900,
             "created_at": 1750000000})",
         OrderCategory::subscription, false, text("orders.tradeNo"), joined(text("orders.period.onetime"), created),
         "599.00"},
        {"a named plan without an id", R"({"period": "", "plan": {"name": "Gift"}, "total_amount": 0})",
         OrderCategory::subscription, false, "Gift", QStringLiteral("—"), "0.00"},
        {"an unknown period", R"({"period": "weekly_price", "plan_id": 1, "plan": {"name": "Lite"},
             "total_amount": 123456})",
         OrderCategory::subscription, true, "Lite", QStringLiteral("weekly_price"), "1,234.56"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OrderRowTexts row = orderRowTexts(orderFrom(c.order));
        EXPECT_EQ(row.category, c.category);
        EXPECT_EQ(row.planTile, c.planTile);
        EXPECT_EQ(row.title, c.title);
        // Comparing optionals keeps a missing subtitle apart from an empty one: the reset pack
        // without a time must have no subtitle at all.
        EXPECT_EQ(row.subtitle, c.subtitle);
        EXPECT_EQ(row.amount, c.amount);
    }
}

TEST(OrderTextsTest, OnlyAPendingOrderWithADeadlineCountsDown) {
    // Both conditions are needed: status 0 and a deadline. The deadline may be a number or numeric
    // text, and with status 1 or 3 it is ignored even though it is present.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {R"({"status": 0, "expires_at": 1750000900})", 1'750'000'900},
        {R"({"status": 0, "expires_at": "1750000900"})", 1'750'000'900},
        {R"({"status": 0})", std::nullopt},
        {R"({"status": 3, "expires_at": 1750000900})", std::nullopt},
        {R"({"status": 1, "expires_at": 1750000900})", std::nullopt},
    };
    for (const auto& [json, deadline] : cases)
        EXPECT_EQ(orderRowTexts(orderFrom(json)).countdownDeadline, deadline) << json;
    EXPECT_EQ(orderRowTexts(orderFrom(R"({"status": 7})")).status,
              (OrderStatusText{"common.empty", OrderStatusTone::secondary}));
}

TEST(OrderTextsTest, ATradeNumberStaysOneSegmentOfItsRoute) {
    const std::pair<const char*, const char*> routes[] = {
        {"/orders/detail/:tradeNo", "/orders/detail/"},
        {"/orders/checkout/:tradeNo", "/orders/checkout/"},
    };
    // Apart from the first, these hold characters that a path treats specially or that are not
    // ASCII. Left unescaped, A/B would split into two segments and x?y=1 would start a query.
    const QString tradeNumbers[] = {
        QStringLiteral("2025061412000001"), QStringLiteral("A/B"),    QStringLiteral("x?y=1"), QStringLiteral("a#b"),
        QStringLiteral("50% off"),          QStringLiteral("订单-1"),
    };
    for (const auto& [pattern, prefix] : routes) {
        // The route is derived from the pattern text, so a pattern added to the table without
        // "detail" in it is tested as checkout.
        const OrderRoute route = QByteArray(pattern).contains("detail") ? OrderRoute::detail : OrderRoute::checkout;
        for (const QString& tradeNo : tradeNumbers) {
            const QString path = orderRoutePath(route, tradeNo);
            EXPECT_TRUE(path.startsWith(QLatin1String(prefix))) << path.toStdString();
            const std::optional<QVariantMap> parameters = matchRoutePath(QString::fromLatin1(pattern), path);
            // Stops the test here on a failed match, because the optional is dereferenced in the
            // next checks.
            ASSERT_TRUE(parameters.has_value()) << path.toStdString();
            EXPECT_EQ(parameters->value(QStringLiteral("tradeNo")).toString(), tradeNo) << path.toStdString();
            EXPECT_EQ(parameters->size(), 1) << "no query item leaks out of the number";
        }
    }
    // Pins the literal path as well, since a round trip alone would also pass if plain digits were
    // escaped needlessly.
    EXPECT_EQ(orderRoutePath(OrderRoute::detail, QStringLiteral("2025061412000001")),
              QStringLiteral("/orders/detail/2025061412000001"));
}
