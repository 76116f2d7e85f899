/*
 * Runs the checkout page against the fake service: it opens an order by trade number, taps methods
 * and the pay bar, and changes the order on the service to see the page follow. The fixture's open
 * builds the route scope and then the page, and close takes them down in the opposite order.
 * Payments are noticed by polling, so tests move the fake time with checkPoll. Toasts, opened
 * links, navigation and success dialogs are recorded instead of shown. The breakdown has a test
 * without a page, and the last test saves screenshots of the page's states.
 */
#include "route_recording_navigator.h"
#include "shop_page_window.h"

#include "core/app_format.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/route_scope.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/qr_code_view.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/paint/progress_ring.h"
#include "shop/checkout_controller.h"
#include "shop/order_checkout_facts.h"
#include "shop/order_list_controller.h"
#include "shop/order_payment_watcher.h"
#include "shop/order_texts.h"
#include "shop/payment_ui_hooks.h"
#include "shop/ui/expiry_countdown.h"
#include "shop/ui/order_checkout_body.h"
#include "shop/ui/order_checkout_screen.h"
#include "shop/ui/purchase_success_dialog.h"
#include "support/app_text.h"
#include "support/overlay_panels.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/task_runner.h"
#include "support/url_recorder.h"
#include "support/widget_events.h"

#include <QScopeGuard>
#include <QScrollBar>

#include <limits>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Builds the form in which the recorded toasts are kept, the type, a colon and the translated
// text, so that expectations can be compared as whole strings.
QString toast(const char* type, const char* key) {
    return QString::fromLatin1(type) + QStringLiteral(": ") + text(key);
}

// Stands in for the success dialog: it notes the title and finishes at once with false. The
// success is taken by value, so the coroutine has its own copy.
QCoro::Task<bool> recordSuccess(QStringList* titles, PurchaseSuccess success) {
    *titles << success.title;
    co_return false;
}

