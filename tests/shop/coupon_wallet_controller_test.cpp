/*
 * Drives the wallet controller against a scripted service and checks its loading flags, error,
 * wallet, request count and log. A signed-in stack owns the service, the storage and the
 * controller, and each test scripts at most the next answers before it calls refresh. Some tests
 * await the refresh through the stack, while others hold it in a probe to look at the state
 * halfway. The first load and later ones are told apart, because a failure is treated differently
 * once a wallet is held.
 */
#include "shop_stack.h"

#include "account/per_user_service.h"
#include "core/app_translations.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class CouponWalletControllerTest : public ::testing::Test {
protected:
    void SetUp() override { stack.signIn(); }

    CouponWalletController& wallet() { return *stack.wallet; }
    int mineRequests() const { return stack.requestsTo(kCouponMinePath); }
    void refresh() { stack.drive(wallet().refresh()); }
    // The next wallet answer is held back by `delay` of real time.
    void delayNextAnswer(std::chrono::milliseconds delay) {
        FakeAnswer answer = FakeAnswer::ok(FakeJson{{"coupons", FakeJson::array()}, {"giftcards", FakeJson::array()}});
        answer.delay = delay;
        // The trailing 1 spends this answer on a single request; later requests get the service's
        // stored wallet again.
        stack.envelope.service.setAnswer(QString::fromLatin1(kCouponMinePath), answer, 1);
    }

    ShopStack stack;
};

