/*
 * Checks how wire JSON becomes the shop's plan, order and order page values, and how the period
 * table and category lookups answer. Literals go through parseWire and a fromJson, or straight
 * into a parser or lookup, and the resulting fields are compared. The recurring contrast is
 * between number fields, where an unreadable value turns into a default or nothing, and top-level
 * text fields, where a value of another type throws WireTypeError. The case tables attach their
 * input or expected key to a failure, so the failing row can be found.
 */
#include "account/account_json.h"
#include "shop/order.h"
#include "shop/order_page.h"
#include "shop/period_option.h"
#include "shop/plan.h"
#include "shop/plan_features.h"

#include <gtest/gtest.h>

namespace {

// Lets an exception from the parse pass through, which the EXPECT_THROW checks on broken records
// rely on.
Plan plan(const char* json) {
    return Plan::fromJson(parseWire(json));
}

Order order(const char* json) {
    return Order::fromJson(parseWire(json));
}

// Reduces the items to their texts so a plain-text case can be compared as one list; icon and
// highlight are checked item by item.
QStringList itemTexts(const PlanFeatures& features) {
    QStringList texts;
    for (const PlanFeatureItem& item : features.items) texts << item.text;
    return texts;
}

TEST(PlanFeaturesTest, PlainTextSplitsIntoPhrasesWithoutTheirBullets) {
    struct Case {
        std::optional<QString> content;
        QStringList items;
    };
    // Phrases end at a newline, an ASCII semicolon or a full-width one. In the second row the
    // blank line, the empty pieces and the piece holding only a bullet all vanish, leaving three
    // phrases. Text that opens with a brace but does not parse, and a valid JSON array, both stay
    // plain text: they come back trimmed as a single phrase.
    const Case cases[] = {
        {QStringLiteral("- Fast nodes;\n• No logs；Streaming"), {"Fast nodes", "No logs", "Streaming"}},
        {QStringLiteral("* one\r\n\r\n·two ; -  ;; three  "), {"one", "two", "three"}},
        {QStringLiteral("{not json"), {"{not json"}},
        {QStringLiteral("  {\"features\": [\"a\"]  "), {"{\"features\": [\"a\"]"}},
        {QStringLiteral("[\"a\", \"b\"]"), {"[\"a\", \"b\"]"}},
        {QStringLiteral("   \n "), {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.value_or(QStringLiteral("<none>")).toStdString());
        const PlanFeatures features = PlanFeatures::parse(c.content);
        EXPECT_EQ(itemTexts(features), c.items);
        // Plain text has no way to carry these, so they must stay unset even when the text
        // resembles JSON.
        EXPECT_FALSE(features.tagline);
        EXPECT_FALSE(features.footnote);
        EXPECT_FALSE(features.highlight);
        for (const PlanFeatureItem& item : features.items) {
            EXPECT_TRUE(item.icon.isEmpty());
            EXPECT_FALSE(item.highlight);
        }
    }
}

TEST(PlanFeaturesTest, TheStructuredFormKeepsTextAndObjectItemsAndOnlyRealFlags) {
    // The blanks around the object are deliberate: they must not push the content back to the
    // plain-text reading.
    const PlanFeatures features = PlanFeatures::parse(QStringLiteral(
        R"(  {"tagline": "", "footnote": " Billed yearly ", "highlight": true,
              "features": ["All regions", {"icon": "bolt", "text": "Fast", "highlight": true}, 7,
                           {"icon": 3, "highlight": 1}, null]}  )"));
    // Five entries give three items. The bare string becomes an item with text alone, 7 and null
    // are dropped, and the last object is kept although its icon is a number and its highlight is
    // 1: each unusable field falls back to its default, so an item's text can be empty.
    const QList<PlanFeatureItem> expected{{QString(), QStringLiteral("All regions"), false},
                                          {QStringLiteral("bolt"), QStringLiteral("Fast"), true},
                                          {QString(), QString(), false}};
    EXPECT_EQ(features.items, expected);
    // An empty tagline counts as absent, while the footnote keeps its surrounding spaces, so a
    // present text is not trimmed.
    EXPECT_EQ(features.tagline, std::nullopt);
    EXPECT_EQ(features.footnote, QStringLiteral(" Billed yearly "));
    EXPECT_TRUE(features.highlight);

    // Only a JSON true sets the highlight. The text "a;b" is not split here, because phrase
    // splitting belongs to the plain-text form.
    const PlanFeatures flags = PlanFeatures::parse(QStringLiteral(R"({"highlight": "true", "features": "a;b"})"));
    EXPECT_FALSE(flags.highlight);
    EXPECT_TRUE(flags.items.isEmpty()) << "features that are not a list give no items";
    EXPECT_EQ(PlanFeatures::parse(QStringLiteral(R"({"tagline": "Best value"})")).tagline,
              QStringLiteral("Best value"));
}

TEST(PlanTest, KindAndInviteFlagFollowTheirOwnReadings) {
    struct Case {
        const char* json;
        PlanKind kind;
        bool inviteBuild;
    };
    // The first row shows the two readings apart: the text "1" is good enough for the plan type
    // but not for the invite flag, which accepts just the number 1 or true. A plan type of 1.7 is
    // cut to 1 and so is a partner; 2, unreadable text and a missing key all give a pack.
    const Case cases[] = {
        {R"({"plan_type": "1", "invite_build_enabled": "1"})", PlanKind::partner, false},
        {R"({"plan_type": 1, "invite_build_enabled": 1})", PlanKind::partner, true},
        {R"({"plan_type": 2, "invite_build_enabled": true})", PlanKind::pack, true},
        {R"({"plan_type": 1.7, "invite_build_enabled": "true"})", PlanKind::partner, false},
        {R"({"plan_type": "partner", "invite_build_enabled": 2})", PlanKind::pack, false},
        {R"({"invite_build_enabled": false})", PlanKind::pack, false},
        {R"({})", PlanKind::pack, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Plan read = plan(c.json);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.inviteBuildEnabled, c.inviteBuild);
    }
}

TEST(PlanTest, NumbersAreLenientAndATextKeyOfAnotherTypeFailsTheRecord) {
    // Numbers may arrive as text, and fractions are cut rather than rounded, so 2.9 reads as 2. A
    // null renew becomes 0, whereas the unreadable transfer_enable becomes no value at all, which
    // keeps it distinct from a real zero.
    const Plan read = plan(R"({"id": "7", "name": "Pro", "sort": 2.9, "renew": null, "transfer_enable": "x",
                               "device_limit": "3", "month_price": 990.0, "reset_price": "1500",
                               "promoter_discount": 20, "content": null, "group_id": 1, "show": 1})");
    EXPECT_EQ(read.id, 7);
    EXPECT_EQ(read.name, QStringLiteral("Pro"));
    EXPECT_EQ(read.sort, 2);
    EXPECT_EQ(read.renew, 0);
    EXPECT_EQ(read.transferEnable, std::nullopt);
    EXPECT_EQ(read.deviceLimit, 3);
    EXPECT_EQ(read.monthPrice, 990);
    EXPECT_EQ(read.resetPrice, 1500);
    EXPECT_EQ(read.promoterDiscount, 20);
    EXPECT_EQ(read.features, PlanFeatures());
    // A missing name is tolerated as empty; only a present value of the wrong type fails the
    // record, as below.
    EXPECT_EQ(plan(R"({"id": 1})").name, QString());

    // Content must be text even in its structured form: the JSON object travels inside a string,
    // so a bare object throws as a number would.
    for (const char* broken : {R"({"name": 5})", R"({"name": ["Pro"]})", R"({"content": {"features": []}})",
                               R"({"content": 1})", R"({"content": true})"}) {
        SCOPED_TRACE(broken);
        EXPECT_THROW(plan(broken), WireTypeError);
    }
}

TEST(PlanTest, PeriodPricesKeepTheTableOrderAndOnlyALoneOneTimePackIsLifetime) {
    using Prices = PeriodPrices;
    struct Case {
        const char* json;
        Prices prices;
        bool lifetime;
    };
    // A price that is zero, negative or null leaves its period out, so in the first row only the
    // one-time price of 9900 remains and the plan is lifetime. The second row has the same prices
    // but is a partner plan, so it is not. The third lists the one-time price first in the JSON,
    // yet it comes out last. No prices at all is not lifetime either.
    const Case cases[] = {
        {R"({"month_price": 0, "onetime_price": 9900})", {{PeriodKey::forever_, 9900}}, true},
        {R"({"plan_type": 1, "month_price": 0, "onetime_price": 9900})", {{PeriodKey::forever_, 9900}}, false},
        {R"({"onetime_price": 9900, "month_price": 990})",
         {{PeriodKey::month, 990}, {PeriodKey::forever_, 9900}},
         false},
        {R"({"three_year_price": 6, "two_year_price": 5, "year_price": 4, "half_year_price": 3,
             "quarter_price": 2, "month_price": 1, "onetime_price": 7})",
         {{PeriodKey::month, 1},
          {PeriodKey::quarter, 2},
          {PeriodKey::halfYear, 3},
          {PeriodKey::year, 4},
          {PeriodKey::twoYear, 5},
          {PeriodKey::threeYear, 6},
          {PeriodKey::forever_, 7}},
         false},
        {R"({"month_price": -5, "year_price": null, "onetime_price": "0"})", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Plan read = plan(c.json);
        EXPECT_EQ(read.periodPrices(), c.prices);
        EXPECT_EQ(read.isLifetime(), c.lifetime);
    }
}

