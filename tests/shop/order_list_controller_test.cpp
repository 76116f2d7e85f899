/*
 * Checks the paged order list controller against the simulated shop service: page sizes,
 * overlapping calls, failures, status changes and its life under a route. Coroutines are run to
 * their end with settle(), or kept in a TaskProbe so that a second call can overlap the first; the
 * tests then read the controller's state, the toasts and the log of fetches. A scripted answer
 * serves one fetch, after which the seeded history is served again, so it must be set before the
 * call it is meant for.
 */
#include "shop_stack.h"

#include "core/route_scope.h"
#include "shop/order_list_controller.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// The orders page's controller over the shop stack, signed in to an
// account with the service's 23 seeded orders.
class OrderListControllerTest : public ::testing::Test {
protected:
    void SetUp() override { stack.signIn(); }

    void settle(QCoro::Task<> task) {
        // The probe owns the task and stays alive through the wait, so the coroutine can finish. A
        // task that does not end fails here and does not hang the test.
        TaskProbe<void> probe(std::move(task));
        ASSERT_TRUE(stack.waitFor([&] { return probe.isDone(); }));
    }
    int fetches() const { return stack.requestsTo(FakeOrders::kFetchPath); }
    // Reads the page number out of each recorded request, in the order sent, so a retried page
    // appears twice.
    QList<qint64> pagesAsked() const {
        QList<qint64> pages;
        for (const FakeRequest& request : stack.envelope.requestsTo(FakeOrders::kFetchPath))
            pages << request.opened["current"].get<qint64>();
        return pages;
    }
    QStringList tradeNos() const {
        QStringList numbers;
        for (const Order& order : list.items()) numbers << order.tradeNo;
        return numbers;
    }
    // The body is sent as written, which lets a test use shapes that the service would not
    // produce. A delay keeps the fetch open long enough to overlap it with another call.
    void answerNextFetch(const char* body, std::chrono::milliseconds delay = 0ms) {
        const std::string text(body);
        FakeAnswer answer = FakeAnswer::raw(200, QByteArray(text.data(), qsizetype(text.size())), "application/json");
        answer.delay = delay;
        stack.envelope.service.setAnswer(QString::fromLatin1(FakeOrders::kFetchPath), answer, 1);
    }
    void failNextFetch() {
        stack.envelope.service.setAnswer(
            QString::fromLatin1(FakeOrders::kFetchPath),
            FakeAnswer::error(503, QStringLiteral("APP_BUSY"), QStringLiteral("Orders are resting")), 1);
    }

    // Declared before the list, which takes its repository from it; being destroyed in reverse
    // order, the list goes first.
    ShopStack stack;
    OrderListController list{stack.shopRepository};
};
}  // namespace

TEST_F(OrderListControllerTest, TwentyThreeOrdersComeInPagesOfTenTenAndThree) {
    settle(list.refresh());
    EXPECT_EQ(list.status(), PageState::loaded);
    EXPECT_EQ(list.items().size(), 10);
    EXPECT_EQ(list.total(), 23);
    EXPECT_TRUE(list.hasMore());
    EXPECT_EQ(stack.envelope.requestsTo(FakeOrders::kFetchPath).last().opened,
              (FakeJson{{"current", 1}, {"page_size", 10}}));
    settle(list.loadMore());
    EXPECT_EQ(list.items().size(), 20);
    EXPECT_TRUE(list.hasMore());
    settle(list.loadMore());
    EXPECT_EQ(list.items().size(), 23);
    EXPECT_FALSE(list.hasMore());
    EXPECT_EQ(list.page(), 3);
    // All 23 orders are loaded by now, 10, 10 and 3, so this call must end without a request.
    settle(list.loadMore());
    EXPECT_EQ(pagesAsked(), (QList<qint64>{1, 2, 3})) << "no page after the last";

    QStringList service;
    for (const FakeJson& order : stack.orderHistory()) service << QString::fromStdString(order["trade_no"]);
    EXPECT_EQ(tradeNos(), service) << "in the service's order";
}

TEST_F(OrderListControllerTest, ATotalGivenAsTextCountsTheItemsSoNoSecondPageIsAsked) {
    // Ten orders with a total of "23" as text. The text is not taken as a number, so the total
    // becomes the ten items received, and 10 of 10 leaves nothing more to ask for.
    std::string orders = "[";
    for (int i = 0; i < 10; ++i)
        orders += (i ? "," : "") + std::string(R"({"trade_no": "T)") + std::to_string(i) + "\"}";
    orders += "]";
    const std::string body = R"({"data": )" + orders + R"(, "total": "23"})";
    answerNextFetch(body.c_str());
    settle(list.refresh());
    EXPECT_EQ(list.items().size(), 10);
    EXPECT_EQ(list.total(), 10);
    EXPECT_FALSE(list.hasMore());
    settle(list.loadMore());
    EXPECT_EQ(fetches(), 1);

    answerNextFetch(R"({"total": 5})");
    settle(list.refresh());
    EXPECT_TRUE(list.items().isEmpty()) << "an answer without a list is an empty page";
    EXPECT_FALSE(list.hasMore());
}

