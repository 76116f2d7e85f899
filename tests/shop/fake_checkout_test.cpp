// The fake service's order preview, order save and new period as the client meets them.
#include "fake_accounts.h"
#include "fake_shop.h"

#include <gtest/gtest.h>

namespace {
// Both fakes get this constant as their clock, so end and expiry times can be compared exactly.
constexpr qint64 kNow = 1'750'000'000;
constexpr qint64 kDay = 86'400;

// Without a value the request body stays empty, which differs from sending an empty JSON object.
// The text is copied into the byte array, so the local string may end here.
FakeRequest post(const char* path, std::optional<FakeJson> body) {
    FakeRequest request;
    request.method = QStringLiteral("POST");
    request.endpoint = QStringLiteral("https://127.0.0.2:41234");
    request.path = QString::fromLatin1(path);
    request.headers.append({QByteArray("Authorization"), QByteArray("sess_forged")});
    if (body) {
        const std::string text = body->dump();
        request.body = QByteArray(text.data(), qsizetype(text.size()));
    }
    return request;
}

class FakeCheckoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        shop.setClock([] { return kNow; });
        accounts.setClock([] { return kNow; });
        // Read through this at the time of the call, so a test can turn the surplus on midway by
        // setting the member.
        shop.setSurplusSwitch([this] { return surplus; });
        // Starts from an empty balance so that totals show the price alone until a test adds a
        // balance.
        demo().balance = 0;
    }
    FakeAccounts::Account& demo() { return *accounts.account(QString::fromLatin1(FakeAccounts::kDemoEmail)); }
    // The answer is dereferenced unchecked, here and in the two helpers below, so the path must be
    // one that the asked fake handles.
    FakeAnswer preview(FakeJson body) { return *shop.answer(post(FakeShop::kOrderPreviewPath, std::move(body))); }
    FakeAnswer save(FakeJson body) { return *shop.answer(post(FakeShop::kOrderSavePath, std::move(body))); }
    FakeAnswer newPeriod() { return *accounts.answer(post(FakeAccounts::kNewPeriodPath, std::nullopt)); }
    // Flattens each adjustment to "type amount meta", such as "coupon -1500 {}", so one list
    // comparison covers the lines, their amounts and their order.
    QStringList lines(const FakeAnswer& answer) {
        QStringList out;
        for (const FakeJson& line : (*answer.data)["adjustments"])
            out << QString::fromStdString(line["type"].get<std::string>() + " " + line["amount"].dump() + " " +
                                          line["meta"].dump());
        return out;
    }

    bool surplus = false;
    // Declared before the shop, which is built on it: members are constructed in this order and
    // destroyed in reverse.
    FakeAccounts accounts;
    FakeShop shop{accounts};
};
}  // namespace

TEST_F(FakeCheckoutTest, ThePreviewWantsItsExactMembersAndPricesFromTheAccount) {
    // Malformed bodies answer 422, well-formed ones that name no known price 400. An empty or null
    // coupon code counts as malformed, so a client without a coupon has to leave the member out.
    const FakeJson refused[] = {
        FakeJson::object(),
        FakeJson{{"plan_id", 3}},
        FakeJson{{"plan_id", "3"}, {"period", "month_price"}},
        FakeJson{{"plan_id", 3}, {"period", "month_price"}, {"coupon_code", ""}},
        FakeJson{{"plan_id", 3}, {"period", "month_price"}, {"coupon_code", nullptr}},
        FakeJson{{"plan_id", 3}, {"period", "month_price"}, {"deposit_amount", 100}},
    };
    for (const FakeJson& body : refused) EXPECT_EQ(preview(body).status, 422) << body.dump();
    EXPECT_EQ(preview({{"plan_id", 3}, {"period", "half_year_price"}}).status, 400) << "no such price";
    EXPECT_EQ(preview({{"plan_id", 99}, {"period", "month_price"}}).status, 400);

    const FakeAnswer plain = preview({{"plan_id", 3}, {"period", "month_price"}});
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ((*plain.data)["original_amount"], 1800);
    EXPECT_EQ((*plain.data)["total_amount"], 1800);
    EXPECT_TRUE((*plain.data)["coupon_code"].is_null());
    EXPECT_TRUE((*plain.data)["adjustments"].empty());

    // Coupon, personal and partner discounts, the surplus of a change, the balance.
    demo().discount = 10;
    // Changing the account after the plain preview is enough, since the next preview reads it
    // afresh.
    demo().promoter = true;
    demo().planBenefitDiscount = 20;
    demo().balance = 1000;
    surplus = true;
    const FakeAnswer full = preview({{"plan_id", 4}, {"period", "year_price"}, {"coupon_code", "PRO15"}});
    ASSERT_EQ(full.status, 200);
    EXPECT_EQ((*full.data)["coupon_code"], "PRO15");
    // Dividing first drops the part of a day: 25 days and 5 hours earn 25 times the daily credit.
    // The same order of operations is needed here to match the service's amount.
    const qint64 surplusCredit = accounts.secondsLeft(demo()) / kDay * FakeShop::kSurplusPerDay;
    // 38800 - 1500 = 37300; 10 % = 3730 → 33570; 20 % = 6714 → 26856; surplus; balance 1000.
    EXPECT_EQ(
        lines(full),
        (QStringList{"coupon -1500 {}", "personal_discount -3730 {\"rate\":10}", "partner_discount -6714 {\"rate\":20}",
                     "surplus_credit -" + QString::number(surplusCredit) + " {}", "balance_deduct -1000 {}"}));
    EXPECT_EQ((*full.data)["total_amount"], 26856 - surplusCredit - 1000);
    // The original amount stays at the price before any line, however many discounts follow.
    EXPECT_EQ((*full.data)["original_amount"], 38800);
    // The own plan earns no surplus credit.
    EXPECT_FALSE(lines(preview({{"plan_id", 3}, {"period", "month_price"}})).join(",").contains("surplus"));
}

