/*
 * Drives the order detail page and the top-up sheet against a simulated shop service and checks
 * what they show, request and navigate to. The base fixture puts orders at the front of the
 * account's history, opens the page in a test window and waits for its loading flag to drop; the
 * derived one opens the sheet over the same window and types and clicks as a user would. Both read
 * one ShopStack, which holds the clock, the scripted answers, the request log and the toasts. An
 * answer has to be scripted before the action that fetches it, and a page closed before the next
 * is opened, because the fixture keeps a single page pointer.
 */
#include "fake_vpn_connection.h"
#include "shop_page_window.h"

#include "api/vpn_connection_interface.h"
#include "core/app_format.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/route_scope.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/kit/action_button.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/paint/flag_driven_pulse.h"
#include "core/ui/paint/progress_ring.h"
#include "shop/order_list_controller.h"
#include "shop/ui/order_detail_screen.h"
#include "shop/ui/order_status_pill.h"
#include "shop/ui/plan_icons.h"
#include "shop/ui/shop_icons.h"
#include "shop/ui/top_up.h"
#include "support/app_text.h"
#include "support/in_view.h"
#include "support/overlay_panels.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/task_runner.h"
#include "support/widget_events.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Records the routes pushed; a page pushed for its result stays open until released.
class HeldNavigator final : public QObject, public AppNavigator {
    Q_OBJECT

public:
    // Takes over the global navigator for this object's lifetime and remembers the former one,
    // which the destructor puts back. Nested instances would therefore have to end in reverse
    // order.
    HeldNavigator() : m_previous(AppNavigator::instance()) { AppNavigator::setInstance(this); }
    ~HeldNavigator() override {
        // Pushes still waiting are told while this object can still act as the sender; without
        // this they would remain suspended when it goes away.
        emit released();
        AppNavigator::setInstance(m_previous);
    }
    void push(const QString& path, const QVariant&) override { pushed << path; }
    // The path is recorded before the suspension, so a test sees the route while the caller is
    // still waiting. It is a reference and must not be read after the co_await, when the caller's
    // string may be gone. The result is an empty QVariant, as from a page closed without an
    // answer.
    QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant&) override {
        pushed << path;
        ++open;
        co_await qCoro(this, &HeldNavigator::released);
        --open;
        co_return QVariant();
    }
    void replace(const QString&, const QVariant&) override {}
    void replaceAll(const QString&, const QVariant&) override {}
    void pop(const QVariant&) override {}
    bool canPop() const override { return false; }
    QString currentRouteName() const override { return QStringLiteral("/orders/detail/:tradeNo"); }
    QVariantMap currentRouteParameters() const override { return {}; }
    // One signal serves every waiting push, so this ends them all together.
    void release() { emit released(); }

    QStringList pushed;
    int open = 0;

signals:
    // Declaring a signal in a .cpp needs the Q_OBJECT macro and the .moc include at the end;
    // without that include the class does not link.
    void released();

private:
    AppNavigator* m_previous;
};

// The detail page as its route makes it, in the shop pages' window, over
// orders of the test's own put first in the signed-in account's history.
class OrderDetailScreenTest : public ::testing::Test {
protected:
    void SetUp() override { stack.signIn(); }
    void TearDown() override {
        // Modals are closed while the page and the window still exist, and the page is deleted
        // after them.
        closeModals();
        close();
    }