TEST_F(OrderListControllerTest, APullDuringAFirstLoadAndAnotherPageDuringOneDoNothing) {
    // One order out of a total of 30, so more pages remain and the refusals below are due to the
    // running load, not to the end of the list.
    answerNextFetch(R"({"data": [{"trade_no": "A"}], "total": 30})", 300ms);
    TaskProbe<void> first(list.refresh());
    EXPECT_EQ(list.status(), PageState::loading);
    TaskProbe<void> pulled(list.refresh());
    // Done immediately after the call, without an event loop turn: the second refresh returned
    // before suspending.
    EXPECT_TRUE(pulled.isDone());
    TaskProbe<void> early(list.loadMore());
    EXPECT_TRUE(early.isDone()) << "no next page while page 1 loads";
    ASSERT_TRUE(stack.waitFor([&] { return first.isDone(); }));
    EXPECT_EQ(fetches(), 1);

    answerNextFetch(R"({"data": [{"trade_no": "B"}], "total": 30})", 300ms);
    TaskProbe<void> more(list.loadMore());
    EXPECT_TRUE(list.loadingMore());
    TaskProbe<void> again(list.loadMore());
    EXPECT_TRUE(again.isDone());
    ASSERT_TRUE(stack.waitFor([&] { return more.isDone(); }));
    EXPECT_FALSE(list.loadingMore());
    EXPECT_EQ(pagesAsked(), (QList<qint64>{1, 2}));
    EXPECT_EQ(tradeNos(), (QStringList{"A", "B"}));
}

TEST_F(OrderListControllerTest, AFailedPageTwoToastsKeepsThePageAndIsAskedAgain) {
    settle(list.refresh());
    const QStringList first = tradeNos();
    failNextFetch();
    settle(list.loadMore());
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: Orders are resting"});
    // The page number advances only on success, so the next call asks for page 2 again and no page
    // is skipped.
    EXPECT_EQ(list.page(), 1);
    EXPECT_EQ(tradeNos(), first);
    EXPECT_TRUE(list.hasMore());
    EXPECT_FALSE(list.loadingMore());
    settle(list.loadMore());
    EXPECT_EQ(pagesAsked(), (QList<qint64>{1, 2, 2}));
    EXPECT_EQ(list.items().size(), 20);
}

TEST_F(OrderListControllerTest, AFailedFirstLoadIsTheErrorAndAFailedPullKeepsTheRows) {
    failNextFetch();
    settle(list.refresh());
    EXPECT_EQ(list.status(), PageState::error);
    EXPECT_EQ(list.errorMessage(), QStringLiteral("Orders are resting"));
    // With no rows to keep, a failed first load becomes the page's error state. Once rows are
    // there, a failed refresh leaves them and is reported by toast.
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
    settle(list.refresh());
    ASSERT_EQ(list.items().size(), 10);
    failNextFetch();
    settle(list.refresh());
    EXPECT_EQ(list.status(), PageState::loaded);
    EXPECT_EQ(list.items().size(), 10);
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: Orders are resting"});
}

TEST_F(OrderListControllerTest, AStatusChangeReplacesOnlyItsOrder) {
    settle(list.refresh());
    // A copy, so the references taken from it below keep the old values while the controller's own
    // list changes.
    const QList<Order> before = list.items();
    int published = 0;
    QObject listening;
    QObject::connect(&list, &PagedLoadableControllerBase::itemsChanged, &listening, [&] { ++published; });
    // An unknown trade number must change nothing and must not announce a change either, as
    // listeners would redraw for no reason.
    list.updateOrderStatus(QStringLiteral("not-listed"), 3, 1'750'000'000);
    EXPECT_EQ(list.items(), before);
    EXPECT_EQ(published, 0);

    const Order& pending = before[0];
    ASSERT_EQ(pending.status, Order::kPending);
    list.updateOrderStatus(pending.tradeNo, Order::kCompleted, 1'750'000'123);
    EXPECT_EQ(published, 1);
    Order expected = pending;
    expected.status = Order::kCompleted;
    expected.paidAt = 1'750'000'123;
    EXPECT_EQ(list.items()[0], expected);
    for (qsizetype i = 1; i < before.size(); ++i) EXPECT_EQ(list.items()[i], before[i]) << i;

    const Order& paid = before[3];
    // The last check means something only if this seeded order has a payment time to lose.
    ASSERT_TRUE(paid.paidAt.has_value());
    list.updateOrderStatus(paid.tradeNo, Order::kCanceled);
    EXPECT_EQ(list.items()[3].status, Order::kCanceled);
    EXPECT_EQ(list.items()[3].paidAt, paid.paidAt) << "without a paid-at the order keeps its own";
}

TEST_F(OrderListControllerTest, TheRouteMakesItWhenThePageOpensAndReleasesIt) {
    RouteScope scope;
    addOrderListRouteDependencies(scope);
    scope.enter();
    ServiceRegistry& registry = ServiceRegistry::instance();
    ASSERT_TRUE(registry.isRegistered<OrderListController>());
    // Entering the scope registers the controller without creating it; the first get() makes it
    // and starts the load.
    EXPECT_EQ(fetches(), 0);
    OrderListController& made = registry.get<OrderListController>();
    EXPECT_EQ(made.status(), PageState::loading) << "the start hook reloads";
    ASSERT_TRUE(stack.waitFor([&] { return made.status() == PageState::loaded; }));
    EXPECT_EQ(made.items().size(), 10);
    // Leaving the scope releases the controller, so the reference above must not be used after
    // this.
    scope.leave();
    EXPECT_FALSE(registry.isRegistered<OrderListController>());
}