// The checkout page as its route makes it (the route's CheckoutController
// under the trade number, the page over it) in the shop pages' window,
// over the fake service on the stack's fake time, with the watcher
// registered and the success dialog recorded.
class OrderCheckoutScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack.signIn();
        watcher = std::make_shared<OrderPaymentWatcher>(stack.shopRepository);
        // The page hands a paid order to the watcher it finds in the registry, so the watcher is
        // registered before any page opens.
        ServiceRegistry::instance().put<OrderPaymentWatcher>(watcher);
        QStringList* titles = &successTitles;
        PaymentUi::setSuccessPresenter([titles](PurchaseSuccess success) { return recordSuccess(titles, success); });
    }
    void TearDown() override {
        // The page goes first, while the watcher and the registry entries it may use still exist.
        close();
        watcher->stop();
        // Only one test registers this controller; it is removed here so that the entry doesn't
        // outlive that test, even if an assertion ends it early.
        ServiceRegistry::instance().remove<OrderListController>();
        ServiceRegistry::instance().remove<OrderPaymentWatcher>();
        PaymentUi::resetForTesting();
        // Undoes the switches a test may have left on, such as a forced status or an empty list of
        // methods.
        stack.serviceOrders().check = {};
        stack.serviceOrders().setMethods(std::nullopt);
    }

    // Index 0 is the top of the history, which is the newly added order after a call to addOrder.
    QString tradeNoAt(int index) {
        return QString::fromStdString(stack.orderHistory()[std::size_t(index)]["trade_no"].get<std::string>());
    }
    // A pending order of its own at the top of the history.
    QString addOrder(FakeJson members) {
        // Static, so trade numbers stay unique over all tests of one run: 8001, 8002 and so on at
        // the end.
        static int serial = 0;
        const std::string tradeNo = "20990101000000" + std::to_string(8000 + ++serial);
        FakeJson order{{"trade_no", tradeNo},
                       {"status", 0},
                       {"period", "month_price"},
                       {"plan_id", 3},
                       {"type", 1},
                       {"total_amount", 1800},
                       {"plan", {{"id", 3}, {"name", "Pro 100 GB"}}}};
        // The members passed in replace the defaults of the same name and add the others, so a
        // test names only what matters to it.
        for (auto& [key, value] : members.items()) order[key] = value;
        stack.orderHistory().insert(stack.orderHistory().begin(), order);
        return QString::fromStdString(tradeNo);
    }

    // Pass false for waiting to look at the page while its first load is still running. Otherwise
    // the page is returned once the controller is idle and the layout has settled. A test that
    // opens several orders calls close in between.
    OrderCheckoutScreen* open(const QString& tradeNo, bool waiting = true) {
        m_scope = std::make_unique<RouteScope>();
        m_scope->setParameters({{"tradeNo", tradeNo}});
        // The controller is made by the scope and keyed by its parameters, so the trade number is
        // set before the dependencies are added and the scope is entered.
        addCheckoutRouteDependencies(*m_scope);
        m_scope->enter();
        RouteContext context{QStringLiteral("/orders/checkout/:tradeNo"),
                             QStringLiteral("/orders/checkout/") + tradeNo,
                             {{"tradeNo", tradeNo}},
                             {}};
        page = qobject_cast<OrderCheckoutScreen*>(createOrderCheckoutScreen(context));
        EXPECT_TRUE(page);
        frame = screen.frame(page);
        if (waiting) {
            EXPECT_TRUE(stack.waitFor([&] { return !page->controller()->busy(); }));
            screen.settle(100ms);
        }
        return page;
    }
    // Deletes the widgets before the scope, since the page shows a controller that belongs to the
    // scope. Calling it again does no harm: deleting null and resetting an empty pointer do
    // nothing, which TearDown relies on after a test that closed its own page.
    void close() {
        delete frame;
        frame = nullptr;
        page = nullptr;
        m_scope.reset();
        screen.settle(50ms);
    }
    CheckoutController& controller() { return *page->controller(); }
    // Empty when the page shows no pending order or has no section of methods, so callers can ask
    // for the size without checking first.
    QList<PaymentMethodTile*> tiles() {
        auto* section = page->pendingBody() ? page->pendingBody()->findChild<PaymentMethodSection*>() : nullptr;
        return section ? section->tiles() : QList<PaymentMethodTile*>{};
    }
    // The index is the place in the list and not the method's id. A failed assertion here leaves
    // only this helper, and the test goes on.
    void tapTile(int index) {
        ASSERT_LT(index, tiles().size());
        PaymentMethodTile* tile = tiles().at(index);
        // Scrolled into view first: the window is 720 high.
        if (auto* area = page->pendingBody()->findChild<AppScrollArea*>()) area->ensureWidgetVisible(tile);
        screen.settle(50ms);
        click(tile);
        screen.settle(250ms);
    }
    // Taps the pay bar and waits until the payment is over.
    void pay() {
        ASSERT_TRUE(page->payBar());
        click(page->payBar());
        // Over means that the controller no longer pays, whether a sheet opened, a link was
        // launched or the payment failed; the caller checks which.
        ASSERT_TRUE(stack.waitFor([&] { return !controller().paying(); }));
        screen.settle(400ms);
    }
    int checkouts() const { return stack.requestsTo(FakeOrders::kCheckoutPath); }
    // The checkout's 2 s poll, with its answer.
    void checkPoll() {
        // Counted before the time moves, or the request could already be included and the wait
        // would never end. Settling afterwards lets the answer reach the page as well.
        const int before = stack.requestsTo(FakeOrders::kCheckPath);
        stack.envelope.time->advance(CheckoutController::kPollInterval);
        ASSERT_TRUE(stack.waitFor([&] { return stack.requestsTo(FakeOrders::kCheckPath) > before; }));
        stack.settle();
        screen.settle(400ms);
    }
    QStringList toasts() const { return stack.toasts.shown; }

    ShopStack stack;
    ShopPageWindow screen{stack};
    std::shared_ptr<OrderPaymentWatcher> watcher;
    QStringList successTitles;
    OrderCheckoutScreen* page = nullptr;
    AppContentFrame* frame = nullptr;

private:
    std::unique_ptr<RouteScope> m_scope;
};
}  // namespace