    // Reads the stack's clock, the one a test can advance, so times written into an order agree
    // with what the page counts from.
    qint64 now() const { return stack.envelope.time->epochSeconds(); }
    void settle(std::chrono::milliseconds by = 300ms) { screen.settle(by); }
    // An order of the service's history, put first; answers its trade number.
    QString addOrder(FakeJson order) {
        // The counter only grows within a test: T1, T2 and so on. Numbers stay unique although
        // earlier orders remain in the history after their page is closed.
        const std::string tradeNo = "T" + std::to_string(++m_orders);
        order["trade_no"] = tradeNo;
        // Times the test has given are kept. The defaults, 600 seconds ago for created and 300 for
        // updated, are the offsets the expected timeline texts repeat, so a change here must be
        // made there too.
        if (!order.contains("created_at")) order["created_at"] = now() - 600;
        if (!order.contains("updated_at")) order["updated_at"] = now() - 300;
        FakeJson& history = stack.orderHistory();
        // The front is the newest place: tests reach the order just added as index 0 of the
        // history, and the top-up's check for an open order is steered by what stands there.
        history.insert(history.begin(), std::move(order));
        return QString::fromStdString(tradeNo);
    }
    // A monthly order for plan 3 in the given status. Amounts are in hundredths, so 1800 is 18.00.
    // Expiry and payment times are left out, and a test adds them where they matter.
    FakeJson planOrder(qint64 status) {
        return FakeJson{{"status", status},
                        {"period", "month_price"},
                        {"total_amount", 1800},
                        {"plan_id", 3},
                        {"plan", {{"id", 3}, {"name", "Pro 100 GB"}}},
                        {"type", 1},
                        {"payment_name", "Alipay"}};
    }
    // Builds the page through its route factory, with the trade number as a route parameter, as
    // navigation would. With waiting set to false the caller gets the page before its first load
    // has ended and has to call idle() itself. The page and frame pointers are overwritten, so an
    // earlier page must be closed first.
    OrderDetailScreen* open(const QString& tradeNo, bool waiting = true) {
        RouteContext context;
        context.parameters.insert(QStringLiteral("tradeNo"), tradeNo);
        page = qobject_cast<OrderDetailScreen*>(createOrderDetailScreen(context));
        EXPECT_TRUE(page);
        frame = screen.frame(page);
        if (waiting) idle();
        return page;
    }
    // Waits for the load to end, then a little longer so the window can show the outcome before a
    // test looks at it.
    void idle() {
        EXPECT_TRUE(stack.waitFor([&] { return !page->isLoading(); }));
        settle(100ms);
    }
    void close() {
        // The page was handed to the frame in open(), so the frame alone is deleted and the page
        // pointer just cleared. Deleting a null frame does nothing, which lets TearDown call this
        // after a test that has already closed its page.
        delete frame;
        frame = nullptr;
        page = nullptr;
        ShopPageWindow::pump();
    }
    OverlayHost* overlay() { return OverlayHost::of(screen.window.get()); }
    void closeModals() {
        // At most four rounds, so a modal that will not close cannot hang the test. The overlay
        // and its top modal are looked up afresh in each round, since closing one may reveal
        // another or remove it.
        for (int i = 0; i < 4 && overlay() && overlay()->topModal(); ++i) {
            overlay()->topModal()->close();
            settle(400ms);
        }
    }
    ConfirmDialog* dialog() { return topPanelOf<ConfirmDialog>(overlay()); }
    QStringList stepTexts() {
        QStringList out;
        // Joins a row's translated label and its time with a space, so a step that has not
        // happened yet reads as the label followed by a dash.
        for (TimelineStepRow* row : page->timelineRows()) out << appText(row->step().labelKey) + " " + row->timeText();
        return out;
    }
    // Scrolls the page's content so `widget` is in view, then clicks it.
    void clickInView(QWidget* widget) {
        // Without a scroll area the widget is clicked where it stands. The pause after scrolling
        // lets the new position take effect before the click is aimed.
        if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(widget);
        settle(50ms);
        click(widget);
    }
    int detailRequests() const { return stack.requestsTo(FakeOrders::kDetailPath); }

    // Declared before the screen because the screen is built from it; members are destroyed in
    // reverse, so the stack also outlives the window.
    ShopStack stack;
    ShopPageWindow screen{stack};
    OrderDetailScreen* page = nullptr;
    AppContentFrame* frame = nullptr;

private:
    int m_orders = 0;
};
}  // namespace

TEST_F(OrderDetailScreenTest, PendingPlanOrderCountsDownWithBothActions) {
    FakeJson order = planOrder(0);
    order["expires_at"] = now() + 3700;
    const QString tradeNo = addOrder(order);
    // Opened without waiting, because the placeholder can be seen only before the first answer
    // arrives.
    open(tradeNo, false);
    EXPECT_TRUE(page->placeholder()) << "the placeholder during the first load";
    idle();

    ASSERT_TRUE(page->content());
    ASSERT_TRUE(page->banner());
    const qint64 left = page->banner()->secondsLeft();
    // 3700 seconds is one hour, one minute and 40 seconds, hence 01:01:40. A second may pass
    // between writing the expiry and reading the banner, so 3699 and 01:01:39 are accepted as
    // well.
    EXPECT_TRUE(left == 3700 || left == 3699) << left;
    const QString first = page->banner()->countdownText().value_or(QString());
    EXPECT_TRUE(first == "01:01:40" || first == "01:01:39") << first.toStdString();
    settle(2000ms);
    EXPECT_LT(page->banner()->secondsLeft(), left) << "it counts down";
    EXPECT_TRUE(page->banner()->pulse().isRunning()) << "the icon pulses while time is left";
    ASSERT_TRUE(page->goPayButton());
    ASSERT_TRUE(page->cancelButton());
    // While the order can be paid the total is labelled as the amount due; the finished orders in
    // the next test carry the plain total label.
    EXPECT_EQ(page->breakdown().totalLabel, text("order.detail.amountDue"));
    // The order has no paid_at, so the paid step is listed already but shows a dash in place of a
    // time.
    EXPECT_EQ(stepTexts(), (QStringList{text("order.detail.createdAt") + " " + formatDateTimeOrDash(now() - 600),
                                        text("order.detail.paidAt") + " —"}));
    EXPECT_EQ(page->header().title, "Pro 100 GB");
    EXPECT_EQ(page->tileIcon(), planIconFor(3, false));
    EXPECT_EQ(page->statusPill()->text(), text("orders.status.pending"));
    EXPECT_EQ(page->summaryRows(), (QStringList{text("order.detail.tradeNo") + " = " + tradeNo,
                                                text("order.detail.type") + " = " + text("orders.type.new"),
                                                text("order.detail.payment") + " = Alipay"}));

    // Expired: the banner's icon rests, the actions stay (the service's status decides).
    stack.envelope.time->advance(3700s);
    // Over a second of waiting after the jump gives the countdown time to notice that the expiry
    // has passed.
    settle(1100ms);
    EXPECT_FALSE(page->banner()->countdownText());
    EXPECT_FALSE(page->banner()->pulse().isRunning());
    // The resting value is 1.0, so the icon stops at full strength and not wherever the pulse
    // happened to be.
    EXPECT_EQ(page->banner()->pulse().value(), 1.0);
    EXPECT_TRUE(page->goPayButton());
}

