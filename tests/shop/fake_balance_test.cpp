// The fake service's balance as one account sees it: every movement changes
// the balance the profile shows and stands in the balance log, whose newest
// entry ends at that balance.
#include "fake_control.h"
#include "fake_service.h"
#include "support/fake_service_post.h"

#include <gtest/gtest.h>

namespace {
constexpr qint64 kBalanceNow = 1'781'000'000;

class FakeBalanceTest : public ::testing::Test {
protected:
    // The five parts read the same member through this, so a test that adds to now moves them
    // together.
    void SetUp() override {
        service.accounts().setClock([this] { return now; });
        service.shop().setClock([this] { return now; });
        service.fundLogs().setClock([this] { return now; });
        service.invites().setClock([this] { return now; });
        service.activities().setClock([this] { return now; });
    }
    // Sends the request as the signed-in client would and parses the serialised answer. With the
    // last argument false, a body that is not JSON becomes a discarded value instead of an
    // exception.
    FakeJson ask(const char* path, const FakeJson& body) {
        FakeRequest request = signedInPost(path, body);
        const QByteArray answer = service.answerFor(request).body();
        return FakeJson::parse(answer.begin(), answer.end(), nullptr, false);
    }
    qint64 profileBalance() {
        return ask("/api/v1/app/user/info", FakeJson::object())["data"]["balance"].get<qint64>();
    }
    // Takes the first entry of the first page, which relies on the log being listed newest first.
    FakeJson newestBalanceEntry() {
        return ask("/api/v1/app/balanceLog/fetch", {{"current", 1}, {"page_size", 10}})["data"][0];
    }
    // The log's running balance is the profile's.
    void expectTheLogEndsAtTheBalance() {
        // Holds after any movement, whatever its kind, so the tests repeat it after each change: a
        // balance altered without a log entry, or an entry with a wrong running total, fails here.
        EXPECT_EQ(newestBalanceEntry()["balance_after"].get<qint64>(), profileBalance());
    }
    FakeJson detail(const FakeJson& tradeNo) {
        return ask("/api/v1/app/order/detail", {{"trade_no", tradeNo}})["data"];
    }

    qint64 now = kBalanceNow;
    FakeService service;
};
}  // namespace

// The price is 1800 and the account holds 1250, so saving the order takes 1250 at once and leaves
// 550 to pay.
TEST_F(FakeBalanceTest, APaymentWithTheBalanceTakesItAndACancelGivesItBack) {
    EXPECT_EQ(profileBalance(), 1250) << "the demo account holds 12.50";
    expectTheLogEndsAtTheBalance();
    const FakeJson tradeNo = ask("/api/v1/app/order/save", {{"plan_id", 3}, {"period", "month_price"}})["data"];
    ASSERT_TRUE(tradeNo.is_string());
    EXPECT_EQ(detail(tradeNo)["balance_amount"], 1250);
    EXPECT_EQ(detail(tradeNo)["total_amount"], 550);
    EXPECT_EQ(profileBalance(), 0) << "the part paid with the balance is taken";
    FakeJson taken = newestBalanceEntry();
    EXPECT_EQ(taken["type"], "order_deduct");
    EXPECT_EQ(taken["amount"], -1250);
    EXPECT_EQ(taken["ref_id"], tradeNo);
    expectTheLogEndsAtTheBalance();
    // The balance is now 0, so a second preview of the same plan has nothing to deduct and asks
    // the full 1800.
    EXPECT_EQ(ask("/api/v1/app/order/preview", {{"plan_id", 3}, {"period", "month_price"}})["data"]["total_amount"],
              1800)
        << "the balance is not offered twice";

    EXPECT_EQ(ask("/api/v1/app/order/cancel", {{"trade_no", tradeNo}})["data"], true);
    EXPECT_EQ(profileBalance(), 1250);
    // The cancel is logged as a movement of its own, on top of the earlier deduction.
    EXPECT_EQ(newestBalanceEntry()["type"], "order_refund");
    expectTheLogEndsAtTheBalance();
}

TEST_F(FakeBalanceTest, ATopUpCreditsItsAmountAndBonusAndAWholeBalancePaymentTakesThePrice) {
    const FakeJson topUp =
        ask("/api/v1/app/order/save", {{"plan_id", 0}, {"period", "deposit"}, {"deposit_amount", 10000}})["data"];
    ASSERT_TRUE(topUp.is_string());
    ASSERT_TRUE(service.shop().orders().markPaid(QString::fromStdString(topUp.get<std::string>())));
    // Moves the clock by exactly the provisioning time; status 3 is expected at that very second,
    // not one later.
    now += FakeOrders::kProvisioningSeconds;
    EXPECT_EQ(detail(topUp)["status"], 3);
    // The top-up credits 10000 + 1000, so the balance becomes 12250, the starting point of the
    // next step.
    EXPECT_EQ(profileBalance(), 1250 + 11000) << "100.00 and its bonus of 10 %";
    EXPECT_EQ(newestBalanceEntry()["type"], "recharge");
    expectTheLogEndsAtTheBalance();

    const FakeJson covered = ask("/api/v1/app/order/save", {{"plan_id", 3}, {"period", "month_price"}})["data"];
    EXPECT_EQ(detail(covered)["total_amount"], 0);
    // The balance covers the whole price, leaving a total of 0, and the 1800 are already gone
    // after saving, before any checkout: 12250 - 1800 = 10450.
    EXPECT_EQ(profileBalance(), 12250 - 1800);
    const FakeJson paid = ask("/api/v1/app/order/checkout", {{"trade_no", covered}, {"method", 0}});
    EXPECT_EQ(paid["type"], -1);
    now += FakeOrders::kProvisioningSeconds;
    EXPECT_EQ(detail(covered)["status"], 3);
    // Neither the checkout nor the completed order may deduct the price again.
    EXPECT_EQ(profileBalance(), 12250 - 1800) << "taken once";
    expectTheLogEndsAtTheBalance();
}

TEST_F(FakeBalanceTest, ACommissionTransferAndAnActivityRewardLandInTheBalance) {
    // Moves 200 from commission to balance: 1250 + 200 = 1450, with 100 of commission left. The
    // same transfer stands in both logs with opposite signs, +200 and -200.
    EXPECT_EQ(ask("/api/v1/app/user/transfer", {{"transfer_amount", 200}})["data"], true);
    EXPECT_EQ(profileBalance(), 1450);
    EXPECT_EQ(ask("/api/v1/app/user/info", FakeJson::object())["data"]["commission_balance"], 100);
    FakeJson moved = newestBalanceEntry();
    EXPECT_EQ(moved["type"], "commission_transfer");
    EXPECT_EQ(moved["amount"], 200);
    expectTheLogEndsAtTheBalance();
    const FakeJson commission = ask("/api/v1/app/commissionLog/fetch", {{"current", 1}, {"page_size", 10}})["data"][0];
    EXPECT_EQ(commission["type"], "transfer");
    EXPECT_EQ(commission["change"], -200);

    // Works on the same service object, so the reward it triggers is visible to the client
    // requests below: 1450 + 1500 = 2950.
    FakeControl control(service);
    EXPECT_EQ(FakeJson::parse(control.run(R"({"command":"activity_reward","cents":1500})").toStdString())["ok"], true);
    EXPECT_EQ(profileBalance(), 2950) << "the reward that says it credited 15.00 credits it";
    EXPECT_EQ(newestBalanceEntry()["amount"], 1500);
    expectTheLogEndsAtTheBalance();
}