TEST_F(OrderCheckoutScreenTest, APendingOrderShowsItsBreakdownAndTheFeeOfTheChosenMethod) {
    open(tradeNoAt(0));
    ASSERT_TRUE(page->pendingBody());
    EXPECT_TRUE(page->cancelButton()->isVisible());
    EXPECT_TRUE(page->pendingBody()->findChild<OrderSummaryCard*>());
    EXPECT_TRUE(page->pendingBody()->findChild<OrderExpiryBanner*>());
    auto* row = page->pendingBody()->findChild<TradeNoRow*>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->tradeNo(), tradeNoAt(0));
    ASSERT_EQ(tiles().size(), 4) << "the channel the client leaves out is not listed";
    EXPECT_TRUE(tiles()[0]->isSelected());
    EXPECT_FALSE(tiles()[0]->feeCaption()) << "a method without fees has no caption";
    EXPECT_TRUE(tiles()[1]->feeCaption());

    // The total of the top order. With the 3 % of the second method it becomes 16800 + 504 =
    // 17304, and going back must start from the plain total again.
    const qint64 total = 16800;
    const auto payLabel = [](qint64 amount) {
        return appText(QStringLiteral("orderCheckout.pay"),
                       {{QStringLiteral("amount"), formatMoneyWithCurrency(amount)}});
    };
    EXPECT_EQ(page->payBar()->label(), payLabel(total));
    tapTile(1);
    // The second tile is method 2: tiles count from 0, ids from 1.
    EXPECT_EQ(controller().selectedMethodId(), 2);
    EXPECT_TRUE(tiles()[1]->isSelected());
    EXPECT_FALSE(tiles()[0]->isSelected());
    EXPECT_EQ(page->payBar()->label(), payLabel(total + 504)) << "3 % raises the amount";
    tapTile(0);
    EXPECT_EQ(page->payBar()->label(), payLabel(total)) << "a method without fees lowers it again";
}

