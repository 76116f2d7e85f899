/*
 * Runs the orders page inside its route scope against a fake order service on fake time, and
 * checks what it shows and which page numbers it asks for. A test may queue one special answer or
 * edit the seeded orders, then opens the page, lets it come to rest and reads the widgets, the
 * controller and the recorded requests. Queued answers and edits have to be in place before the
 * load that should meet them. Page, frame and scope live from open to close, and the screenshot
 * test at the end runs that cycle once for each state it needs.
 */
#include "shop_page_window.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/app_translations.h"
#include "core/frame_scheduler.h"
#include "core/neighbour_services.h"
#include "core/route_scope.h"
#include "core/shared_tick.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/load_more_trigger.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/secondary_button.h"
#include "shop/order_list_controller.h"
#include "shop/order_routes.h"
#include "shop/ui/card_gradient.h"
#include "shop/ui/expiry_countdown.h"
#include "shop/ui/load_more_footer.h"
#include "shop/ui/order_list_screen.h"
#include "shop/ui/order_row.h"
#include "shop/ui/order_status_pill.h"
#include "shop/ui/plan_icons.h"
#include "shop/ui/shop_icons.h"
#include "support/app_text.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// The orders page as its route makes it (the route's controller, the
// page over it) in the shop pages' window (768 × 720, en_US),
// over the shop stack's 23 seeded orders on the stack's fake time.
class OrderListScreenTest : public ::testing::Test {
protected:
    void SetUp() override { stack.signIn(); }
    // Also runs after a test that never opened the page or closed it itself, which close allows.
    // The page has to go before the window and the stack are destroyed.
    void TearDown() override { close(); }