TEST_F(OrderDetailScreenTest, FinishedOrdersShowTheirStepsAndNoActions) {
    struct Case {
        const char* name;
        qint64 status;
        // Tells whether the order carries its own payment time. The completed case does not, and
        // its paid step then falls back to the time of the last update.
        bool paidAt;
        QStringList steps;
    };
    // The offsets of 600 and 300 seconds are the defaults of addOrder(); 450 is the payment time
    // that the loop writes for the provisioning case.
    const QString created = formatDateTimeOrDash(now() - 600);
    const QString paid = formatDateTimeOrDash(now() - 450);
    const QString updated = formatDateTimeOrDash(now() - 300);
    const Case cases[] = {
        {"completed without paid_at",
         3,
         false,
         {text("order.detail.createdAt") + " " + created, text("order.detail.paidAt") + " " + updated,
          text("orders.status.completed") + " " + updated}},
        {"cancelled",
         2,
         false,
         {text("order.detail.createdAt") + " " + created, text("orders.status.canceled") + " " + updated}},
        {"provisioning",
         1,
         true,
         {text("order.detail.createdAt") + " " + created, text("order.detail.paidAt") + " " + paid,
          text("orders.status.provisioning") + " " + updated}},
    };
    for (const Case& c : cases) {
        FakeJson order = planOrder(c.status);
        // The expiry lies in the future on purpose: the banner and the buttons have to be absent
        // because of the status, not because time has run out.
        order["expires_at"] = now() + 900;
        if (c.paidAt) order["paid_at"] = now() - 450;
        open(addOrder(order));
        EXPECT_EQ(stepTexts(), c.steps) << c.name;
        EXPECT_FALSE(page->banner()) << c.name;
        EXPECT_FALSE(page->goPayButton()) << c.name;
        EXPECT_FALSE(page->cancelButton()) << c.name;
        EXPECT_EQ(page->breakdown().totalLabel, text("order.detail.total")) << c.name;
        const QList<TimelineStepRow*> rows = page->timelineRows();
        if (c.status == 2) {
            EXPECT_EQ(rows.last()->markerColor(), AppPalette::of(page).error) << c.name;
        }
        // Row 1 is the paid step, between created at 0 and provisioning at 2. It has the brand
        // colour while the order is being provisioned.
        if (c.status == 1) {
            EXPECT_EQ(rows.at(1)->markerColor(), AppPalette::of(page).brand) << c.name;
        }
        close();
    }

    // A missing status: the pill "common.empty", no actions, created and a pending paid step.
    FakeJson unknown = planOrder(0);
    // Zero is a real status, pending, so the key has to be erased to stand for a missing one. The
    // two cases differ: pending offers payment, missing does not.
    unknown.erase("status");
    open(addOrder(unknown));
    EXPECT_EQ(page->statusPill()->text(), text("common.empty"));
    EXPECT_FALSE(page->goPayButton());
    EXPECT_EQ(page->timelineRows().size(), 2);
    EXPECT_EQ(page->timelineRows().last()->step().state, StepState::pending);
    close();

    // No plan and no plan id: "—" and the subscriptions tile.
    FakeJson planless = planOrder(3);
    // Both keys have to go, since the title comes from the plan's name and the tile icon from the
    // plan id.
    planless.erase("plan");
    planless.erase("plan_id");
    open(addOrder(planless));
    EXPECT_EQ(page->header().title, "—");
    EXPECT_EQ(page->tileIcon(), ShopIcons::subscriptions);
}