TEST_F(OrderCheckoutScreenTest, WhatThePayBarOffersFollowsTheTotalAndTheMethods) {
    struct Case {
        const char* name;
        qint64 total;
        bool noMethods;
        const char* label;
        bool enabled;
        bool covered;
    };
    // A total of 0 can be confirmed with or without methods, since the balance has paid it all.
    // Only a total above 0 with nothing to pay it with disables the bar; its label is left
    // unchecked, marked by the null.
    const Case cases[] = {
        {"covered by the balance", 0, false, "orderCheckout.confirm", true, true},
        {"covered, no methods offered", 0, true, "orderCheckout.confirm", true, true},
        {"no methods and a total", 1800, true, nullptr, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Set before the page opens, because the page loads its methods while opening.
        stack.serviceOrders().setMethods(row.noMethods ? std::optional<FakeJson>(FakeJson::array()) : std::nullopt);
        open(addOrder({{"total_amount", row.total}, {"balance_amount", row.total ? 0 : 1800}}));
        ASSERT_TRUE(page->payBar());
        EXPECT_EQ(page->payBar()->isEnabledToPay(), row.enabled);
        EXPECT_EQ(page->pendingBody()->findChild<BalanceCoveredNotice*>() != nullptr, row.covered);
        if (row.label) {
            EXPECT_EQ(page->payBar()->label(), text(row.label));
        }
        if (!row.covered) {
            auto* section = page->pendingBody()->findChild<PaymentMethodSection*>();
            ASSERT_TRUE(section && section->emptyNotice());
            EXPECT_EQ(section->emptyNotice()->text(), text("orderCheckout.method.empty"));
        }
        close();
    }
}

TEST_F(OrderCheckoutScreenTest, AQrPaymentIsShownAgainAndThePaidStatusClosesTheSheetAndHandsOffOnce) {
    // Stands for an order list open behind the checkout; it must have loaded its rows before the
    // order changes, so that there is a row to update.
    auto list = std::make_shared<OrderListController>(stack.shopRepository);
    ServiceRegistry::instance().put<OrderListController>(list);
    ASSERT_TRUE(stack.waitFor([&] { return !list->items().isEmpty(); }));
    const QString tradeNo = tradeNoAt(0);
    open(tradeNo);
    pay();
    ASSERT_TRUE(page->qrSheetOpen());
    ASSERT_TRUE(page->qrSheet());
    const QString shown = page->qrSheet()->qrView()->data();
    EXPECT_TRUE(shown.contains(QStringLiteral("/pay/")));
    EXPECT_TRUE(page->qrSheet()->qrView()->isEncoded());
    EXPECT_EQ(page->qrSheet()->qrView()->style().modules, QColor(27, 20, 20));
    EXPECT_EQ(page->qrSheet()->qrView()->style().background, QColor(Qt::white));
    EXPECT_EQ(page->qrSheet()->qrView()->size(), QSize(220, 220));

    // Dismissed, then asked again: the same code without a new request.
    closeAppSheet(page->qrSheet(), QVariant());
    screen.settle(500ms);
    EXPECT_FALSE(page->qrSheetOpen());
    EXPECT_EQ(page->payBar()->label(), text("orderCheckout.reopen"));
    auto* section = page->pendingBody()->findChild<PaymentMethodSection*>();
    EXPECT_TRUE(section->switchHint()->isVisible());
    // The number of checkout requests has to stay the same, which proves that the second sheet
    // shows the stored result and not a new payment that looks alike.
    const int asked = checkouts();
    pay();
    ASSERT_TRUE(page->qrSheet());
    EXPECT_EQ(page->qrSheet()->qrView()->data(), shown);
    EXPECT_EQ(checkouts(), asked);

    // Pays on the service's side, behind the page's back, so the page can learn of it only from
    // its next poll.
    ASSERT_TRUE(stack.serviceOrders().markPaid(tradeNo));
    checkPoll();
    EXPECT_FALSE(page->qrSheetOpen());
    EXPECT_FALSE(page->qrSheet()) << "the sheet closed through its own handle";
    EXPECT_TRUE(page->handedOff());
    EXPECT_TRUE(controller().isClosed());
    EXPECT_EQ(toasts().count(toast("success", "orderCheckout.paid")), 1);
    ASSERT_TRUE(page->terminalView());
    EXPECT_EQ(page->terminalView()->title(), text("orderCheckout.terminal.paid.title"));
    EXPECT_FALSE(page->terminalView()->detailButton());
    // From here on the watcher follows the order: the page's controller is closed and polls no
    // more.
    EXPECT_EQ(watcher->tradeNo(), tradeNo);
    EXPECT_EQ(list->items().at(0).status, 1) << "the open list's row follows";

    // The watcher takes over and announces the completion once.
    stack.envelope.time->advance(std::chrono::seconds(FakeOrders::kProvisioningSeconds));
    ASSERT_TRUE(stack.waitFor([&] { return successTitles.size() == 1; }));
    EXPECT_EQ(successTitles[0], text("purchase.success.title"));
    EXPECT_EQ(list->items().at(0).status, 3);
    // Still one: the completion brings the success dialog, not a second paid toast.
    EXPECT_EQ(toasts().count(toast("success", "orderCheckout.paid")), 1);
}

TEST_F(OrderCheckoutScreenTest, ThePaidViewStopsSayingActivatingOnceTheWatcherAnnouncedTheCompletion) {
    struct Case {
        const char* name;
        FakeJson order;
        const char* waiting;
    };
    const Case cases[] = {
        {"plan", FakeJson::object(), "orderCheckout.terminal.provisioning.body"},
        {"top-up",
         {{"type", 9}, {"period", "deposit"}, {"plan_id", 0}, {"total_amount", 5000}},
         "orderCheckout.terminal.topup.body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share the recorded titles; without clearing, the wait for one title would fail
        // in the second row.
        successTitles.clear();
        const QString tradeNo = addOrder(c.order);
        open(tradeNo);
        // Paid after the page has opened, since the hand-off needs the page to see the change from
        // pending itself.
        ASSERT_TRUE(stack.serviceOrders().markPaid(tradeNo));
        checkPoll();
        ASSERT_TRUE(page->handedOff());
        ASSERT_TRUE(page->terminalView());
        EXPECT_EQ(page->terminalView()->body(), text(c.waiting)) << "while the plan is being provisioned";
        // Looks at visible rings only, as a hidden one may remain among the children.
        auto spinning = [&] {
            const QList<ProgressRing*> rings = page->terminalView()->findChildren<ProgressRing*>();
            return std::any_of(rings.begin(), rings.end(), [](ProgressRing* ring) { return ring->isVisible(); });
        };
        EXPECT_TRUE(spinning());

        stack.envelope.time->advance(std::chrono::seconds(FakeOrders::kProvisioningSeconds));
        ASSERT_TRUE(stack.waitFor([&] { return successTitles.size() == 1; }));
        screen.settle(400ms);
        ASSERT_TRUE(page->terminalView());
        // Only the old text is ruled out here, as it would claim that the order is still being
        // worked on.
        EXPECT_NE(page->terminalView()->body(), text(c.waiting)) << "the success dialog has said it is done";
        EXPECT_FALSE(spinning()) << "no spinner once the order is completed";
        close();
    }
}

TEST_F(OrderCheckoutScreenTest, StraightToCompletedHandsOffWithoutTheToastAndLeavesTheSheet) {
    open(tradeNoAt(0));
    pay();
    ASSERT_TRUE(page->qrSheetOpen());
    // Skips status 1, as when the order is paid and completed between two polls. The paid toast
    // belongs to status 1 and must not appear, and this path leaves the sheet open.
    stack.serviceOrders().check.forcedStatus = 3;
    checkPoll();
    EXPECT_TRUE(page->handedOff());
    EXPECT_TRUE(page->qrSheetOpen()) << "an open sheet stays";
    EXPECT_EQ(toasts().count(toast("success", "orderCheckout.paid")), 0);
    ASSERT_TRUE(stack.waitFor([&] { return successTitles.size() == 1; }));
}

TEST_F(OrderCheckoutScreenTest, NothingToPayIsConfirmedHandedOffAndThenToasted) {
    // The balance of 1800 has paid the whole order, so confirming it needs no method and no
    // payment page.
    open(addOrder({{"total_amount", 0}, {"balance_amount", 1800}}));
    pay();
    EXPECT_TRUE(page->handedOff());
    ASSERT_GE(toasts().size(), 2);
    // Only the last two toasts are compared, because their order matters: first paid, then paid
    // from the balance.
    EXPECT_EQ(toasts().mid(toasts().size() - 2),
              (QStringList{toast("success", "orderCheckout.paid"), toast("success", "orderCheckout.balancePaid")}));
    EXPECT_EQ(watcher->tradeNo(), page->tradeNo());
}

TEST_F(OrderCheckoutScreenTest, OnlyWebLinksWithAHostOpenAndOthersToastEvenFromTheCache) {
    struct Case {
        QString link;
        bool opens;
    };
    const Case cases[] = {
        {QStringLiteral("https://pay.example/x?o=1"), true},
        {QStringLiteral("http://127.0.0.1:8080/pay/1"), true},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("/pay/relative"), false},
        {QStringLiteral("https://"), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.link.toStdString());
        // A new recorder per row, so the number opened counts this link alone.
        UrlRecorder launcher;
        stack.toasts.shown.clear();
        EXPECT_EQ(openPaymentLink(row.link), row.opens);
        EXPECT_EQ(launcher.opened.size(), row.opens ? 1 : 0);
        EXPECT_EQ(toasts(), row.opens ? QStringList() : QStringList{toast("error", "orderCheckout.launch.failed")});
    }
    {
        // A launcher that opens nothing.
        UrlRecorder launcher(false);
        // Even a valid link counts as failed when the launcher can't open it, and the user gets
        // the same toast.
        stack.toasts.shown.clear();
        EXPECT_FALSE(openPaymentLink(QStringLiteral("https://pay.example/")));
        EXPECT_EQ(toasts(), QStringList{toast("error", "orderCheckout.launch.failed")});
    }

    // A restored result of a method that keeps them on disk.
    const QString tradeNo = tradeNoAt(0);
    // The cache is keyed by trade number and then by method id as text, here "2". It is written
    // before the page opens, because the page restores it while opening.
    stack.drive(stack.account.storage->write(
        QString::fromLatin1(CheckoutController::kCacheKey),
        WireJson{{tradeNo.toStdString(), {{"2", {{"type", 1}, {"data", "javascript:alert(1)"}}}}}}));
    UrlRecorder launcher;
    open(tradeNo);
    tapTile(1);
    stack.toasts.shown.clear();
    // An unchanged count shows that the bad link came from the cache, and that a stored link is
    // checked just like a fresh one.
    const int asked = checkouts();
    pay();
    EXPECT_EQ(checkouts(), asked);
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_EQ(toasts(), QStringList{toast("error", "orderCheckout.launch.failed")});

    // A payment page link of the service opens in the browser.
    tapTile(2);
    // The third tile is method 3, which the service answers with type 1, a link for the browser.
    pay();
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_TRUE(launcher.opened[0].path().startsWith(QStringLiteral("/pay/")));
}

TEST_F(OrderCheckoutScreenTest, ARefusedCancelKeepsTheDialogAndAnAcceptedOneLeaves) {
    RouteRecordingNavigator navigator;
    const QString tradeNo = tradeNoAt(0);
    open(tradeNo);
    stack.serviceOrders().cancelRefuses = true;
    click(page->cancelButton());
    screen.settle(500ms);
    auto* dialog = topPanelOf<ConfirmDialog>(OverlayHost::of(screen.window.get()));
    ASSERT_TRUE(dialog);
    click(dialog->confirmButton());
    // The refusal has arrived when the dialog is no longer busy; only then does it say something
    // that the same dialog is still on top.
    ASSERT_TRUE(stack.waitFor([&] { return !dialog->isBusy(); }));
    screen.settle(300ms);
    EXPECT_EQ(topPanelOf<ConfirmDialog>(OverlayHost::of(screen.window.get())), dialog) << "it stays open";
    EXPECT_EQ(toasts().count(toast("error", "error.generic")), 1);
    EXPECT_EQ(controller().status(), 0);
    EXPECT_TRUE(navigator.calls.isEmpty());

    stack.serviceOrders().cancelRefuses = false;
    // The same dialog is used for the second try, so its button must work again after the refusal.
    click(dialog->confirmButton());
    ASSERT_TRUE(stack.waitFor([&] { return toasts().contains(toast("success", "orderCheckout.canceled")); }));
    screen.settle(300ms);
    EXPECT_EQ(controller().status(), 2);
    // One pop in all: the page leaves once, and the refused attempt before it recorded none.
    EXPECT_EQ(navigator.calls, QStringList{"pop"});
}

TEST_F(OrderCheckoutScreenTest, TheTerminalViewsAndTheDetailButton) {
    struct Case {
        qint64 status;
        const char* title;
        bool detail;
    };
    const Case cases[] = {
        {2, "orderCheckout.terminal.canceled.title", true},
        {4, "orders.status.dissolved", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.status);
        RouteRecordingNavigator navigator;
        // The order has its final status before the page opens, so the terminal view comes from
        // the first load and not from a poll.
        const QString tradeNo = addOrder({{"status", row.status}});
        open(tradeNo);
        ASSERT_TRUE(page->terminalView());
        EXPECT_FALSE(page->cancelButton()->isVisible());
        EXPECT_EQ(page->terminalView()->title(), text(row.title));
        ASSERT_EQ(page->terminalView()->detailButton() != nullptr, row.detail);
        click(page->terminalView()->detailButton());
        // The second click is deliberate: a double click must not push the detail page twice. The
        // stack is first cleared down to the shell, so going back doesn't return to the finished
        // checkout.
        click(page->terminalView()->detailButton());
        screen.settle(100ms);
        EXPECT_EQ(navigator.calls, (QStringList{"popUntil /shell", "push /orders/detail/" + tradeNo}));
        close();
    }
    // A top-up seen paid.
    open(addOrder({{"status", 1}, {"type", 9}, {"period", "deposit"}}));
    ASSERT_TRUE(page->terminalView());
    EXPECT_EQ(page->terminalView()->title(), text("orderCheckout.terminal.topup.title"));
}

TEST_F(OrderCheckoutScreenTest, TheFirstLoadShowsThePlaceholderAndAFailedOneTheEmptyState) {
    // An unknown trade number, opened without waiting: the placeholder is there only until the
    // service has refused the load.
    open(QStringLiteral("no-such-order"), false);
    EXPECT_TRUE(page->placeholder());
    ASSERT_TRUE(stack.waitFor([&] { return !page->controller()->busy(); }));
    screen.settle(100ms);
    ASSERT_TRUE(page->emptyState());
    EXPECT_EQ(page->emptyState()->titleView()->text(), text("common.empty"));
}

TEST(OrderCheckoutFactsTest, TheBreakdownReadsTheDetailLeniently) {
    const std::optional<QString> locale = AppTranslations::instance().currentLocale();
    // Puts the locale back on every way out, including a failed assertion; the texts and number
    // formats expected below are English.
    const auto restoreLocale = qScopeGuard([&locale] { AppTranslations::instance().setCurrentLocale(locale); });
    AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
    struct Case {
        const char* name;
        WireJson order;
        QList<BreakdownLine> rows;
        QString amountDue;
        // Set only for a top-up; the other orders credit nothing to the balance and have no such
        // value.
        std::optional<QString> credited;
    };
    const QString subtotal = text("order.detail.subtotal");
    // Amounts are in hundredths. In the second row the total arrives as text and the two
    // deductions are added back: 1000 + 300 + 200 = 1500, shown as 15.00; the stray 7 is skipped.
    // In the third, 9000 + 500 + 300 + 200 = 10000 gives the subtotal 100.00, and the amount due
    // is total plus balance, 9000 + 200, or 92.00. In the last, adding back the smallest qint64
    // would overflow, so the subtotal stops at the largest.
    const Case cases[] = {
        {"deposit with the older bonus key",
         {{"period", "deposit"}, {"total_amount", 10000}, {"bounus", 500}},
         {{text("order.detail.deposit.paid"), "100.00"}, {text("order.detail.deposit.bonus"), "+5.00"}},
         "100.00",
         "105.00"},
        {"a balance deduction counts in the subtotal but is not listed",
         {{"period", "month_price"},
          {"total_amount", "1000"},
          {"adjustments", {{{"type", "balance_deduct"}, {"amount", -300}}, {{"type", "coupon"}, {"amount", -200}}, 7}}},
         {{subtotal, "15.00"}, {text("order.adjust.coupon"), "-2.00"}},
         "10.00",
         std::nullopt},
        {"discount with its code and a surplus",
         {{"period", "year_price"},
          {"total_amount", 9000},
          {"discount_amount", 500},
          {"surplus_amount", 300},
          {"balance_amount", 200},
          {"coupon_code", " SAVE5 "}},
         {{subtotal, "100.00"},
          {text("order.detail.discount") + " · SAVE5", "-5.00"},
          {text("order.detail.surplus"), "-3.00"}},
         "92.00",
         std::nullopt},
        {"a line of the service beyond any price: the subtotal stops at the bound",
         {{"period", "month_price"},
          {"total_amount", 1},
          {"adjustments", {{{"type", "coupon"}, {"amount", std::numeric_limits<qint64>::min()}}}}},
         {{subtotal, "92,233,720,368,547,758.07"}, {text("order.adjust.coupon"), "-92,233,720,368,547,758.08"}},
         "0.01",
         std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const OrderBreakdown breakdown = OrderBreakdown::of(row.order);
        EXPECT_EQ(breakdown.rows, row.rows);
        EXPECT_EQ(breakdown.amountDue, row.amountDue);
        EXPECT_EQ(breakdown.credited, row.credited);
    }
    // The summary's total is the amount due: balance and total, stopping at the bound.
    for (const WireJson& order :
         {WireJson{{"total_amount", std::numeric_limits<qint64>::max()}, {"balance_amount", 1}},
          WireJson{{"total_amount", 1}, {"balance_amount", std::numeric_limits<qint64>::max()}}}) {
        // One side is already the largest qint64 and the other adds 1, in both orders, so neither
        // member may be added without a check for overflow.
        SCOPED_TRACE(order.dump());
        EXPECT_EQ(OrderBreakdown::of(order).amountDue, "92,233,720,368,547,758.07");
        EXPECT_EQ(OrderSummaryCard(order).total(), formatMoneyWithCurrency(std::numeric_limits<qint64>::max()));
    }
    const OrderSummaryCard summary(WireJson{{"total_amount", 9000}, {"balance_amount", 200}});
    EXPECT_EQ(summary.total(), formatMoneyWithCurrency(9200));
    // The two parts of the 9200 due: 200 came from the balance and the remaining 9000 is the total
    // still paid by other means.
    const OrderBreakdown paidBoth = OrderBreakdown::of(WireJson{{"total_amount", 9000}, {"balance_amount", 200}});
    EXPECT_EQ(paidBoth.paidByBalance, QStringLiteral("2.00"));
    EXPECT_EQ(paidBoth.paidByStore, QStringLiteral("90.00"));
    EXPECT_EQ(OrderCheckoutFacts::orderType(WireJson{{"type", "9"}}), 9);
    // A fraction is cut off and not rounded, so 9.7 stays a type 9.
    EXPECT_EQ(OrderCheckoutFacts::orderType(WireJson{{"type", 9.7}}), 9);
    EXPECT_EQ(OrderCheckoutFacts::planId(WireJson{{"plan", {{"id", 4}}}}), 4);
    // The plan id is read more strictly than the type: text gives no id, although the type takes
    // "9".
    EXPECT_EQ(OrderCheckoutFacts::planId(WireJson{{"plan_id", "4"}}), std::nullopt);
}

TEST_F(OrderCheckoutScreenTest, TheExpiryBannerCountsDownAndShowsThePastDeadline) {
    struct Case {
        qint64 secondsLeft;
        // No value means that the deadline has passed and the banner is expected to show itself as
        // expired.
        std::optional<QString> countdown;
    };
    for (const Case& row :
         {Case{86'400, QStringLiteral("1d 0h")}, Case{3'599, QStringLiteral("59:59")}, Case{-60, std::nullopt}}) {
        SCOPED_TRACE(row.secondsLeft);
        // Counted from the stack's fake time, which the page reads too. 86'400 seconds are exactly
        // one day, 3'599 are one second short of an hour, and -60 lies a minute back.
        open(addOrder({{"expires_at", stack.envelope.time->epochSeconds() + row.secondsLeft}}));
        auto* banner = page->pendingBody()->findChild<OrderExpiryBanner*>();
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->isExpired(), !row.countdown);
        if (row.countdown) {
            EXPECT_EQ(banner->countdownText(), row.countdown);
        }
        close();
    }
}

// Joins the page fixture, with its setup and helpers, to the parameter that names the screen
// variant.
class OrderCheckoutScreenshotTest : public OrderCheckoutScreenTest, public ScreenVariantTest {};

TEST_P(OrderCheckoutScreenshotTest, EveryStateOfThePage) {
    // Catches the payment link of the third method, so no browser opens while the pictures are
    // taken.
    UrlRecorder launcher;
    const QString planOrder = tradeNoAt(0);
    // Applied before the first page opens, so the pages are built in the variant they are shown
    // in.
    applyScreenVariant(screen.window.get(), variant());
    const QString name = QStringLiteral("order-checkout-") + variant().tag() + u'-';
    const auto shoot = [&](const char* what) { saveScreenshot(screen.window.get(), name + what); };

    open(planOrder);
    tapTile(2);
    shoot("pending");
    // Started without waiting, unlike pay(), which returns only when the payment is over and would
    // miss the state in between.
    QMetaObject::invokeMethod(page, [this] { fireAndForget(page->onPay()); });
    stack.settle();
    screen.settle(16ms);
    // The payment may already have finished by now; then this picture is left out and the test
    // doesn't fail.
    if (controller().paying()) shoot("paying");
    ASSERT_TRUE(stack.waitFor([&] { return !controller().paying(); }));
    close();

    open(planOrder);
    tapTile(0);
    pay();
    shoot("qr-sheet");
    // The sheet is closed and its animation given time to end before the page underneath is
    // deleted.
    closeAppSheet(page->qrSheet(), QVariant());
    screen.settle(700ms);
    close();

    open(addOrder(
        {{"total_amount", 0}, {"balance_amount", 1800}, {"expires_at", stack.envelope.time->epochSeconds() + 3599}}));
    shoot("covered");
    close();
    open(addOrder({{"period", "deposit"},
                   {"type", 9},
                   {"plan_id", nullptr},
                   {"plan", nullptr},
                   {"total_amount", 10000},
                   {"bounus", 500}}));
    shoot("deposit");
    close();
    // Each entry holds the status, the order type and the last part of the picture's name. Status
    // 1 appears twice because a top-up, type 9, has a paid view of its own.
    for (const auto& [status, type, what] : {std::tuple{1, 1, "paid"}, std::tuple{1, 9, "topup-paid"},
                                             std::tuple{2, 1, "canceled"}, std::tuple{4, 1, "other"}}) {
        open(addOrder({{"status", status}, {"type", type}}));
        shoot(what);
        close();
    }
}

INSTANTIATE_SCREEN_VARIANTS(OrderCheckoutScreenshotTest);