TEST(PeriodTableTest, EachKeyHasItsPriceFieldLengthAndLabel) {
    struct Row {
        PeriodKey key;
        const char* priceKey;
        int months;
        const char* label;
    };
    // The one-time row breaks the pattern: its length is 0 months and its label sits under
    // plans.pack instead of plans.period.
    const Row rows[] = {
        {PeriodKey::month, "month_price", 1, "plans.period.month"},
        {PeriodKey::quarter, "quarter_price", 3, "plans.period.quarter"},
        {PeriodKey::halfYear, "half_year_price", 6, "plans.period.halfYear"},
        {PeriodKey::year, "year_price", 12, "plans.period.year"},
        {PeriodKey::twoYear, "two_year_price", 24, "plans.period.twoYear"},
        {PeriodKey::threeYear, "three_year_price", 36, "plans.period.threeYear"},
        {PeriodKey::forever_, "onetime_price", 0, "plans.pack.forever"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.priceKey);
        EXPECT_EQ(priceKey(row.key), QString::fromLatin1(row.priceKey));
        EXPECT_EQ(periodOptionOf(row.key), (PeriodOption{row.key, QString::fromLatin1(row.label), row.months}));
    }
}

TEST(PeriodTableTest, ThePreferredPeriodIsTheFirstPresentOfYearHalfQuarterMonthTwoThreeForever) {
    struct Case {
        PeriodPrices prices;
        PeriodKey preferred;
    };
    // With no prices the answer is still month, so callers must not take it as proof that the
    // period is on sale. Neither price nor list position matters: month beats two years, and two
    // years beats three even when three is listed first.
    const Case cases[] = {
        {{}, PeriodKey::month},
        {{{PeriodKey::month, 1}, {PeriodKey::year, 4}, {PeriodKey::forever_, 7}}, PeriodKey::year},
        {{{PeriodKey::month, 1}, {PeriodKey::quarter, 2}, {PeriodKey::halfYear, 3}}, PeriodKey::halfYear},
        {{{PeriodKey::month, 1}, {PeriodKey::quarter, 2}}, PeriodKey::quarter},
        {{{PeriodKey::month, 1}, {PeriodKey::twoYear, 5}}, PeriodKey::month},
        {{{PeriodKey::threeYear, 6}, {PeriodKey::twoYear, 5}}, PeriodKey::twoYear},
        {{{PeriodKey::forever_, 7}, {PeriodKey::threeYear, 6}}, PeriodKey::threeYear},
        {{{PeriodKey::forever_, 7}}, PeriodKey::forever_},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preferredPeriod(c.prices), c.preferred) << enumText(c.preferred).toStdString();
}