TEST_F(OrderDetailScreenTest, DepositAndAdjustedOrdersShowTheirBreakdown) {
    // A top-up of 100.00 with a bonus of 10.00: the total shows what is paid, 100.00, and the hint
    // what is credited, 110.00. The key bounus is spelled as the service's data has it, and a
    // corrected spelling would not be the same field.
    open(addOrder({{"status", 0}, {"period", "deposit"}, {"total_amount", 10000}, {"bounus", 1000}, {"type", 9}}));
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("DepositBreakdown")).size(), 1);
    EXPECT_EQ(page->breakdown().totalValue, "100.00");
    EXPECT_EQ(page->breakdown().notes.size(), 1);
    EXPECT_TRUE(page->breakdown().hint && page->breakdown().hint->contains("110.00"));
    EXPECT_EQ(page->header().subtitle, std::nullopt);
    EXPECT_EQ(page->tileIcon(), ShopIcons::accountBalanceWallet);
    EXPECT_EQ(page->summaryRows().size(), 1) << "no order type for a top-up, no payment yet";
    close();

    // The rows are worked back from the amount paid. 8500 plus the 1000 taken from the balance
    // gives the total of 95.00, and adding the coupon's 500 gives the first row's 100.00. The
    // balance deduction counts as payment, so it is not one of the two rows.
    open(addOrder({{"status", 3},
                   {"period", "month_price"},
                   {"total_amount", 8500},
                   {"balance_amount", 1000},
                   {"coupon_code", "SPRING"},
                   {"coupon_name", "Spring sale"},
                   {"adjustments", FakeJson::parse(R"([{"type": "coupon", "amount": -500, "label": "Spring sale"},
                                                       {"type": "balance_deduct", "amount": -1000}])")}}));
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("OrderDetailBreakdown")).size(), 1);
    // An assertion and not an expectation, because the lines below index into the rows.
    ASSERT_EQ(page->breakdown().rows.size(), 2);
    EXPECT_EQ(page->breakdown().rows.at(0).value, "100.00");
    EXPECT_EQ(page->breakdown().rows.at(1).value, "-5.00");
    EXPECT_EQ(page->breakdown().totalValue, "95.00");
    ASSERT_TRUE(page->couponChip());
    EXPECT_TRUE(page->summaryRows().contains(text("order.detail.coupon") + " = Spring sale · SPRING"));
}

TEST_F(OrderDetailScreenTest, EmptyTradeNumberAndFailedLoads) {
    open(QString());
    EXPECT_TRUE(page->emptyState());
    EXPECT_EQ(detailRequests(), 0) << "nothing is asked without a trade number";
    close();

    // No such order at first: the empty state stays and the failure toasts.
    open(QStringLiteral("missing"));
    EXPECT_TRUE(page->emptyState());
    EXPECT_EQ(stack.toasts.shown.size(), 1);
    EXPECT_TRUE(stack.toasts.shown.value(0).startsWith("error: "));
    close();

    const QString tradeNo = addOrder(planOrder(3));
    open(tradeNo);
    ASSERT_TRUE(page->content());
    // The last argument limits the scripted failure to one request. It is set after the first load
    // has succeeded, so the reload below is the one that meets it.
    stack.envelope.service.setAnswer(QString::fromLatin1(FakeOrders::kDetailPath),
                                     FakeAnswer::error(503, QStringLiteral("APP_BUSY"), QStringLiteral("Resting")), 1);
    // Drops the toast left by the missing order above, so the list can be compared as a whole.
    stack.toasts.shown.clear();
    stack.drive(page->load());
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: Resting"});
    EXPECT_TRUE(page->content()) << "the last detail stays";
    EXPECT_EQ(page->header().title, "Pro 100 GB");
}

TEST_F(OrderDetailScreenTest, GoToPayOpensOneCheckoutAndReloads) {
    // As a local it is destroyed when the test body returns, before TearDown deletes the page. A
    // test that fails early therefore still releases the waiting push.
    HeldNavigator navigator;
    const QString tradeNo = addOrder(planOrder(0));
    open(tradeNo);
    ASSERT_TRUE(page->goPayButton());
    // Counted after the first load, so that a higher number later proves a reload.
    const int before = detailRequests();
    clickInView(page->goPayButton());
    // The second click follows without a pause and without scrolling, so it arrives while the
    // first push is still open. The page's guard stays busy until the checkout page returns and
    // swallows it.
    click(page->goPayButton());
    settle(100ms);
    EXPECT_EQ(navigator.pushed, QStringList{"/orders/checkout/" + tradeNo}) << "two quick taps open one checkout";
    EXPECT_TRUE(page->guard().isBusy());

    // Paid meanwhile: back from the checkout page the detail drops its actions.
    stack.orderHistory()[0]["status"] = 3;
    navigator.release();
    // Both conditions are needed: the page is not loading before the reload begins either, so that
    // flag alone could end the wait too early.
    ASSERT_TRUE(stack.waitFor([&] { return detailRequests() > before && !page->isLoading(); }));
    settle(100ms);
    EXPECT_FALSE(page->guard().isBusy());
    EXPECT_FALSE(page->goPayButton());
    EXPECT_EQ(page->statusPill()->text(), text("orders.status.completed"));
}