    void pump() { ShopPageWindow::pump(); }
    void settle(std::chrono::milliseconds by = 300ms) { screen.settle(by); }
    // The route's dependencies are added and the scope entered before the page is made. With
    // waiting false it returns while the first load may still be running, which the placeholder
    // checks need. An earlier page must be closed first, because the pointers and the scope are
    // overwritten here.
    OrderListScreen* open(bool waiting = true) {
        m_scope = std::make_unique<RouteScope>();
        addOrderListRouteDependencies(*m_scope);
        m_scope->enter();
        page = qobject_cast<OrderListScreen*>(createOrderListScreen());
        EXPECT_TRUE(page);
        frame = screen.frame(page);
        if (waiting) idle();
        return page;
    }
    // A failed load counts as quiet too, so idle also ends on the error view.
    bool quiet() const {
        return page->controller().status() != PageState::loading && !page->controller().loadingMore();
    }
    // Until nothing loads any more, the page has caught up and no queued
    // check asked for another page.
    void idle() {
        // One quiet moment is not enough, because settling can lay out rows and make the page ask
        // for more. A round ends the wait only when the request count is the same before and after
        // its settle. Ten rounds without that fail the test.
        for (int round = 0; round < 10; ++round) {
            // A failed ASSERT leaves only this helper; the calling test goes on with the failure
            // recorded.
            ASSERT_TRUE(stack.waitFor([&] { return quiet(); }));
            const int asked = stack.requestsTo(FakeOrders::kFetchPath);
            settle();
            if (quiet() && stack.requestsTo(FakeOrders::kFetchPath) == asked) return;
        }
        FAIL() << "the page never came to rest";
    }
    // The frame is deleted while the scope is still entered, so the widgets are gone before
    // leaving releases the route's controller. Clearing the pointers and the scope makes a second
    // call harmless: deleting null does nothing and the scope is skipped.
    void close() {
        delete frame;
        frame = nullptr;
        page = nullptr;
        if (m_scope) m_scope->leave();
        m_scope.reset();
        pump();
    }
    // The frame is sized by hand to match the window. Before open there is no frame yet, so only
    // the window takes the size.
    void resize(int width, int height) {
        window->resize(width, height);
        if (frame) frame->setGeometry(window->rect());
    }
    // The final count of 1 limits this to the next order list request; later ones get the
    // service's own answers again. The delay runs on fake time, so the answer stays out until a
    // test has moved time that far.
    void holdNext(const char* body, std::chrono::milliseconds delay = 1500ms) {
        const std::string text(body);
        // QByteArray copies the bytes, so the caller's buffer may go right after the call, as the
        // local string in holdFirstPage does.
        FakeAnswer held = FakeAnswer::raw(200, QByteArray(text.data(), qsizetype(text.size())), "application/json");
        held.delay = delay;
        stack.envelope.service.setAnswer(QString::fromLatin1(FakeOrders::kFetchPath), held, 1);
    }
    // The service's own first page, answered `delay` late.
    void holdFirstPage(std::chrono::milliseconds delay) {
        // Takes the orders as they are now, so a test has to edit the history before calling this.
        // The total of 23 beside ten items tells the controller that more pages follow.
        FakeJson items = FakeJson::array();
        for (std::size_t i = 0; i < 10; ++i) items.push_back(stack.orderHistory()[i]);
        const std::string body = FakeJson{{"data", items}, {"total", 23}}.dump();
        holdNext(body.c_str(), delay);
    }
    // Moves fake time on to the start of the next whole second.
    void alignToSecond() {
        // Rounds up to whole milliseconds so that it does not stop short of the second: at 250,300
        // µs, 749,700 µs are left and (749,700 + 999) / 1000 gives 750 ms. On an exact second
        // nothing moves; the formula alone would skip 1000 ms.
        const qint64 micros = stack.envelope.time->epochMicros() % 1'000'000;
        if (micros) stack.envelope.time->advance(std::chrono::milliseconds((1'000'000 - micros + 999) / 1000));
    }
    // Fails one request only. The message is what the tests look for in the error view after a
    // first load, and in a toast after a later page.
    void failNext() {
        stack.envelope.service.setAnswer(
            QString::fromLatin1(FakeOrders::kFetchPath),
            FakeAnswer::error(503, QStringLiteral("APP_BUSY"), QStringLiteral("Orders are resting")), 1);
    }
    // Keeps the order of the requests and their repeats, so asking for the same page again shows
    // up, as in 1, 2, 3, 3.
    QList<qint64> pagesAsked() const {
        QList<qint64> pages;
        for (const FakeRequest& request : stack.envelope.requestsTo(FakeOrders::kFetchPath))
            pages << request.opened["current"].get<qint64>();
        return pages;
    }
    QString tradeNoAt(int index) {
        return QString::fromStdString(stack.orderHistory()[std::size_t(index)]["trade_no"].get<std::string>());
    }
    // Looks only among the rows built now, so nullptr can also mean that the order is out of view.
    // Look the row up again after a scroll or an update instead of keeping the pointer.
    OrderRow* rowOf(const QString& tradeNo) {
        for (OrderRow* row : page->builtRows())
            if (row->order().tradeNo == tradeNo) return row;
        return nullptr;
    }
    // Scrolls until the row is built; nullptr when it never is.
    OrderRow* scrollTo(const QString& tradeNo) {
        const QList<Order>& items = page->controller().items();
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].tradeNo != tradeNo) continue;
            // Only orders on loaded pages get this far. With ten orders to a page, index 10 needs
            // the second page to be loaded first.
            page->list()->scrollToRow(i);
            pump();
            return rowOf(tradeNo);
        }
        return nullptr;
    }
    void scrollToEnd() {
        QScrollBar* bar = page->list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        pump();
    }

    // The declaration order matters: screen is built over stack and window refers into screen, and
    // they are destroyed in reverse.
    ShopStack stack;
    ShopPageWindow screen{stack};
    std::unique_ptr<QWidget>& window = screen.window;
    // Both are set by open and cleared by close, so helpers that read page need an open page.
    OrderListScreen* page = nullptr;
    AppContentFrame* frame = nullptr;

private:
    std::unique_ptr<RouteScope> m_scope;
};
}  // namespace

TEST_F(OrderListScreenTest, WithoutTheShopTheRouteHasNoPage) {
    ServiceRegistry::instance().remove<ShopRepository>();
    EXPECT_EQ(createOrderListScreen(), nullptr);
    // The deleter does nothing because the repository is a member of the stack, which keeps owning
    // it.
    ServiceRegistry::instance().put<ShopRepository>(
        std::shared_ptr<ShopRepository>(&stack.shopRepository, [](ShopRepository*) {}));
}