TEST(OrderTest, BonusFallsBackToTheOldSpellingOnlyWhenMissingOrNull) {
    struct Case {
        const char* json;
        std::optional<qint64> bonus;
    };
    // Presence decides the fallback, not readability: a bonus of 0 stays 0 and "x" gives no value,
    // although 500 is available under the other key. A null counts as missing, and the fallback
    // value is read as leniently, so "500" works.
    const Case cases[] = {
        {R"({"bonus": 0, "bounus": 500})", 0},
        {R"({"bounus": 500})", 500},
        {R"({"bonus": null, "bounus": "500"})", 500},
        {R"({"bonus": "x", "bounus": 500})", std::nullopt},
        {R"({"bonus": 250})", 250},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(order(c.json).bonus, c.bonus) << c.json;
}

TEST(OrderTest, FieldsReadLenientlyAndATextKeyOfAnotherTypeFailsTheRecord) {
    const Order read = order(R"({"trade_no": "T2024", "plan_id": "3", "period": "year_price",
                                 "total_amount": 16800.9, "discount_amount": null, "paid_at": "1700000000",
                                 "plan": {"id": 3, "name": "Pro 100 GB"}, "payment_name": "Alipay",
                                 "payment_type": null, "type": 2, "updated_at": 1})");
    EXPECT_EQ(read.tradeNo, QStringLiteral("T2024"));
    EXPECT_EQ(read.planId, 3);
    EXPECT_EQ(read.period, QStringLiteral("year_price"));
    EXPECT_EQ(read.totalAmount, 16800);
    EXPECT_EQ(read.discountAmount, std::nullopt);
    EXPECT_EQ(read.paidAt, 1700000000);
    // The name is taken from the nested plan object, not from a key of the order itself.
    EXPECT_EQ(read.planName, QStringLiteral("Pro 100 GB"));
    EXPECT_EQ(read.paymentName, QStringLiteral("Alipay"));
    EXPECT_EQ(read.paymentType, std::nullopt);
    EXPECT_EQ(read.type, 2);

    // The nested plan is read more loosely than the order's own text keys: text in place of the
    // object, or a numeric name inside it, gives an empty name instead of throwing.
    const Order bare = order(R"({"plan": "Pro"})");
    EXPECT_EQ(bare.status, Order::kPending) << "no status reads as pending";
    EXPECT_TRUE(bare.isOpen());
    EXPECT_EQ(bare.planName, QString());
    EXPECT_EQ(bare.tradeNo, QString());
    EXPECT_EQ(order(R"({"plan": {"name": 5}})").planName, QString());

    for (const char* broken :
         {R"({"trade_no": 2024})", R"({"period": 12})", R"({"payment_name": {}})", R"({"payment_type": false})"}) {
        SCOPED_TRACE(broken);
        EXPECT_THROW(order(broken), WireTypeError);
    }
}