TEST_F(OrderDetailScreenTest, CopyAndCancel) {
    const QString tradeNo = addOrder(planOrder(0));
    open(tradeNo);
    ASSERT_TRUE(page->copyButton());
    clickInView(page->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tradeNo);
    EXPECT_EQ(stack.toasts.shown, QStringList{"success: " + text("order.detail.copied")});

    // The service keeps the order: the dialog stays open with the generic error, no success.
    stack.serviceOrders().cancelRefuses = true;
    stack.toasts.shown.clear();
    clickInView(page->cancelButton());
    settle(400ms);
    ASSERT_TRUE(dialog());
    click(dialog()->confirmButton());
    ASSERT_TRUE(stack.waitFor([&] { return !stack.toasts.shown.isEmpty(); }));
    // If the dialog were going to close after the refusal, this pause would give it time to do so,
    // which makes the check below meaningful.
    settle(400ms);
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: " + text("error.generic")});
    EXPECT_TRUE(dialog()) << "the dialog stays open";
    EXPECT_TRUE(page->goPayButton());

    // Cancelled: the success toast, the open order list is told, the detail reloads.
    stack.serviceOrders().cancelRefuses = false;
    // Entering the scope registers the order list's controller, as an open orders page would, so
    // the cancel has a list to update. The reference taken from the registry is good only until
    // the scope is left.
    RouteScope scope;
    addOrderListRouteDependencies(scope);
    scope.enter();
    auto& orders = ServiceRegistry::instance().get<OrderListController>();
    // Loads the list while the order is still pending. The test does not refresh it again, so the
    // cancelled status seen later must have come from the detail page.
    stack.drive(orders.refresh());
    stack.toasts.shown.clear();
    click(dialog()->confirmButton());
    // The button's absence shows that the new status has arrived; the loading flag shows that the
    // reload is over.
    ASSERT_TRUE(stack.waitFor([&] { return !page->goPayButton() && !page->isLoading(); }));
    settle(400ms);
    EXPECT_EQ(stack.toasts.shown, QStringList{"success: " + text("order.detail.canceled")});
    EXPECT_FALSE(dialog());
    EXPECT_EQ(orders.items().first().status, Order::kCanceled);
    EXPECT_EQ(page->statusPill()->text(), text("orders.status.canceled"));
    scope.leave();
}

// The top-up sheet as the profile opens it, over the same window.
class TopUpTest : public OrderDetailScreenTest {
protected:
    void TearDown() override {
        // The registry is global, so the connection a test has put there must be taken out again.
        // This runs after tests that registered none as well.
        ServiceRegistry::instance().remove<VpnConnectionInterface>();
        OrderDetailScreenTest::TearDown();
    }
    // To be called before openSheet(), because the sheet loads its tiers when it opens.
    void setTiers(FakeJson tiers) { stack.envelope.service.shop().depositTiers = std::move(tiers); }
    TopUpScreen* openSheet() {
        // The task behind the sheet runs until the sheet closes, so the probe is kept in a member
        // and the method returns while it is still running. Opening another sheet replaces the
        // probe, so the previous sheet should be closed by then.
        m_sheet = std::make_unique<TaskProbe<void>>(openTopUp());
        EXPECT_TRUE(stack.waitFor([&] { return sheet() && !sheet()->isTiersLoading(); }));
        settle(400ms);
        return sheet();
    }
    // Searched for anew on each call and not cached, so a closed sheet gives null and no stale
    // pointer is used.
    TopUpScreen* sheet() { return overlay() ? overlay()->findChild<TopUpScreen*>() : nullptr; }
    // Replaces the field's text as the user does: select all, then type or erase.
    void type(const QString& value) {
        auto* editor = qobject_cast<QLineEdit*>(sheet()->field()->editor());
        ASSERT_TRUE(editor);
        editor->setFocus();
        editor->selectAll();
        if (value.isEmpty()) {
            // An empty value cannot be typed, so the selection is erased with a real key press.
            // That reaches the editor as a user's edit does.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QApplication::sendEvent(editor, &press);
        } else {
            typeText(editor, value);
        }
        settle(50ms);
        // Confirms that the sheet took the text unchanged. A failed assertion leaves just this
        // helper; the calling test goes on.
        ASSERT_EQ(sheet()->amountField(), value);
    }
    // Amounts are in hundredths, so the chip for 500 is chip(50000). The result is null for an
    // amount that is not offered, and callers use it unchecked.
    TopUpAmountChip* chip(qint64 amount) {
        for (TopUpAmountChip* candidate : sheet()->chips())
            if (candidate->amount() == amount) return candidate;
        return nullptr;
    }
    void submit() {
        click(sheet()->submitButton());
        settle(100ms);
    }
    // Counts the requests that create an order. Zero proves that a submit stopped before making
    // one.
    int saves() const { return stack.requestsTo(FakeShop::kOrderSavePath); }

    std::unique_ptr<TaskProbe<void>> m_sheet;
};

