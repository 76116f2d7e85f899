/*
 * Checks how an order's JSON becomes the status, timeline, price breakdown and header shown for
 * it. Except for the status and type checks, a test parses a literal, builds OrderDetailFacts from
 * it and hands those facts to the functions that produce steps, rows or titles. Lists are then
 * flattened to strings, so one comparison covers content, order and count. Expected labels mostly
 * go through the same translation lookup as the code, while amounts are spelled out, which ties
 * the tests to the number format. No state passes from one test to another.
 */
#include "shop/order_detail_facts.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "english_locale_test.h"
#include "shop/order_texts.h"
#include "support/app_text.h"

#include <gtest/gtest.h>

namespace {
WireJson parse(const char* json) {
    return parseWire(QByteArray(json));
}

// Joins label and value into one string per row, so a missing, extra or reordered row fails the
// comparison and the output shows readable text. Labels arrive already translated here.
QStringList rowsOf(const QList<BreakdownRow>& rows) {
    QStringList out;
    for (const BreakdownRow& row : rows) out << row.label + " = " + row.value;
    return out;
}

// The expected side of rowsOf: it resolves the key to its text and must use the same " = "
// separator, or no row would match.
QString row(const char* key, const QString& value) {
    return text(key) + " = " + value;
}

// The timeline as "key@time:state".
QStringList stepsOf(const WireJson& detail) {
    // Unlike rows, steps keep their label as an untranslated key, so the expectations spell out
    // keys. A paid step without a time reads "order.detail.paidAt@-:pending".
    QStringList out;
    for (const TimelineStep& step : orderTimeline(OrderDetailFacts::fromJson(detail))) {
        // The last branch catches whatever is neither done nor pending, so a state added to
        // StepState would be printed as "canceled" until it gets a branch here.
        const char* state = step.state == StepState::done      ? "done"
                            : step.state == StepState::pending ? "pending"
                                                               : "canceled";
        // The dash keeps an absent time apart from a time of 0, which would print as "0".
        out << step.labelKey + "@" + (step.time ? QString::number(*step.time) : QStringLiteral("-")) + ":" + state;
    }
    return out;
}

class OrderDetailFactsTest : public EnglishLocaleTest {};
}  // namespace

