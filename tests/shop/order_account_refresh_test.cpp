// What an order the client places or cancels moves on the account: the
// balance it takes or gives back and the coupon it uses or frees. The user's
// data and the coupon wallet follow the service without any screen asking.
#include "shop_stack.h"

#include "account/user_controller.h"
#include "shop/coupon_wallet_interface.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Less than a month of plan 3 costs, so placing the order takes all of it and leaves 0.
constexpr qint64 kHeldBalance = 1250;

class OrderAccountRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack.signIn();
        // Set on the service before the first refresh, so the client's starting balance is this
        // amount.
        stack.envelope.service.accounts().account(stack.currentEmail)->balance = kHeldBalance;
        ServiceRegistry& registry = ServiceRegistry::instance();
        // One wallet object under two types, the concrete controller and its interface; both
        // entries are removed again in TearDown.
        registry.put<CouponWalletController>(stack.wallet);
        registry.put<CouponWalletInterface>(stack.wallet);
        stack.drive(user().refresh());
        stack.drive(stack.wallet->refresh());
        ASSERT_EQ(shownBalance(), kHeldBalance);
    }
    void TearDown() override {
        // Drained while the wallet is still registered; the registry entries go afterwards.
        stack.account.drain();
        ServiceRegistry::instance().remove<CouponWalletInterface>();
        ServiceRegistry::instance().remove<CouponWalletController>();
    }

    UserController& user() { return *stack.account.user; }
    // Without user data the result is -1, which differs from both balances the tests expect, 0 and
    // 1250.
    qint64 shownBalance() { return user().userInfo() ? user().userInfo()->balance : -1; }
    int shownUsableCoupons() const { return stack.wallet->wallet().usableCount(); }
    qint64 serviceBalance() { return stack.envelope.service.accounts().account(stack.currentEmail)->balance; }
    // Waits (with a deadline) for the client's balance to be the service's.
    bool balanceFollows() {
        // Both sides are read again on each try, so the wait ends as soon as the client has caught
        // up and returns false if it never does.
        return stack.waitFor([&] { return shownBalance() == serviceBalance(); }, 3s);
    }
    QString placeMonthOfPlan3(std::optional<QString> coupon = std::nullopt) {
        return stack.drive(stack.shopRepository.saveOrder(3, QStringLiteral("month_price"), std::move(coupon)));
    }

    ShopStack stack;
};

TEST_F(OrderAccountRefreshTest, TheBalanceAnOrderTakesAndItsCancelGivesBackReachesTheUserData) {
    const QString tradeNo = placeMonthOfPlan3();
    // The service is checked first: if it had not taken the balance, the wait below would succeed
    // without any refresh.
    ASSERT_EQ(serviceBalance(), 0) << "the order took the balance when it was placed";
    EXPECT_TRUE(balanceFollows()) << "shown " << shownBalance() << " after placing";

    ASSERT_TRUE(stack.drive(stack.shopRepository.cancelOrder(tradeNo)));
    ASSERT_EQ(serviceBalance(), kHeldBalance) << "the cancel gave it back";
    EXPECT_TRUE(balanceFollows()) << "shown " << shownBalance() << " after the cancel";
}

TEST_F(OrderAccountRefreshTest, TheCouponAnOrderUsesAndItsCancelFreesChangesTheUsableCount) {
    // Compared with a count taken at the start, so the test doesn't depend on how many coupons the
    // sample wallet holds.
    const int usable = shownUsableCoupons();
    ASSERT_GT(usable, 0);
    const QString tradeNo = placeMonthOfPlan3(QStringLiteral("WELCOME20"));
    EXPECT_TRUE(stack.waitFor([&] { return shownUsableCoupons() == usable - 1; }, 3s))
        << "usable " << shownUsableCoupons() << " after placing";

    ASSERT_TRUE(stack.drive(stack.shopRepository.cancelOrder(tradeNo)));
    EXPECT_TRUE(stack.waitFor([&] { return shownUsableCoupons() == usable; }, 3s))
        << "usable " << shownUsableCoupons() << " after the cancel";
}

TEST_F(OrderAccountRefreshTest, ACancelTheServiceRefusesAsksForNothing) {
    const QString tradeNo = placeMonthOfPlan3();
    // Placing the order causes a refresh of its own, which has to arrive before the request counts
    // are taken.
    ASSERT_TRUE(balanceFollows());
    stack.serviceOrders().cancelRefuses = true;
    const int userLoads = stack.requestsTo("/api/v1/app/user/info");
    const int walletLoads = stack.requestsTo(kCouponMinePath);
    EXPECT_FALSE(stack.drive(stack.shopRepository.cancelOrder(tradeNo)));
    // Gives a refresh that should not happen the chance to show up before the counts are compared.
    stack.settle();
    EXPECT_EQ(stack.requestsTo("/api/v1/app/user/info"), userLoads);
    EXPECT_EQ(stack.requestsTo(kCouponMinePath), walletLoads);
}

}  // namespace