TEST_F(OrderListScreenTest, TheFirstLoadShowsThePlaceholderThenRowsBuiltOnlyInView) {
    // The answer is 1500 ms away and the settle below moves 300 ms, so the first checks see the
    // load still running.
    holdFirstPage(1500ms);
    open(false);
    settle();
    EXPECT_EQ(page->scaffold()->title(), text("orders.title"));
    EXPECT_NE(page->placeholder(), nullptr) << "during the first load";
    EXPECT_EQ(page->errorView(), nullptr);
    idle();
    EXPECT_EQ(page->placeholder(), nullptr);
    ASSERT_EQ(page->controller().items().size(), 10);
    const QList<OrderRow*> rows = page->builtRows();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_LT(rows.size(), 10) << "rows below the view are not built";
    EXPECT_EQ(rows.first()->order().tradeNo, tradeNoAt(0));
    EXPECT_LE(rows.first()->width(), OrderListScreen::kMaxRowWidth);
    ASSERT_NE(page->footer(), nullptr);
    EXPECT_EQ(page->footer()->state(), LoadMoreFooter::State::hasMore);
    EXPECT_EQ(page->footer()->text(), text("orders.loadMore"));
    EXPECT_EQ(pagesAsked(), QList<qint64>{1}) << "a filled view waits for the scroll";

    // Far wider than the row limit, so the row must stop exactly at it; in the narrower window
    // above only the upper bound is checked.
    resize(1600, 900);
    settle();
    ASSERT_FALSE(page->builtRows().isEmpty());
    EXPECT_EQ(page->builtRows().first()->width(), OrderListScreen::kMaxRowWidth) << "at most 720 wide";
}

TEST_F(OrderListScreenTest, AFailedFirstLoadShowsTheErrorAndItsRetryLoads) {
    failNext();
    open();
    ASSERT_NE(page->errorView(), nullptr);
    EXPECT_EQ(page->errorView()->messageView()->text(), QStringLiteral("Orders are resting"));
    EXPECT_TRUE(page->builtRows().isEmpty());
    // The queued failure is used up by now, so the retry gets the service's normal first page.
    click(page->errorView()->retryButton());
    idle();
    EXPECT_EQ(page->errorView(), nullptr);
    EXPECT_FALSE(page->builtRows().isEmpty());
    // A failed first load is told by the error view alone; only a failed later page raises a
    // toast.
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
}

TEST_F(OrderListScreenTest, NoOrdersShowTheEmptyStateThatAPullReloads) {
    holdNext(R"({"data": [], "total": 0})", 0ms);
    open();
    IllustratedEmptyState* empty = page->emptyState();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleView()->text(), text("orders.empty.title"));
    ASSERT_NE(empty->messageView(), nullptr);
    EXPECT_EQ(empty->messageView()->text(), text("orders.empty.subtitle"));
    // The cast drops the fraction, and the 1 allows one more pixel of rounding in the layout.
    EXPECT_GE(empty->height(), static_cast<int>(page->height() * OrderListScreen::kEmptyShare) - 1);
    EXPECT_EQ(page->footer(), nullptr);

    // F5 on the refresh view stands in for the pull. The empty answer was queued for one request,
    // so this reload finds the seeded orders.
    pressKey(page->refreshView(), Qt::Key_F5);
    idle();
    EXPECT_EQ(page->emptyState(), nullptr);
    EXPECT_FALSE(page->builtRows().isEmpty());
    // The reload asks for page 1 again and does not go on to page 2.
    EXPECT_EQ(pagesAsked(), (QList<qint64>{1, 1}));
}

TEST_F(OrderListScreenTest, ATallWindowAsksForTheNextPagesUntilItIsFilled) {
    // Sized before opening, so the very first layout is already tall. The 23 orders come as 10, 10
    // and 3, and the third page reaches the total.
    resize(1200, 3000);
    open();
    EXPECT_EQ(pagesAsked(), (QList<qint64>{1, 2, 3})) << "the rows of one page did not fill the view";
    EXPECT_EQ(page->controller().items().size(), 23);
    ASSERT_NE(page->footer(), nullptr);
    EXPECT_EQ(page->footer()->state(), LoadMoreFooter::State::noMore);
    EXPECT_EQ(page->footer()->text(), text("orders.noMore"));
}