TEST(OrderTest, OnlyPendingAndProvisioningOrdersAreOpen) {
    // An unfamiliar status such as 7 must read as closed, so a new status is not open until
    // isOpen() names it.
    const std::pair<int, bool> cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}, {7, false}};
    for (const auto& [status, open] : cases) {
        Order read;
        read.status = status;
        EXPECT_EQ(read.isOpen(), open) << status;
    }
}

TEST(OrderTest, TheCategoryComesFromTheExactPeriodText) {
    // Matching is exact and case-sensitive, and whatever fails to match, the empty text included,
    // falls to subscription.
    const std::pair<const char*, OrderCategory> cases[] = {
        {"reset_price", OrderCategory::reset},       {"deposit", OrderCategory::deposit},
        {"year_price", OrderCategory::subscription}, {"", OrderCategory::subscription},
        {"Deposit", OrderCategory::subscription},    {"reset", OrderCategory::subscription},
    };
    for (const auto& [period, category] : cases)
        EXPECT_EQ(orderCategoryOf(QString::fromLatin1(period)), category) << period;
}

TEST(OrderPageTest, TheTotalIsANumberOrElseTheItemCount) {
    struct Case {
        const char* json;
        int items;
        qint64 total;
    };
    // Unlike the lenient numbers above, a total sent as text is ignored, so "12" gives the item
    // count of 2. A numeric total wins even when it disagrees with the items: 0 stays 0 beside one
    // item, and 4 stands although data is not a list and yields none.
    const Case cases[] = {
        {R"({"data": [{"trade_no": "a"}, {"trade_no": "b"}], "total": "12"})", 2, 2},
        {R"({"data": [{"trade_no": "a"}], "total": 37.9})", 1, 37},
        {R"({"data": [{"trade_no": "a"}], "total": 0})", 1, 0},
        {R"({"data": {"trade_no": "a"}, "total": 4})", 0, 4},
        {R"({"data": null})", 0, 0},
        {R"({})", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const OrderPage page = OrderPage::fromJson(parseWire(c.json));
        EXPECT_EQ(page.items.size(), c.items);
        EXPECT_EQ(page.total, c.total);
    }
    // Items keep their wire order. value(1) returns a default order when the list is too short, so
    // that case fails the comparison instead of reading out of range.
    const OrderPage page = OrderPage::fromJson(parseWire(R"({"data": [{"trade_no": "a"}, {"trade_no": "b"}]})"));
    EXPECT_EQ(page.items.value(1).tradeNo, QStringLiteral("b"));
    // One entry that is not an object fails the whole page, whereas a feature list just skips such
    // entries.
    EXPECT_THROW(OrderPage::fromJson(parseWire(R"({"data": [{"trade_no": "a"}, "b"]})")), WireTypeError);
}

}  // namespace