TEST_F(TopUpTest, LinearTiersGiveTheHintAndBadges) {
    // A linear tier gives its percentage on whatever is paid: 1000 of 10000 is 10%, and 7500 of
    // 50000 is 15%. So 150 earns 15.00 and totals 165.00, while 500 reaches the second tier, earns
    // 75.00 and totals 575.00.
    setTiers(FakeJson::parse(R"([{"amount": 10000, "bounus": 1000, "linear": true},
                                 {"amount": 50000, "bounus": 7500, "linear": true}])"));
    openSheet();
    EXPECT_FALSE(sheet()->ring()->isVisible());
    ASSERT_TRUE(sheet()->tierRow());
    EXPECT_EQ(sheet()->tierRow()->text(), "¥100.00: +10% · ¥500.00: +15%");
    type("150");
    EXPECT_EQ(sheet()->bonusHint(), appText(QStringLiteral("profile.topup.bonus.hint"),
                                            {{QStringLiteral("pct"), "10"}, {QStringLiteral("total"), "¥165.00"}}));
    type("500");
    EXPECT_EQ(sheet()->bonusHint(), appText(QStringLiteral("profile.topup.bonus.hint"),
                                            {{QStringLiteral("pct"), "15"}, {QStringLiteral("total"), "¥575.00"}}));
    EXPECT_EQ(chip(50000)->badgePercent(), 15);
    // The chips for 20 and 50 lie below the lowest tier of 100, so they have no badge.
    EXPECT_EQ(chip(2000)->badgePercent(), std::nullopt);
    EXPECT_EQ(chip(5000)->badgePercent(), std::nullopt);
    EXPECT_EQ(chip(10000)->badgePercent(), 10);
    type("4");
    EXPECT_EQ(sheet()->bonusHint(), std::nullopt);
    EXPECT_FALSE(sheet()->bonusHintView()->isVisible());

    // The quick amounts: a tap writes the whole number and selects the chip; an edit deselects it.
    click(chip(10000));
    settle(50ms);
    EXPECT_EQ(sheet()->amountField(), "100");
    EXPECT_TRUE(chip(10000)->isSelected());
    type("101");
    EXPECT_FALSE(chip(10000)->isSelected());
    EXPECT_EQ(sheet()->grid()->columns(), TopUpAmountGrid::columnsFor(sheet()->grid()->width()));
    EXPECT_GE(sheet()->grid()->columns(), 3);
    EXPECT_LE(sheet()->grid()->columns(), 4);
}

TEST_F(TopUpTest, FixedAndUnevenTiers) {
    // A tier that is not linear pays its bonus as a flat sum: 150 still earns 10.00 and totals
    // 160.00. The percentage is worked back from that, 10 of 150 being 6.67, and shown as 7.
    setTiers(FakeJson::parse(R"([{"amount": 10000, "bounus": 1000, "linear": false}])"));
    openSheet();
    type("150");
    EXPECT_EQ(sheet()->bonusHint(), appText(QStringLiteral("profile.topup.bonus.hint"),
                                            {{QStringLiteral("pct"), "7"}, {QStringLiteral("total"), "¥160.00"}}));
    closeModals();

    // 900 on 50000 is 1.8%. The total has to come from the exact bonus, 509.00; worked out from a
    // percentage rounded to 2 it would be 510.00.
    setTiers(FakeJson::parse(R"([{"amount": 50000, "bounus": 900}])"));
    openSheet();
    type("500");
    EXPECT_TRUE(sheet()->bonusHint()->contains("¥509.00")) << sheet()->bonusHint()->toStdString();
    closeModals();

    // A failed ladder hides only the ladder and the badges.
    stack.envelope.service.setAnswer(QString::fromLatin1(FakeShop::kDepositTiersPath),
                                     FakeAnswer::error(503, QStringLiteral("APP_BUSY"), QStringLiteral("no")), 1);
    stack.toasts.shown.clear();
    openSheet();
    EXPECT_FALSE(sheet()->tierRow());
    EXPECT_EQ(chip(50000)->badgePercent(), std::nullopt);
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
    EXPECT_TRUE(sheet()->submitButton()->isTapEnabled());
}