// A code that does not exist and one that does not fit the order share status 400 and differ in
// the message, so the message is what tells the user which it is.
TEST_F(FakeCheckoutTest, UnknownAndInapplicableCodesAreRefusedWithAMessage) {
    const struct {
        const char* code;
        qint64 plan;
        const char* period;
        const char* message;
    } cases[] = {
        {"NOSUCH", 3, "month_price", "This coupon code does not exist"},
        {"PRO15", 1, "month_price", "This coupon cannot be used for this order"},
        {"YEAR10", 3, "month_price", "This coupon cannot be used for this order"},
        {"FIRST8", 3, "month_price", "This coupon cannot be used for this order"},
    };
    for (const auto& c : cases) {
        const FakeAnswer answer = preview({{"plan_id", c.plan}, {"period", c.period}, {"coupon_code", c.code}});
        EXPECT_EQ(answer.status, 400) << c.code;
        EXPECT_EQ(answer.message, QString::fromLatin1(c.message)) << c.code;
    }
    // The same code that was refused for a month passes for a year, so the period is what ruled it
    // out above.
    EXPECT_EQ(preview({{"plan_id", 3}, {"period", "year_price"}, {"coupon_code", "YEAR10"}}).status, 200);
}

TEST_F(FakeCheckoutTest, SaveMakesAPendingOrderOnTopAndAnswersItsTradeNumberInEachShape) {
    const FakeAnswer made = save({{"plan_id", 1}, {"period", "reset_price"}, {"coupon_code", "WELCOME20"}});
    ASSERT_EQ(made.status, 200);
    ASSERT_TRUE(made.data->is_string());
    // A new order is put in front, so index 0 is the one just saved. It has to be looked up again
    // after another save, as the top-up below does.
    const FakeJson& order = shop.orders().orders(demo().email)[0];
    EXPECT_EQ(order["trade_no"], *made.data);
    EXPECT_EQ(order["status"], 0);
    EXPECT_EQ(order["type"], 4);
    EXPECT_EQ(order["total_amount"], 400);
    EXPECT_EQ(order["coupon_code"], "WELCOME20");
    // The waiting time is kept in minutes and the expiry in epoch seconds, hence the factor of 60.
    EXPECT_EQ(order["expires_at"], kNow + FakeShop::kPendingMinutes * 60);
    // Exactly one more than the seeded orders: one save makes one order.
    EXPECT_EQ(shop.orders().orders(demo().email).size(), std::size_t(FakeOrders::kSeededOrders + 1));

    const FakeAnswer topUp = save({{"plan_id", 0}, {"period", "deposit"}, {"deposit_amount", 5000}});
    ASSERT_EQ(topUp.status, 200);
    EXPECT_EQ(shop.orders().orders(demo().email)[0]["type"], 9);
    EXPECT_EQ(save({{"plan_id", 0}, {"period", "deposit"}}).status, 422);

    // Changes the form of the answer for the saves that follow: the trade number comes as a string
    // by default, then as an integer, then inside an object.
    shop.saveShape = FakeShop::SaveShape::number;
    EXPECT_TRUE(save({{"plan_id", 3}, {"period", "month_price"}}).data->is_number_integer());
    shop.saveShape = FakeShop::SaveShape::object;
    EXPECT_TRUE(save({{"plan_id", 3}, {"period", "month_price"}}).data->is_object());
}