TEST_F(CouponWalletControllerTest, ARefreshLoadsTheServicesWalletInItsOrder) {
    QObject context;
    int walletChanges = 0;
    // The connection ends with `context`, so the lambda's reference to the local counter is not
    // used after the test body is left.
    QObject::connect(&wallet(), &CouponWalletController::walletChanged, &context, [&] { ++walletChanges; });
    EXPECT_FALSE(wallet().loaded());
    refresh();
    EXPECT_TRUE(wallet().loaded());
    EXPECT_FALSE(wallet().loading());
    EXPECT_EQ(wallet().error(), std::nullopt);
    EXPECT_EQ(walletChanges, 1);
    const CouponWallet& held = wallet().wallet();
    ASSERT_EQ(held.coupons.size(), stack.serviceWallet().coupons.size());
    EXPECT_EQ(held.coupons.first().code, QStringLiteral("WELCOME20"));
    EXPECT_TRUE(held.coupons.first().isPercent);
    EXPECT_EQ(held.coupons.first().endedAt, stack.envelope.time->epochSeconds() + 2 * 86'400);
    EXPECT_EQ(held.giftCards.size(), 6);
    EXPECT_EQ(held.giftCards.last().kind, MyGiftcardKind::unknown);
    EXPECT_EQ(held.usableCount(), 6) << "three coupons and three gift cards are available";
    // The request goes without a body: the sealed body is the empty object.
    EXPECT_EQ(stack.envelope.requestsTo(kCouponMinePath).first().opened, FakeJson::object());
}

TEST_F(CouponWalletControllerTest, TwoRefreshesAtOnceSendOneRequestAndALaterOneSendsAnother) {
    delayNextAnswer(150ms);
    // The held answer keeps the first refresh running when the second call comes, so the second
    // joins it and both end with one request.
    TaskProbe<void> first(wallet().refresh());
    TaskProbe<void> second(wallet().refresh());
    EXPECT_TRUE(wallet().loading());
    EXPECT_TRUE(wallet().isRefreshing());
    ASSERT_TRUE(stack.waitFor([&] { return first.isDone() && second.isDone(); }));
    EXPECT_FALSE(first.hasFailed());
    EXPECT_FALSE(second.hasFailed());
    EXPECT_EQ(mineRequests(), 1);
    EXPECT_TRUE(wallet().loaded());
    refresh();
    EXPECT_EQ(mineRequests(), 2) << "a finished refresh is not joined";
}

TEST_F(CouponWalletControllerTest, AResetDuringARefreshLeavesTheEmptiedStateWhenTheAnswerArrives) {
    refresh();
    // Stored codes are put in place to show that the reset also clears what was persisted, not
    // just the state in memory.
    stack.drive(stack.account.storage->write(QString::fromLatin1(CouponWalletController::kAnnouncedCodesKey),
                                             WireJson::array({"WELCOME20"})));
    // The next answer is a full wallet again, held back.
    FakeAnswer full = FakeAnswer::ok(FakeJson{{"coupons", stack.serviceWallet().coupons}});
    // The answer must hold coupons: an empty one would leave the same wallet as the reset, and a
    // late write would go unnoticed.
    full.delay = 150ms;
    stack.envelope.service.setAnswer(QString::fromLatin1(kCouponMinePath), full, 1);
    TaskProbe<void> running(wallet().refresh());
    // Read after the refresh has started, so the step of one below belongs to the reset alone.
    const quint64 before = wallet().generation();
    wallet().reset();
    EXPECT_EQ(wallet().generation(), before + 1);
    EXPECT_FALSE(wallet().isRefreshing()) << "the running refresh is forgotten";
    ASSERT_TRUE(stack.waitFor([&] { return running.isDone(); }));
    EXPECT_FALSE(running.hasFailed()) << "its own callers still see it end";
    // Lets work left over after the task's end run, so that a late change to the emptied state
    // would show in the checks below.
    stack.settle();
    EXPECT_EQ(wallet().wallet(), CouponWallet());
    EXPECT_FALSE(wallet().loaded());
    EXPECT_FALSE(wallet().loading());
    EXPECT_EQ(wallet().error(), std::nullopt);
    EXPECT_FALSE(stack.account.storage->contains(QString::fromLatin1(CouponWalletController::kAnnouncedCodesKey)));

    refresh();
    // The three are the first load, the refresh overtaken by the reset, and this one.
    EXPECT_EQ(mineRequests(), 3) << "a refresh after the reset starts its own";
    EXPECT_TRUE(wallet().loaded());
}

TEST_F(CouponWalletControllerTest, AnUnreadableAnswerFailsTheFirstLoadWithTheErrorText) {
    struct Case {
        const char* name;
        std::optional<FakeShop::WalletList> nonObjectIn;
        std::optional<FakeJson> scripted;
    };
    const Case cases[] = {
        {"a coupon that is not an object", FakeShop::WalletList::coupons, std::nullopt},
        {"a gift card that is not an object", FakeShop::WalletList::giftcards, std::nullopt},
        {"a state that is not a text", std::nullopt, FakeJson::parse(R"({"coupons": [{"code": "A", "state": 3}]})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts each case back to a first load with no error; once a wallet is held, a failed
        // refresh would keep it and set no error.
        wallet().reset();
        // Assigned in each case, so the nullopt of the last one also switches off the fault set by
        // the case before it.
        stack.serviceWallet().nonObjectIn = c.nonObjectIn;
        if (c.scripted)
            stack.envelope.service.setAnswer(QString::fromLatin1(kCouponMinePath), FakeAnswer::ok(*c.scripted), 1);
        // The log grows from case to case, so each is measured against the count before its own
        // refresh.
        const qsizetype logged = stack.logged("coupon wallet refresh fail: ").size();
        refresh();
        EXPECT_FALSE(wallet().loaded());
        EXPECT_FALSE(wallet().loading());
        EXPECT_EQ(wallet().error(), appText(QStringLiteral("error.generic")));
        EXPECT_EQ(wallet().wallet(), CouponWallet());
        EXPECT_EQ(stack.logged("[W] coupon wallet refresh fail: ").size(), logged + 1);
    }
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
}

TEST_F(CouponWalletControllerTest, AFailureAfterALoadKeepsTheWalletAndOnlyLogs) {
    refresh();
    // Held by value, so the comparison after the failed refresh is with the old contents and not
    // with the controller's own object.
    const CouponWallet loaded = wallet().wallet();
    stack.envelope.service.setAnswer(QString::fromLatin1(kCouponMinePath),
                                     FakeAnswer::error(500, QStringLiteral("SERVER_ERROR"), QStringLiteral("down")), 1);
    QObject context;
    int errors = 0;
    QObject::connect(&wallet(), &CouponWalletController::errorChanged, &context, [&] { ++errors; });
    refresh();
    EXPECT_EQ(wallet().wallet(), loaded);
    EXPECT_TRUE(wallet().loaded());
    EXPECT_FALSE(wallet().loading());
    EXPECT_EQ(wallet().error(), std::nullopt);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(stack.logged("[W] coupon wallet refresh fail: ").size(), 1);
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
}

TEST_F(CouponWalletControllerTest, DataThatIsNotAnObjectIsAnEmptyWalletAndASuccess) {
    // Data of the wrong shape as a whole counts as no coupons and no gift cards, while a wrong
    // element inside a list fails the load.
    stack.envelope.service.setAnswer(QString::fromLatin1(kCouponMinePath), FakeAnswer::ok(FakeJson::array({1, 2})), 1);
    refresh();
    EXPECT_TRUE(wallet().loaded());
    EXPECT_EQ(wallet().error(), std::nullopt);
    EXPECT_EQ(wallet().wallet(), CouponWallet());
}

TEST_F(CouponWalletControllerTest, TheSessionClearResetsTheRegisteredWallet) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The session clear reaches the controller through this registration. The registry is shared
    // beyond this test, so the entry is taken out again at the end.
    registry.put<PerUserService>(stack.wallet, QStringLiteral("CouponWalletController"));
    refresh();
    ASSERT_TRUE(wallet().loaded());
    stack.account.session->clearSessionData();
    EXPECT_FALSE(wallet().loaded());
    EXPECT_EQ(wallet().wallet(), CouponWallet());
    registry.remove<PerUserService>(QStringLiteral("CouponWalletController"));
}

}  // namespace