TEST_F(TopUpTest, SubmitChecksTheAmountFirst) {
    auto connection = std::make_shared<FakeVpnConnection>();
    // With the VPN connected and the subscription a minute past its end, an accepted top-up is
    // expected to disconnect once. The fake counts the calls, so the test can also show that a
    // refused amount causes none.
    connection->current = VpnStatus::connected;
    ServiceRegistry::instance().put<VpnConnectionInterface>(connection);
    UserSubscription ended;
    ended.planId = 3;
    ended.expiredAt = now() - 60;
    ended.transferEnable = 100 * FakeAccounts::kGiB;
    stack.account.user->publishSubscription(ended);
    // No open order: the newest is completed.
    addOrder(planOrder(3));
    HeldNavigator navigator;
    openSheet();

    struct Case {
        const char* typed;
        QString error;
    };
    // The minimum is 500 hundredths, so 4 is too small and 5 passes. Zero and an empty field are
    // reported as invalid, not as too small.
    const Case refused[] = {
        {"4",
         appText(QStringLiteral("profile.topup.tooSmall"), {{QStringLiteral("min"), formatMoneyWithCurrency(500)}})},
        {"100000", text("profile.topup.tooLarge")},
        {"", text("profile.topup.invalid")},
        {"0", text("profile.topup.invalid")},
    };
    for (const Case& c : refused) {
        type(QString::fromLatin1(c.typed));
        submit();
        EXPECT_EQ(sheet()->errorText(), c.error) << c.typed;
        EXPECT_EQ(sheet()->field()->errorText(), c.error) << c.typed;
        EXPECT_EQ(sheet()->amountField(), QString::fromLatin1(c.typed)) << "the text is kept";
    }
    EXPECT_EQ(connection->disconnects, 0) << "a refused amount never drops the tunnel";
    EXPECT_EQ(saves(), 0);
    type("5");
    EXPECT_EQ(sheet()->errorText(), std::nullopt) << "an edit clears the error";

    // Two quick taps: one order, made as a top-up, and the checkout opens with the sheet closed.
    type("120");
    // No pause between the clicks: the second one lands while the first submit is running and must
    // not create another order.
    click(sheet()->submitButton());
    click(sheet()->submitButton());
    ASSERT_TRUE(stack.waitFor([&] { return !navigator.pushed.isEmpty(); }));
    settle(400ms);
    EXPECT_EQ(connection->disconnects, 1);
    EXPECT_EQ(saves(), 1);
    const FakeRequest saved = stack.envelope.requestsTo(FakeShop::kOrderSavePath).first();
    // The whole request is compared, so an extra field would fail as well. The typed 120 goes out
    // as 12000, with plan 0 and the deposit period marking it as a top-up.
    EXPECT_EQ(saved.opened, FakeJson::parse(R"({"plan_id": 0, "period": "deposit", "deposit_amount": 12000})"));
    EXPECT_EQ(navigator.pushed.size(), 1);
    EXPECT_TRUE(navigator.pushed.first().startsWith("/orders/checkout/"));
    EXPECT_FALSE(sheet());
    // The task that opened the sheet ends with it, so a caller waiting on the top-up gets control
    // back.
    EXPECT_TRUE(m_sheet->isDone());
}

TEST_F(TopUpTest, AnOpenOrderOpensItsDetailAndAClosedSheetDropsTheAnswer) {
    HeldNavigator navigator;
    // The local hides the fixture's open() method for the rest of this test. The order is pending,
    // so the check made on submit finds it.
    const QString open = addOrder(planOrder(0));
    openSheet();
    type("50");
    stack.toasts.shown.clear();
    submit();
    ASSERT_TRUE(stack.waitFor([&] { return !navigator.pushed.isEmpty(); }));
    settle(400ms);
    EXPECT_EQ(navigator.pushed, QStringList{"/orders/detail/" + open});
    EXPECT_EQ(stack.toasts.shown, QStringList{"success: " + text("plans.checkout.pendingExists")});
    EXPECT_EQ(saves(), 0) << "no deposit order is made";
    EXPECT_FALSE(sheet());

    // The sheet closes while the check runs: nothing more happens.
    navigator.pushed.clear();
    stack.toasts.shown.clear();
    openSheet();
    type("50");
    // The answer says that there are no orders, which would let an open sheet go on to create one.
    // It is held back for 1500 ms so that the sheet can be closed first.
    const std::string body = R"({"data": [], "total": 0})";
    FakeAnswer held = FakeAnswer::raw(200, QByteArray(body.data(), qsizetype(body.size())), "application/json");
    held.delay = 1500ms;
    stack.envelope.service.setAnswer(QString::fromLatin1(FakeOrders::kFetchPath), held, 1);
    submit();
    EXPECT_TRUE(sheet()->isSubmitting());
    EXPECT_TRUE(sheet()->submitButton()->isLoading());
    closeModals();
    // One of the two fetches belongs to the first submit above, since the log covers the whole
    // test; the second is the one held back.
    ASSERT_TRUE(stack.waitFor([&] { return stack.requestsTo(FakeOrders::kFetchPath) >= 2; }));
    // The condition is never met, so this is a plain wait of two seconds, longer than the delay of
    // 1500 ms. The late answer has then arrived and the checks below really cover it.
    stack.waitFor([] { return false; }, 2000ms);
    settle(400ms);
    EXPECT_TRUE(navigator.pushed.isEmpty());
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
}

TEST_F(TopUpTest, AFailedOrderKeepsTheSheetAndTheAmount) {
    // A completed order in front lets the submit get past the check for an open one and reach the
    // save request, which is the one set to fail.
    addOrder(planOrder(3));
    openSheet();
    type("88");
    stack.envelope.service.setAnswer(QString::fromLatin1(FakeShop::kOrderSavePath),
                                     FakeAnswer::error(500, QStringLiteral("APP_DOWN"), QStringLiteral("Shop closed")),
                                     1);
    stack.toasts.shown.clear();
    submit();
    ASSERT_TRUE(stack.waitFor([&] { return !stack.toasts.shown.isEmpty(); }));
    settle(200ms);
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: Shop closed"});
    ASSERT_TRUE(sheet());
    // The busy state has to end after a failure, or the user could not try again with the amount
    // that was kept.
    EXPECT_FALSE(sheet()->isSubmitting());
    EXPECT_EQ(sheet()->amountField(), "88");
}