TEST_F(FakeCheckoutTest, TheLadderAndTopUpsCarryTheMisspeltBonus) {
    const FakeAnswer tiers = *shop.answer(post(FakeShop::kDepositTiersPath, std::nullopt));
    ASSERT_EQ(tiers.status, 200);
    ASSERT_TRUE(tiers.data->is_array());
    // Gathered over the whole ladder, so the test does not depend on which step has both keys or
    // is fixed.
    bool both = false;
    bool fixed = false;
    for (const FakeJson& tier : *tiers.data) {
        EXPECT_TRUE(tier.contains("bounus")) << tier.dump();
        both = both || tier.contains("bonus");
        fixed = fixed || (tier.contains("linear") && tier["linear"] == false);
    }
    EXPECT_TRUE(both && fixed) << "one step with both keys, one not linear";
    // The ladder takes no parameters, so a body with any member is refused.
    EXPECT_EQ(shop.answer(post(FakeShop::kDepositTiersPath, FakeJson{{"x", 1}}))->status, 422);

    struct Case {
        qint64 amount;
        qint64 bonus;
    };
    // Steps 50.00 (+2.50), 100.00 (+10.00, "bounus" over "bonus"), 300.00 (+36.00 fixed), 500.00 (+75.00).
    const Case cases[] = {{4000, 0}, {5000, 250}, {15000, 1500}, {40000, 3600}, {60000, 9000}};
    // 4000 lies below the first step and earns nothing. 15000 × 1000 / 10000 = 1500 and 60000 ×
    // 7500 / 50000 = 9000 scale with the amount, while 40000 falls on the fixed step and stays at
    // 3600 instead of 4800.
    for (const Case& c : cases) {
        ASSERT_EQ(save({{"plan_id", 0}, {"period", "deposit"}, {"deposit_amount", c.amount}}).status, 200);
        const FakeJson& order = shop.orders().orders(demo().email)[0];
        EXPECT_EQ(order["bounus"], c.bonus) << c.amount;
        // What is credited is the paid amount plus the bonus, for example 15000 + 1500 = 16500.
        EXPECT_EQ(order["get_amount"], c.amount + c.bonus) << c.amount;
        EXPECT_FALSE(order.contains("adjustments")) << c.amount;
    }

    // A plan order keeps its price before the lines, the lines and the coupon's name.
    ASSERT_EQ(save({{"plan_id", 1}, {"period", "reset_price"}, {"coupon_code", "WELCOME20"}}).status, 200);
    const FakeJson& plan = shop.orders().orders(demo().email)[0];
    EXPECT_TRUE(plan["original_amount"].is_number_integer());
    ASSERT_TRUE(plan["adjustments"].is_array());
    EXPECT_EQ(plan["adjustments"][0]["type"], "coupon");
    EXPECT_TRUE(isFakeDemoText(plan["coupon_name"])) << "the coupon's name, in its languages";
}

TEST_F(FakeCheckoutTest, ANewPeriodClearsTheTrafficAndTakesOnePeriodOffOrAnswersItsSwitches) {
    EXPECT_EQ(newPeriod().status, 400) << "not allowed by default";
    // A reference into the live account, so it shows what the requests below change without being
    // fetched again.
    FakeAccounts::Account::Plan& plan = demo().plan;
    plan.allowNewPeriod = 1;
    accounts.endIn(demo(), 40 * kDay);
    const FakeAnswer started = newPeriod();
    ASSERT_EQ(started.status, 200);
    EXPECT_EQ(*started.data, true);
    EXPECT_EQ(plan.upload + plan.download, 0);
    // One period is 30 days here: 40 - 30 = 10 days are left, which is why the next call is
    // refused.
    EXPECT_EQ(accounts.secondsLeft(demo()), 10 * kDay);
    EXPECT_EQ(newPeriod().status, 400) << "10 days are too few for a month";

    // Sets the end back to 40 days, because the 10 left by the first call would be refused before
    // the switches matter.
    accounts.endIn(demo(), 40 * kDay);
    // The false answer must change nothing, so the full 40 days remain.
    accounts.newPeriod.answerFalse = true;
    EXPECT_EQ(*newPeriod().data, false);
    EXPECT_EQ(accounts.secondsLeft(demo()), 40 * kDay);
    accounts.newPeriod.answerFalse = false;
    // Fails one call and then wears off, so the second request succeeds with the same 40 days.
    accounts.newPeriod.failNext = 1;
    EXPECT_EQ(newPeriod().status, 500);
    EXPECT_EQ(newPeriod().status, 200);
}