TEST_F(OrderDetailFactsTest, StatusAndTypeAreReadLeniently) {
    struct Case {
        const char* json;
        qint64 status;
    };
    // A fraction is cut, not rounded (3.9 gives 3), and text, null or a missing field gives -1. A
    // number outside the known statuses, such as 7, comes back unchanged, so callers have to cope
    // with it.
    const Case cases[] = {
        {R"({"status": 0})", 0}, {R"({"status": 3.9})", 3}, {R"({"status": "1"})", -1}, {R"({"status": null})", -1},
        {R"({})", -1},           {R"({"status": 7})", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(orderStatusOf(parse(c.json)), c.status) << c.json;

    // The result is a translation key, not display text. The codes are not a continuous range: 5
    // lies between 4 and 9 and has no type.
    EXPECT_EQ(orderTypeText(1), QStringLiteral("orders.type.new"));
    EXPECT_EQ(orderTypeText(2), QStringLiteral("orders.type.renew"));
    EXPECT_EQ(orderTypeText(3), QStringLiteral("orders.type.upgrade"));
    EXPECT_EQ(orderTypeText(4), QStringLiteral("orders.type.reset"));
    EXPECT_EQ(orderTypeText(9), QStringLiteral("orders.type.deposit"));
    EXPECT_EQ(orderTypeText(5), std::nullopt);
    EXPECT_EQ(orderTypeText(std::nullopt), std::nullopt);
}

TEST_F(OrderDetailFactsTest, TimelineFollowsTheStatusAndTimes) {
    struct Case {
        const char* name;
        const char* json;
        QStringList steps;
    };
    // A completed order without "paid_at" takes its paid time from "updated_at" (300), whereas a
    // pending one leaves it empty even though "updated_at" is there. Cancelled orders have no paid
    // step; dissolved ones keep it and end in a canceled step. A pending step may still carry a
    // time, as provisioning does with 160. A missing or unknown status gives the same steps as a
    // pending order.
    const Case cases[] = {
        {"pending",
         R"({"status": 0, "created_at": 100, "updated_at": 100})",
         {"order.detail.createdAt@100:done", "order.detail.paidAt@-:pending"}},
        {"completed without paid_at",
         R"({"status": 3, "created_at": 100, "updated_at": 300})",
         {"order.detail.createdAt@100:done", "order.detail.paidAt@300:done", "orders.status.completed@300:done"}},
        {"completed with paid_at",
         R"({"status": 3, "created_at": 100, "paid_at": 200, "updated_at": 300})",
         {"order.detail.createdAt@100:done", "order.detail.paidAt@200:done", "orders.status.completed@300:done"}},
        {"cancelled",
         R"({"status": 2, "created_at": 100, "updated_at": 400})",
         {"order.detail.createdAt@100:done", "orders.status.canceled@400:canceled"}},
        {"provisioning",
         R"({"status": 1, "created_at": 100, "paid_at": 150, "updated_at": 160})",
         {"order.detail.createdAt@100:done", "order.detail.paidAt@150:done", "orders.status.provisioning@160:pending"}},
        {"dissolved",
         R"({"status": 4, "created_at": 100, "paid_at": 150, "updated_at": 500})",
         {"order.detail.createdAt@100:done", "order.detail.paidAt@150:done", "orders.status.dissolved@500:canceled"}},
        {"missing status",
         R"({"created_at": 100, "updated_at": 100})",
         {"order.detail.createdAt@100:done", "order.detail.paidAt@-:pending"}},
        {"unknown status",
         R"({"status": 8, "created_at": 100})",
         {"order.detail.createdAt@100:done", "order.detail.paidAt@-:pending"}},
    };
    for (const Case& c : cases) EXPECT_EQ(stepsOf(parse(c.json)), c.steps) << c.name;
}

TEST_F(OrderDetailFactsTest, DepositBreakdownShowsBonusAndCredit) {
    // "bounus" without "bonus" and no "get_amount": credited is total plus bonus.
    const OrderDetailFacts pending = OrderDetailFacts::fromJson(
        parse(R"({"status": 0, "period": "deposit", "total_amount": 10000, "bounus": 1000})"));
    const OrderDetailBreakdownTexts texts = depositBreakdownTexts(pending);
    // Amounts are in hundredths, so 10000 shows as 100.00. The bonus is a row with a plus sign but
    // does not raise the total, which stays at what is paid; the sum of 110.00 appears only in the
    // note and the hint.
    EXPECT_EQ(rowsOf(texts.rows),
              (QStringList{row("order.detail.deposit.paid", "100.00"), row("order.detail.deposit.bonus", "+10.00")}));
    EXPECT_EQ(texts.totalLabel, text("order.detail.total"));
    EXPECT_EQ(texts.totalValue, "100.00");
    EXPECT_EQ(rowsOf(texts.notes), QStringList{row("order.detail.deposit.credited", "110.00")});
    EXPECT_EQ(texts.hint,
              appText(QStringLiteral("order.detail.deposit.hint"), {{QStringLiteral("amount"), "¥110.00"}}));
    // The header compares the total with "get_amount" defaulting to the total: no credited subtitle.
    const OrderDetailHeader header = orderDetailHeader(pending);
    EXPECT_EQ(header.title, text("orders.deposit.title"));
    EXPECT_EQ(header.subtitle, std::nullopt);

    // The two bonus spellings hold different values, 500 and 900, so the result reveals which one
    // was read. With "get_amount" at 10500 against a total of 10000, the header gains its credited
    // subtitle.
    const OrderDetailFacts credited = OrderDetailFacts::fromJson(
        parse(R"({"status": 3, "period": "deposit", "total_amount": 10000, "bonus": 500, "bounus": 900,
                  "get_amount": 10500})"));
    EXPECT_EQ(credited.bonus, 500) << "an order reads \"bonus\" first";
    EXPECT_EQ(orderDetailHeader(credited).subtitle,
              appText(QStringLiteral("orders.deposit.credited"), {{QStringLiteral("amount"), "¥105.00"}}));
    EXPECT_EQ(depositBreakdownTexts(credited).hint, std::nullopt) << "the hint is for pending top-ups";

    // A bonus of 0 counts as none: no bonus row, no credited note, and no hint although the order
    // is pending.
    const OrderDetailBreakdownTexts plain = depositBreakdownTexts(
        OrderDetailFacts::fromJson(parse(R"({"status": 0, "period": "deposit", "total_amount": 5000, "bounus": 0})")));
    EXPECT_EQ(rowsOf(plain.rows), QStringList{row("order.detail.deposit.paid", "50.00")});
    EXPECT_EQ(plain.totalValue, "50.00");
    EXPECT_TRUE(plain.notes.isEmpty());
    EXPECT_EQ(plain.hint, std::nullopt);
}

TEST_F(OrderDetailFactsTest, WhatATopUpCreditsStopsAtTheBoundsOfTheServicesNumbers) {
    struct Case {
        const char* detail;
        const char* credited;
    };
    // The first two sums would pass the largest qint64 and must stop there, since signed overflow
    // is undefined in C++: 9223372036854775000 has room for only 807 more, not 9000. The third
    // starts at the smallest value and stays in range, so adding 100 is exact. These totals also
    // need to be parsed as integers, because a double would lose their last digits.
    const Case cases[] = {
        {R"({"status": 0, "period": "deposit", "total_amount": 9223372036854775807, "bonus": 1})",
         "92,233,720,368,547,758.07"},
        {R"({"status": 0, "period": "deposit", "total_amount": 9223372036854775000, "bounus": 9000})",
         "92,233,720,368,547,758.07"},
        {R"({"status": 0, "period": "deposit", "total_amount": -9223372036854775808, "bonus": 100})",
         "-92,233,720,368,547,757.08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        const OrderDetailBreakdownTexts texts = depositBreakdownTexts(OrderDetailFacts::fromJson(parse(c.detail)));
        EXPECT_EQ(rowsOf(texts.notes), QStringList{row("order.detail.deposit.credited", c.credited)});
        // The currency sign is put before the whole number, so the negative case expects it ahead
        // of the minus.
        EXPECT_EQ(texts.hint,
                  appText(QStringLiteral("order.detail.deposit.hint"),
                          {{QStringLiteral("amount"), u'¥' + QString::fromLatin1(c.credited)}}));
    }
}

TEST_F(OrderDetailFactsTest, OrderBreakdownWithAndWithoutAdjustments) {
    // The lines of the service: the subtotal is the total minus all of them, the
    // balance line is not a row of its own but the paid-by-balance note.
    const OrderDetailFacts adjusted = OrderDetailFacts::fromJson(parse(R"({
        "status": 3, "period": "month_price", "total_amount": 8500, "balance_amount": 1000,
        "adjustments": [{"type": "coupon", "amount": -500, "label": "Spring"},
                        {"type": "balance_deduct", "amount": -1000, "label": ""}]})"));
    // The subtotal is 8500 + 500 + 1000 = 10000. The total adds the balance part back to
    // "total_amount", 8500 + 1000 = 9500, which equals the subtotal less the coupon.
    const OrderDetailBreakdownTexts lines = orderDetailBreakdownTexts(adjusted);
    EXPECT_EQ(rowsOf(lines.rows), (QStringList{row("order.detail.subtotal", "100.00"), "Spring = -5.00"}));
    EXPECT_EQ(lines.totalLabel, text("order.detail.total"));
    EXPECT_EQ(lines.totalValue, "95.00");
    EXPECT_EQ(rowsOf(lines.notes),
              (QStringList{row("order.detail.paidByBalance", "10.00"), row("order.detail.paidByStore", "85.00")}));

    // "original_amount" wins over the sum; a positive line gets "+", a zero one plain money.
    const OrderDetailBreakdownTexts based = orderDetailBreakdownTexts(OrderDetailFacts::fromJson(parse(R"({
        "status": 0, "total_amount": 9000, "original_amount": 12000,
        "adjustments": [{"type": "coupon", "amount": 300, "label": "Fee"},
                        {"type": "coupon", "amount": 0, "label": "Nil"}]})")));
    EXPECT_EQ(rowsOf(based.rows), (QStringList{row("order.detail.subtotal", "120.00"), "Fee = +3.00", "Nil = 0.00"}));
    EXPECT_EQ(based.totalLabel, text("order.detail.amountDue"));
    EXPECT_TRUE(based.notes.isEmpty());

    // Without "adjustments" the subtotal is built from the separate fields: 8000 + 1000 + 500 +
    // 500 = 10000. These fields hold positive amounts that are shown as deductions, unlike
    // adjustment lines, which bring their own sign. The coupon code is trimmed and appended to the
    // discount label.
    const OrderDetailFacts summed = OrderDetailFacts::fromJson(parse(R"({
        "status": 0, "total_amount": 8000, "discount_amount": 1000, "surplus_amount": 500,
        "balance_amount": 500, "coupon_code": "  SPRING10 "})"));
    const OrderDetailBreakdownTexts flat = orderDetailBreakdownTexts(summed);
    EXPECT_EQ(rowsOf(flat.rows), (QStringList{row("order.detail.subtotal", "100.00"),
                                              text("order.detail.discount") + " · SPRING10 = -10.00",
                                              row("order.detail.surplus", "-5.00")}));
    EXPECT_EQ(flat.totalLabel, text("order.detail.amountDue"));
    EXPECT_EQ(flat.totalValue, "85.00");
    EXPECT_EQ(rowsOf(flat.notes),
              (QStringList{row("order.detail.paidByBalance", "5.00"), row("order.detail.paidByStore", "80.00")}));

    // Fully paid from the balance: no store line.
    const OrderDetailBreakdownTexts covered = orderDetailBreakdownTexts(
        OrderDetailFacts::fromJson(parse(R"({"status": 3, "total_amount": 0, "balance_amount": 990})")));
    EXPECT_EQ(rowsOf(covered.notes), QStringList{row("order.detail.paidByBalance", "9.90")});
    EXPECT_EQ(covered.totalValue, "9.90");
}

TEST_F(OrderDetailFactsTest, HeaderAndPlanAreReadLeniently) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<qint64> planId;
        QString title;
        bool planTile;
    };
    // The title comes from the plan object even when "plan_id" overrides that object's id, and
    // falls back to a dash if the name is absent or not text. An id of 0 is kept as a value,
    // distinct from no id, yet yields no tile.
    const Case cases[] = {
        {"no plan and no plan id", R"({"period": "month_price"})", std::nullopt, "—", false},
        {"plan object's id", R"({"period": "month_price", "plan": {"id": 4, "name": "Ultra"}})", 4, "Ultra", true},
        {"plan_id wins", R"({"period": "month_price", "plan_id": 3, "plan": {"id": 4, "name": "Pro"}})", 3, "Pro",
         true},
        {"text id does not count", R"({"period": "year_price", "plan_id": "3"})", std::nullopt, "—", false},
        {"name not text", R"({"period": "year_price", "plan": {"id": 2, "name": 7}})", 2, "—", true},
        {"plan id 0", R"({"period": "year_price", "plan_id": 0})", 0, "—", false},
    };
    for (const Case& c : cases) {
        const OrderDetailFacts facts = OrderDetailFacts::fromJson(parse(c.json));
        EXPECT_EQ(facts.planId, c.planId) << c.name;
        EXPECT_EQ(orderDetailHeader(facts).title, c.title) << c.name;
        EXPECT_EQ(facts.hasPlanTile(), c.planTile) << c.name;
    }
    // A reset order has a plan id but still gets no tile; its title is fixed and the period is not
    // repeated as a subtitle.
    const OrderDetailFacts reset = OrderDetailFacts::fromJson(parse(R"({"period": "reset_price", "plan_id": 3})"));
    EXPECT_FALSE(reset.hasPlanTile());
    EXPECT_EQ(orderDetailHeader(reset).title, text("orders.reset.title"));
    EXPECT_EQ(orderDetailHeader(reset).subtitle, std::nullopt);
    EXPECT_EQ(orderDetailHeader(OrderDetailFacts::fromJson(parse(R"({"period": "month_price"})"))).subtitle,
              orderPeriodText(QStringLiteral("month_price")));
    // The code loses its surrounding spaces, and a name that is not text becomes an empty string
    // instead of "5".
    const OrderDetailFacts coupon =
        OrderDetailFacts::fromJson(parse(R"({"coupon_code": " A1 ", "coupon_name": 5, "payment_name": "Alipay"})"));
    EXPECT_EQ(coupon.couponCode, "A1");
    EXPECT_EQ(coupon.couponName, "");
    EXPECT_EQ(coupon.paymentName, "Alipay");
}