TEST_F(TopUpTest, ThePayButtonStaysInViewOnceAnAmountWithABonusIsChosen) {
    setTiers(FakeJson::parse(R"([{"amount": 10000, "bounus": 1000}, {"amount": 50000, "bounus": 7500}])"));
    for (const QSize size : {QSize(768, 720), QSize(576, 448)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        // Resized before the sheet opens, so the sheet is laid out for this size from the start.
        screen.window->resize(size);
        settle(100ms);
        openSheet();
        // 500 lies on a tier, so choosing it brings up the bonus line. The extra row makes the
        // sheet taller and is what could push the button out of view.
        click(chip(50000));
        settle(300ms);
        ASSERT_TRUE(sheet()->bonusHintView()->isVisible()) << "the bonus line adds a row";
        QWidget* window = screen.window.get();
        EXPECT_TRUE(isWhollyInView(sheet()->submitButton(), window))
            << "the pay button at " << boxOf(sheet()->submitButton(), window);
        // A QScrollArea holds its widget inside a viewport, so it is the sheet's grandparent and
        // not its parent. When the sheet is not in one, the cast gives null and the scrolling is
        // skipped.
        auto* scroll =
            sheet()->parentWidget() ? qobject_cast<QScrollArea*>(sheet()->parentWidget()->parentWidget()) : nullptr;
        if (scroll) scroll->ensureWidgetVisible(sheet()->field(), 0, 0);
        settle(50ms);
        EXPECT_TRUE(isWhollyInView(sheet()->field(), window))
            << "the amount field at " << boxOf(sheet()->field(), window);
        // Checked again because the scrolling above may have moved the button: the field and the
        // button have to fit in the window together.
        EXPECT_TRUE(isWhollyInView(sheet()->submitButton(), window)) << "the pay button while the field is in view";
        closeModals();
    }
}

// The detail for each status, a top-up and adjustments; the top-up sheet.
class OrderDetailScreenshotTest : public TopUpTest, public ScreenVariantTest {};

TEST_P(OrderDetailScreenshotTest, DetailsAndTopUp) {
    // Applied before any page is built, so the pages are made under the variant they are pictured
    // in.
    applyScreenVariant(screen.window.get(), variant());
    const QString prefix = QStringLiteral("order-detail-") + variant().tag() + u'-';
    const char* names[] = {"pending", "provisioning", "canceled", "completed", "dissolved"};
    // The status doubles as the index into the names, so the two must keep the same order and
    // length.
    for (qint64 status = 0; status <= 4; ++status) {
        FakeJson order = planOrder(status);
        order["expires_at"] = now() + 3700;
        // Pending and cancelled orders are left without a payment time, as neither has been paid.
        if (status == 1 || status == 3 || status == 4) order["paid_at"] = now() - 450;
        if (status == 0) order["payment_name"] = nullptr;
        open(addOrder(order));
        saveScreenshot(screen.window.get(), prefix + names[status]);
        close();
    }
    open(addOrder({{"status", 0},
                   {"period", "deposit"},
                   {"total_amount", 10000},
                   {"bounus", 1000},
                   {"type", 9},
                   {"expires_at", now() + 1500}}));
    saveScreenshot(screen.window.get(), prefix + "deposit");
    close();
    FakeJson adjusted = planOrder(3);
    adjusted["total_amount"] = 8500;
    adjusted["balance_amount"] = 1000;
    adjusted["coupon_code"] = "SPRING";
    adjusted["coupon_name"] = "Spring sale";
    adjusted["paid_at"] = now() - 450;
    // Same sums as in the breakdown test, with a discount of zero added between the coupon and the
    // balance deduction.
    adjusted["adjustments"] = FakeJson::parse(R"([{"type": "coupon", "amount": -500, "label": "Spring sale"},
                                                 {"type": "personal_discount", "amount": 0, "label": "", "meta": {"rate": 0}},
                                                 {"type": "balance_deduct", "amount": -1000}])");
    open(addOrder(adjusted));
    // The timeline is lower on the page than the picture would otherwise reach, so its last row is
    // scrolled into view.
    if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(page->timelineRows().last());
    settle(100ms);
    saveScreenshot(screen.window.get(), prefix + "adjusted");
    close();

    setTiers(FakeJson::parse(R"([{"amount": 10000, "bounus": 1000}, {"amount": 50000, "bounus": 7500},
                                 {"amount": 100000, "bounus": 20000, "linear": false}])"));
    openSheet();
    type("150");
    settle(300ms);
    saveScreenshot(screen.window.get(), prefix + "topup-hint");
    type("4");
    // Typing 4 does not bring up the error by itself; the amount is checked on submit, so the
    // picture needs this step.
    submit();
    settle(300ms);
    saveScreenshot(screen.window.get(), prefix + "topup-error");
}

// A TEST_P body does not run on its own; this line supplies the variants it runs over.
INSTANTIATE_SCREEN_VARIANTS(OrderDetailScreenshotTest);

#include "order_detail_screen_test.moc"
#include "support/app_text.h"