TEST_F(OrderListScreenTest, ScrollingNearTheEndLoadsThePagesThenNoMore) {
    open();
    ASSERT_EQ(pagesAsked(), QList<qint64>{1});
    scrollToEnd();
    idle();
    EXPECT_EQ(pagesAsked(), (QList<qint64>{1, 2}));
    scrollToEnd();
    idle();
    EXPECT_EQ(pagesAsked(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(page->footer()->state(), LoadMoreFooter::State::noMore);
    // All 23 orders are loaded, so another visit to the end must not ask for a page 4.
    scrollToEnd();
    idle();
    EXPECT_EQ(pagesAsked(), (QList<qint64>{1, 2, 3}));
}

TEST_F(OrderListScreenTest, TheFooterPulsesWhileAPageLoadsAndAFailedPageToasts) {
    open();
    // Held for 3500 ms because the opacity steps below take 600 + 600 + 1200 = 2400 ms and must
    // all fall inside the load. The page brings a single order, yet the total of 23 keeps the
    // footer at hasMore.
    holdNext(R"({"data": [{"trade_no": "late"}], "total": 23})", 3500ms);
    scrollToEnd();
    ASSERT_TRUE(
        stack.waitFor([&] { return page->footer() && page->footer()->state() == LoadMoreFooter::State::loadingMore; }));
    EXPECT_EQ(page->footer()->text(), text("orders.loadingMore"));
    ASSERT_NE(page->footer()->pulse(), nullptr);
    // The pulse rises from 0.5 to 1.0 in 1200 ms and falls back in the next 1200 ms. At 600 ms
    // only a value strictly between the ends is asked for, so the check does not depend on the
    // curve.
    settle(600ms);
    const double halfway = page->footer()->textOpacity();
    EXPECT_GT(halfway, 0.5);
    EXPECT_LT(halfway, 1.0);
    settle(600ms);
    EXPECT_NEAR(page->footer()->textOpacity(), 1.0, 0.05) << "up to 1.0 after 1.2 s";
    settle(1200ms);
    EXPECT_NEAR(page->footer()->textOpacity(), 0.5, 0.05) << "and back to 0.5";
    idle();
    EXPECT_EQ(page->footer()->state(), LoadMoreFooter::State::hasMore);
    EXPECT_EQ(page->footer()->pulse(), nullptr) << "the pulse goes with the loading row";

    failNext();
    scrollToEnd();
    idle();
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: Orders are resting"});
    EXPECT_EQ(page->footer()->state(), LoadMoreFooter::State::hasMore);
    EXPECT_EQ(page->footer()->text(), text("orders.loadMore"));
    // The failed request for page 3 leaves the counter at 2, so the next attempt asks for page 3
    // and skips nothing.
    EXPECT_EQ(page->controller().page(), 2);
    // A QScrollBar signals nothing when it is set to the value it already has, so the list goes to
    // the top first to make the next move to the end a real scroll.
    page->list()->verticalScrollBar()->setValue(0);
    scrollToEnd();
    idle();
    EXPECT_EQ(pagesAsked(), (QList<qint64>{1, 2, 3, 3})) << "the next scroll near the end asks the same page";
}

TEST_F(OrderListScreenTest, RowsShowWhatTheOrderBought) {
    // Tall enough that all three pages load by themselves; the cases below reach order 10, which
    // is on the second page.
    resize(1200, 3000);
    open();
    const QString symbol = NeighbourServices::currencySymbol();
    struct Case {
        int index;
        QString title;
        QString amount;
        QString status;
        bool countdown;
    };
    const Case cases[] = {
        {0, QStringLiteral("Pro 100 GB"), "168.00", text("orders.status.pending"), true},
        {1, text("orders.deposit.title"), "100.00", text("orders.status.pending"), true},
        {4, QStringLiteral("Ultra 500 GB"), "108.00", text("orders.status.completed"), false},
        {7, QStringLiteral("Pro 100 GB"), "18.00", text("orders.status.canceled"), false},
        {8, text("orders.reset.title"), "15.00", text("orders.status.completed"), false},
        {9, QStringLiteral("Starter 30 GB"), "51.00", text("orders.status.dissolved"), false},
        {10, text("orders.tradeNo"), "9.90", text("orders.status.completed"), false},
        {3, QStringLiteral("Starter 30 GB"), "9.90", text("orders.status.provisioning"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        OrderRow* row = scrollTo(tradeNoAt(c.index));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->texts().title, c.title);
        EXPECT_EQ(row->amountText(), AmountText::compose(c.amount, symbol));
        EXPECT_EQ(row->statusPill()->text(), c.status);
        // Only the pending orders among these cases carry a countdown.
        EXPECT_EQ(row->countdown() != nullptr, c.countdown);
    }
    // The credited amount only has to start the subtitle; more text may follow it.
    OrderRow* topUp = scrollTo(tradeNoAt(1));
    ASSERT_TRUE(topUp);
    // 100.00 and the 10 % bonus the top-up ladder gives at 100.00.
    EXPECT_TRUE(topUp->texts().subtitle->startsWith(
        appText(QStringLiteral("orders.deposit.credited"), {{QStringLiteral("amount"), QStringLiteral("¥110.00")}})));
    // This order's title is the trade number text and not a plan's name, and its tile follows
    // suit: the category icon instead of a plan icon on a gradient.
    OrderRow* nameless = scrollTo(tradeNoAt(10));
    ASSERT_TRUE(nameless);
    EXPECT_FALSE(nameless->texts().planTile) << "the category tile";
    EXPECT_EQ(nameless->tileIcon(), ShopIcons::subscriptions);
    OrderRow* plan = scrollTo(tradeNoAt(0));
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->texts().planTile);
    EXPECT_EQ(plan->tileIcon(), planIconFor(3, false));
    EXPECT_EQ(plan->tileColor(), cardGradientFor(3, false).to);
    EXPECT_EQ(plan->statusPill()->color(), AppPalette::of(plan).amber);
}

TEST_F(OrderListScreenTest, APendingRowCountsDownEverySecondOnTheListsOneTick) {
    // Within one second from here to the row's start, so it starts at 90 s.
    alignToSecond();
    const qint64 now = stack.envelope.time->epochSeconds();
    // Written before open, because the row takes its expiry from the loaded order.
    stack.orderHistory()[0]["expires_at"] = now + 90;
    open();
    // Opening spends at least one settle of 300 ms. The start on a whole second leaves room for
    // that, and this stops the test if the second has turned all the same, since the first text
    // would then be 01:29.
    ASSERT_EQ(stack.envelope.time->epochSeconds(), now);
    OrderRow* row = rowOf(tradeNoAt(0));
    ASSERT_TRUE(row && row->countdown());
    OrderRowCountdown* countdown = row->countdown();
    const auto left = [](const char* time) {
        return appText(QStringLiteral("orders.expires.in"), {{QStringLiteral("time"), QString::fromLatin1(time)}});
    };
    EXPECT_EQ(countdown->text(), left("01:30"));
    EXPECT_EQ(countdown->color(), AppPalette::of(row).amber);
    settle(1000ms);
    EXPECT_EQ(countdown->text(), left("01:29"));
    settle(1000ms);
    EXPECT_EQ(countdown->text(), left("01:28"));
    // Two of the 90 seconds are gone, so 88 more bring the countdown to zero. Zero left still
    // shows 00:00; the expired text comes one second later.
    stack.envelope.time->advance(88s);
    pump();
    EXPECT_EQ(countdown->text(), left("00:00"));
    stack.envelope.time->advance(1s);
    pump();
    EXPECT_EQ(countdown->text(), text("orders.expires.expired"));
    EXPECT_EQ(countdown->color(), AppPalette::of(row).textSecondary);
    EXPECT_TRUE(countdown->isExpired());

    // The rows in view share one beat; rows scrolled away hold none.
    int shown = 0;
    for (OrderRow* built : page->builtRows()) shown += built->countdown() ? 1 : 0;
    EXPECT_EQ(page->tick()->holders(), shown);
    EXPECT_TRUE(page->tick()->isRunning());
    // No row with a countdown is in view at the end of the list, so the last holder lets go and
    // the tick stops instead of beating for nobody.
    scrollToEnd();
    settle(100ms);
    EXPECT_EQ(page->tick()->holders(), 0);
    EXPECT_FALSE(page->tick()->isRunning());
}

TEST_F(OrderListScreenTest, ATapOpensTheOrdersDetailOncePerFrame) {
    // These characters have a meaning of their own in a route path, so the pushed path must be the
    // one orderRoutePath builds for this trade number.
    stack.orderHistory()[0]["trade_no"] = "A/B?c#d";
    open();
    OrderRow* row = rowOf(QStringLiteral("A/B?c#d"));
    ASSERT_TRUE(row);
    // Drops whatever was recorded while the page opened, so the list below holds only the taps.
    stack.account.navigator.calls.clear();
    // No time passes between the two clicks, so they fall into one frame and only the first may
    // push.
    click(row);
    click(row);
    EXPECT_EQ(stack.account.navigator.calls,
              QStringList{"push " + orderRoutePath(OrderRoute::detail, QStringLiteral("A/B?c#d"))});
    settle(100ms);
    click(row);
    EXPECT_EQ(stack.account.navigator.calls.size(), 2) << "the next frame takes taps again";
}

TEST_F(OrderListScreenTest, AStatusChangeShowsInItsRowWithoutAReload) {
    open();
    const QString tradeNo = tradeNoAt(0);
    ASSERT_TRUE(rowOf(tradeNo) && rowOf(tradeNo)->countdown());
    const int fetches = stack.requestsTo(FakeOrders::kFetchPath);
    page->controller().updateOrderStatus(tradeNo, Order::kCompleted, stack.envelope.time->epochSeconds());
    settle(50ms);
    // Looked up again because the update may have rebuilt the row.
    OrderRow* row = rowOf(tradeNo);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->statusPill()->text(), text("orders.status.completed"));
    EXPECT_EQ(row->countdown(), nullptr) << "a paid order counts down no more";
    EXPECT_EQ(rowOf(tradeNoAt(1))->statusPill()->text(), text("orders.status.pending"));
    EXPECT_EQ(stack.requestsTo(FakeOrders::kFetchPath), fetches);
}

TEST_F(OrderListScreenTest, LeavingThePageWhileItLoadsMoreLeavesNoTicker) {
    // Lets tickers left from the window's start run out, so that the count taken next is a steady
    // baseline.
    settle(100ms);
    const int before = FrameScheduler::instance().tickerCount();
    open();
    holdNext(R"({"data": [], "total": 23})", 3000ms);
    scrollToEnd();
    ASSERT_TRUE(stack.waitFor([&] { return page->footer() && page->footer()->pulse(); }));
    settle(100ms);
    EXPECT_GT(FrameScheduler::instance().tickerCount(), before);
    // Only 100 ms of the 3000 ms have been settled, so the answer is still out. The footer's pulse
    // must therefore end with the page and not with the answer.
    close();
    settle(500ms);
    EXPECT_EQ(FrameScheduler::instance().tickerCount(), before);
    EXPECT_FALSE(ServiceRegistry::instance().isRegistered<OrderListController>()) << "released with the route";
}

class OrderListScreenshotTest : public OrderListScreenTest, public ScreenVariantTest {};

// Each state gets its own open and close, because a queued answer serves one request and a fresh
// route starts again from the first load.
TEST_P(OrderListScreenshotTest, RowsLoadingMoreNoMoreEmptyAndFailed) {
    applyScreenLook(window.get(), variant());
    resize(variant().size.width(), variant().size.height());
    const QString prefix = QStringLiteral("orders-") + variant().tag() + u'-';
    // 3 × 3600 + 125 = 10,925 s ahead, which is 3 h 2 min 5 s, so the picture shows a countdown of
    // more than an hour.
    stack.orderHistory()[0]["expires_at"] = stack.envelope.time->epochSeconds() + 3 * 3600 + 125;
    // A name that needs both title lines and the ellipsis.
    stack.orderHistory()[4]["plan"]["name"] =
        "Ultra 500 GB for families and teams, with dedicated high-speed lines in every region we serve and more";

    holdFirstPage(2000ms);
    open(false);
    settle(400ms);
    saveScreenshot(window.get(), prefix + "first-load");
    idle();
    close();

    open();
    saveScreenshot(window.get(), prefix + "rows-top");
    page->list()->scrollToRow(6);
    settle(100ms);
    saveScreenshot(window.get(), prefix + "rows-middle");
    holdNext(R"({"data": [], "total": 23})", 3000ms);
    scrollToEnd();
    settle(700ms);
    saveScreenshot(window.get(), prefix + "loading-more");
    idle();
    close();

    // Opened tall so that all pages load without scrolling, then shrunk to the variant's size.
    // That way row 12 exists and the list's end already shows noMore.
    resize(1200, 3000);
    open();
    resize(variant().size.width(), variant().size.height());
    settle(100ms);
    page->list()->scrollToRow(12);
    settle(100ms);
    saveScreenshot(window.get(), prefix + "rows-later");
    scrollToEnd();
    settle(400ms);
    saveScreenshot(window.get(), prefix + "no-more");
    close();

    holdNext(R"({"data": [], "total": 0})", 0ms);
    open();
    saveScreenshot(window.get(), prefix + "empty");
    close();

    failNext();
    open();
    saveScreenshot(window.get(), prefix + "failed");
    close();
}

INSTANTIATE_SCREEN_VARIANTS(OrderListScreenshotTest);
