// The renew, reset-pack, help and traffic-depleted sheets against the fake
// service: what each shows for its plan or subscription, where its actions
// lead, and the new-period request.
#include "fake_vpn_connection.h"
#include "plan_checkout_fixture.h"

#include "account/user_repository.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/expandable_help_item.h"
#include "shop/plan_catalog_interface.h"
#include "shop/renew_current_plan.h"
#include "shop/subscription_facts.h"
#include "shop/ui/period_option_tile.h"
#include "shop/ui/plan_buy_button.h"
#include "shop/ui/plan_sheets.h"
#include "shop/ui/plans_help_sheet.h"
#include "shop/ui/promo_code_field.h"
#include "shop/ui/renew_sheet.h"
#include "shop/ui/reset_pack_sheet.h"
#include "shop/ui/traffic_depleted_sheet.h"

#include "support/reachable_controls.h"

#include <QScrollArea>

namespace {

// Runs the plan sheets against the fake service and checks both what they show and what they send.
// Two plain tests cover the new-period rule and the renew summary; the others use a fixture that
// registers the catalogue and the sheets' presenter, so a tap in one sheet can open the next. A
// test usually changes the fake shop or account, reloads so the client sees it, opens a sheet and
// taps. It then checks toasts, request counts and the panel on top. Request counts are compared
// with an earlier count or follow a clear, where previous steps may have sent the same request.
constexpr char kNewPeriodPath[] = "/api/v1/app/user/newPeriod";
constexpr qint64 kDay = 86'400;

TEST(NewPeriodRuleTest, MoreThanThePeriodsDaysPlusOneMustBeLeft) {
    const qint64 now = 1'750'000'000;
    struct Case {
        qint64 allow;
        std::optional<qint64> resetPeriod;
        std::optional<qint64> wholeDaysLeft;
        bool allowed;
    };
    // Columns are the allow flag, the reset period, the whole days left and the expected answer.
    // Period 1 counts as 30 days, 12 as 365 and 7 as 7, and the whole days left must exceed that
    // by more than one: for period 1, 31 is refused and 32 passes. A missing reset period, a
    // missing expiry, a cleared flag or a past expiry refuses however the rest stands.
    const Case cases[] = {
        {1, 1, 31, false},  {1, 1, 32, true},  {1, 12, 366, false},           {1, 12, 367, true},
        {1, 7, 8, false},   {1, 7, 9, true},   {1, std::nullopt, 400, false}, {1, 1, std::nullopt, false},
        {0, 1, 400, false}, {1, 1, -3, false},
    };
    for (const Case& c : cases) {
        UserSubscription subscription;
        subscription.allowNewPeriod = c.allow;
        subscription.resetPeriod = c.resetPeriod;
        // Part of a day more than the whole days.
        if (c.wholeDaysLeft) subscription.expiredAt = now + *c.wholeDaysLeft * kDay + 3600;
        EXPECT_EQ(canStartNewPeriod(subscription, now), c.allowed)
            << c.allow << " " << c.resetPeriod.value_or(-1) << " " << c.wholeDaysLeft.value_or(-1);
    }
}

TEST(RenewSummaryTest, TrafficInWholeTerabytesAndDevicesOrThePlansName) {
    Plan plan;
    plan.name = QStringLiteral("Ultra");
    plan.transferEnable = 2048;
    plan.deviceLimit = 5;
    EXPECT_EQ(renewSheetSummary(plan),
              "2 TB/" + tr("plans.renew.perMonth") + " · " + tr("plans.renew.devices", "n", "5"));
    // 1536 is one and a half times 1024, not a whole number of terabytes, so it stays in
    // gigabytes. Without a device limit, the separator goes as well as the device part.
    plan.transferEnable = 1536;
    plan.deviceLimit.reset();
    EXPECT_EQ(renewSheetSummary(plan), "1536 GB/" + tr("plans.renew.perMonth"));
    // No traffic figure and, from the step above, no device limit: nothing is left to sum up, so
    // the plan's name stands in.
    plan.transferEnable = 0;
    EXPECT_EQ(renewSheetSummary(plan), "Ultra");
    EXPECT_EQ(trafficNumberText(1024), "1");
    EXPECT_EQ(trafficNumberText(100), "100");
}

// The sheets' world: the checkout's, with the catalogue under the connect
// action's interface and the sheets' presenter registered.
class PlanSheetsTest : public PlanCheckoutTest {
protected:
    void SetUp() override {
        PlanCheckoutTest::SetUp();
        PlanCatalogController& plans = catalogue();
        ServiceRegistry& registry = ServiceRegistry::instance();
        // The deleter does nothing because the fixture owns the catalogue and the registry merely
        // borrows it. The pointer therefore does not keep the catalogue alive, and TearDown has to
        // remove the entry before the base fixture goes.
        registry.put<PlanCatalogInterface>(std::shared_ptr<PlanCatalogInterface>(&plans, [](PlanCatalogInterface*) {}));
        registry.put<PlanSheetsInterface>(std::make_shared<PlanSheetsPresenter>());
    }
    void TearDown() override {
        // Sheets close while the presenter and catalogue are still registered, then the waiting
        // task is dropped, then the entries go. The base teardown comes last because the catalogue
        // entry points into it.
        closeModals();
        m_sheet.reset();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<PlanSheetsInterface>();
        registry.remove<PlanCatalogInterface>();
        PlanCheckoutTest::TearDown();
    }

    template <typename T>
    T* shown() {
        return topPanelOf<T>(overlay());
    }
    void show(QCoro::Task<> opening) {
        m_sheet = std::make_unique<TaskProbe<void>>(std::move(opening));
        settle(400ms);
    }
    TrafficDepletedSheet* showDepleted(const UserSubscription& subscription) {
        // The opening has had 400 ms to settle when the panel is looked up. Callers get null if
        // another panel, or none, is on top.
        show(showSheet(subscription));
        return shown<TrafficDepletedSheet>();
    }
    // The subscription is copied into the coroutine, since callers pass temporaries that are gone
    // before the sheet closes.
    static QCoro::Task<> showSheet(UserSubscription subscription) {
        QCoro::Task<std::optional<QVariant>> sheet = showAppSheet<QVariant>(
            new TrafficDepletedSheet(subscription, nullptr), tr("home.sub.depleted.sheet.title"));
        co_await sheet;
    }
    // The reset pack's buy button stays in view under the sheet's body: once
    // the sheet's layout has settled the whole button shows, outside any
    // scrolling area, so every tap lands on it (a tap the busy button lets
    // through must reach the sheet, not the barrier around it). False when
    // it does not show whole without scrolling.
    bool settledInView(QWidget* button) {
        const auto inView = [&] {
            // Compares the part of the button that can be seen with its full rectangle, both in
            // window coordinates, so a button cut off at one edge does not pass.
            return reachable::visibleArea(button, window.get()).contains(reachable::inWindow(button, window.get()));
        };
        // Checks before each wait, so a button already in view costs no time. It gives up after 60
        // waits of 16 ms, just under a second, and the return line then decides.
        for (int frame = 0; frame < 60 && !inView(); ++frame) settle(16ms);
        return inView() && !reachable::scrollAreaOf(button);
    }
    QStringList rowsOf(TrafficDepletedSheet* sheet) {
        QStringList out;
        // A disabled row carries its reason in the text, so one list comparison checks the order,
        // the titles, which rows are off and why.
        for (const SheetOptionTile* row : sheet->rows())
            out << row->title() + (row->isOptionEnabled() ? "" : " (off: " + row->shownDescription() + ")");
        return out;
    }

private:
    std::unique_ptr<TaskProbe<void>> m_sheet;
};

// Builds a subscription with a fixed reset period of 1, so the new-period row needs at least 32
// whole days left. The renewal flag of the subscription and that of its plan are separate
// arguments because the renew row depends on both.
UserSubscription subscriptionOf(qint64 planId, qint64 renewEvent, qint64 planRenew, std::optional<qint64> resetPrice,
                                qint64 allowNewPeriod, qint64 daysLeft, qint64 now) {
    UserSubscription subscription;
    subscription.planId = planId;
    // The spare minute keeps the whole-day count steady while the test runs: 32 days and 60
    // seconds still count as 32 a few seconds later.
    subscription.expiredAt = now + daysLeft * kDay + 60;
    subscription.renewOrderEventId = renewEvent;
    subscription.allowNewPeriod = allowNewPeriod;
    subscription.resetPeriod = 1;
    UserPlan plan;
    plan.name = QStringLiteral("Pro 100 GB");
    plan.renew = planRenew;
    plan.resetPrice = resetPrice;
    subscription.plan = plan;
    return subscription;
}

TEST_F(PlanSheetsTest, TheTrafficSheetOffersTheWaysOutTheSubscriptionHas) {
    const qint64 now = stack.envelope.time->epochSeconds();
    const QString renew = tr("home.sub.depleted.renew.title");
    const QString reset = tr("home.sub.depleted.resetPack.title");
    const QString period = tr("home.sub.depleted.newPeriod.title");
    const QString off = " (off: " + tr("home.sub.depleted.newPeriod.notEnoughTime") + ")";
    struct Case {
        UserSubscription subscription;
        QStringList rows;
    };
    // The renew row needs both flags: either one alone leaves it out. A reset price of 0 gives no
    // reset row, just like a missing one. The new-period row appears whenever it is allowed, but
    // is off at 31 days and on at 32. Even when off, it keeps the buy-new row away, which shows in
    // the case with nothing else to offer.
    const Case cases[] = {
        {subscriptionOf(3, 0, 1, std::nullopt, 0, 40, now), {tr("home.sub.depleted.buyNew.title")}},
        {subscriptionOf(3, 0, 1, 0, 1, 31, now), {period + off}},
        {subscriptionOf(3, 0, 1, 0, 1, 32, now), {period}},
        {subscriptionOf(3, 1, 0, 1500, 0, 40, now), {reset}},
        {subscriptionOf(3, 1, 1, 1500, 1, 40, now), {renew, reset, period}},
    };
    for (const Case& c : cases) {
        TrafficDepletedSheet* sheet = showDepleted(c.subscription);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(rowsOf(sheet), c.rows);
        closeModals();
    }

    // The disabled row takes no tap.
    TrafficDepletedSheet* sheet = showDepleted(subscriptionOf(3, 0, 1, 0, 1, 31, now));
    click(sheet->rows().first());
    // Waits as long as an opening sheet would need, so a dialog wrongly opened by the tap would be
    // seen by the checks below.
    settle(400ms);
    EXPECT_EQ(shown<TrafficDepletedSheet>(), sheet);
    EXPECT_FALSE(shown<ConfirmDialog>());
    closeModals();

    // Buying new closes the sheet (the shell is not up, so no tab changes).
    sheet = showDepleted(subscriptionOf(3, 0, 1, std::nullopt, 0, 40, now));
    click(sheet->rows().first());
    settle(400ms);
    EXPECT_FALSE(shown<TrafficDepletedSheet>());
}

TEST_F(PlanSheetsTest, TheRenewRowOpensTheRenewSheetOfThePlanAndAMissingPlanSaysSo) {
    loadUser();
    const qint64 now = stack.envelope.time->epochSeconds();
    TrafficDepletedSheet* sheet = showDepleted(subscriptionOf(3, 1, 1, 1500, 0, 40, now));
    // With both renewal flags set, the renew row comes first, ahead of the reset pack.
    click(sheet->rows().first());
    ASSERT_TRUE(stack.waitFor([&] { return shown<RenewSheet>() != nullptr; }));
    settle(400ms);
    EXPECT_FALSE(shown<TrafficDepletedSheet>());
    RenewSheet* renew = shown<RenewSheet>();
    EXPECT_EQ(renew->selectedPeriod(), PeriodKey::year);
    EXPECT_TRUE(renew->usesGrid()) << "three periods";
    EXPECT_EQ(renew->tiles().size(), 3);
    EXPECT_EQ(renew->summaryText(),
              "100 GB/" + tr("plans.renew.perMonth") + " · " + tr("plans.renew.devices", "n", "5"));
    // Amounts are in hundredths of the currency unit, so 16800 is ¥168.00, the price of the year
    // selected on opening.
    EXPECT_EQ(renew->buyButton()->price(), 16800);
    closeModals();

    const int reloads = stack.requestsTo(kPlanFetchPath);
    // Plan 99 is not in the catalogue. The lookup reloads the plans once, in case the list is out
    // of date, and then reports the plan as unavailable instead of opening a sheet.
    sheet = showDepleted(subscriptionOf(99, 1, 1, 1500, 0, 40, now));
    click(sheet->rows().first());
    ASSERT_TRUE(stack.waitFor([&] { return lastToast() == "info: " + tr("plans.renew.unavailable"); }));
    EXPECT_EQ(stack.requestsTo(kPlanFetchPath), reloads + 1) << "one reload";
    settle(400ms);
    EXPECT_FALSE(shown<RenewSheet>());
}

TEST_F(PlanSheetsTest, TheRenewSheetStartsFromThePreferredPeriodAndHandsOverToTheCheckout) {
    loadUser();
    struct Case {
        qint64 plan;
        PeriodKey selected;
        bool grid;
    };
    // Each row gives the plan, the period selected on opening and whether the grid layout is used.
    // Plan 12 starts on the quarter, where the other two start on the year.
    const Case cases[] = {{11, PeriodKey::year, false}, {12, PeriodKey::quarter, false}, {1, PeriodKey::year, true}};
    for (const Case& c : cases) {
        show(openRenewSheet(planOf(c.plan)));
        RenewSheet* renew = shown<RenewSheet>();
        ASSERT_TRUE(renew) << c.plan;
        EXPECT_EQ(renew->selectedPeriod(), c.selected) << c.plan;
        EXPECT_EQ(renew->usesGrid(), c.grid) << c.plan;
        closeModals();
    }

    // Renewing the own plan: the checkout opens and the renew sheet goes.
    show(openRenewSheet(planOf(3)));
    RenewSheet* renew = shown<RenewSheet>();
    // Plan 3 opens on the year, so picking the month proves that the checkout receives the chosen
    // period and not the default.
    renew->select(PeriodKey::month);
    click(renew->buyButton());
    ASSERT_TRUE(stack.waitFor([&] { return sheet() != nullptr; }));
    settle(400ms);
    EXPECT_FALSE(shown<RenewSheet>());
    EXPECT_EQ(sheet()->period(), PeriodKey::month);
    closeModals();

    // A check that stops the checkout leaves the renew sheet open and usable.
    FakeJson plans = stack.envelope.service.shop().plans();
    for (FakeJson& plan : plans)
        if (plan["id"] == 3) plan["renew"] = 0;
    // The changed list goes back to the fake shop first and the reload then brings it to the
    // client. Without the reload, planOf(3) would still give the renewable plan.
    stack.envelope.service.shop().setPlans(plans);
    stack.drive(catalogue().reload());
    show(openRenewSheet(planOf(3)));
    renew = shown<RenewSheet>();
    click(renew->buyButton());
    settle(400ms);
    EXPECT_EQ(lastToast(), "warning: " + tr("plans.renew.notRenewable"));
    EXPECT_EQ(shown<RenewSheet>(), renew);
    // The busy state has to be cleared after a refusal too, or the buy button would stay blocked
    // on a sheet that is still open.
    EXPECT_FALSE(renew->isBusy());
}

TEST_F(PlanSheetsTest, TheResetPackWarnsNearTheEndPricesWithTheServiceAndBuysAResetOrder) {
    loadUser();
    settleOpenOrders();
    // The warning covers 1 to 30 days, both ends included. 31 is too far off, and 0 gives no
    // warning either.
    for (const qint64 days : {30, 31, 0, 1}) {
        show(openResetPackSheet(planOf(3), days));
        ResetPackSheet* pack = shown<ResetPackSheet>();
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->expiryWarning() != nullptr, days >= 1 && days <= 30) << days;
        closeModals();
    }
    // The four sheets above may have asked for previews of their own. Clearing them makes the
    // first preview body below that of the sheet under test.
    stack.envelope.service.clearRequests();
    // The preview answers a little later, so the sheet is seen without one first.
    FakeAnswer later = FakeAnswer::ok(FakeJson{{"original_amount", 1500}, {"total_amount", 1500}});
    // Two seconds is well beyond the 400 ms that show waits, so the next checks run before the
    // answer. By then the total is already 1500, while the breakdown waits for the preview.
    later.delay = 2s;
    stack.envelope.service.setAnswer(QString::fromLatin1(kPreviewPath), later, 1);
    show(openResetPackSheet(planOf(3), 12));
    ResetPackSheet* pack = shown<ResetPackSheet>();
    EXPECT_EQ(pack->total(), 1500);
    EXPECT_TRUE(pack->summaryLines().isEmpty()) << "no breakdown before the preview";
    ASSERT_TRUE(stack.waitFor([&] { return pack->preview().has_value(); }));
    EXPECT_EQ(previewBodies().first(), (FakeJson{{"plan_id", 3}, {"period", "reset_price"}}));
    EXPECT_EQ(pack->trafficText(), "100 GB");
    EXPECT_EQ(rows(pack->summaryLines()),
              (QStringList{tr("plans.checkout.subtotal") + " = ¥15.00", tr("plans.checkout.total") + " = ¥15.00"}));
    ASSERT_TRUE(pack->promoField());
    ASSERT_TRUE(settledInView(pack->buyButton()));
    click(pack->buyButton());
    // The second tap lands while the first purchase is under way and must not send a second order;
    // the count of save requests below proves it.
    click(pack->buyButton());
    // The message is built just when the wait fails. It lists the toasts, the busy state, whether
    // the sheet is still on top and the requests sent, which shows how far the purchase got.
    ASSERT_TRUE(stack.waitFor([&] { return !navigator.pushed.isEmpty(); })) << [&] {
        QStringList paths;
        for (const FakeRequest& request : stack.envelope.service.requests()) paths << request.path;
        return (stack.toasts.shown.join(" | ") + " busy=" + QString::number(pack->isBusy()) +
                " shown=" + QString::number(shown<ResetPackSheet>() == pack) + " requests: " + paths.join(", "))
            .toStdString();
    }();
    ASSERT_EQ(stack.requestsTo(kSavePath), 1);
    // The whole body is compared, so an extra field, such as a promo code nobody entered, would
    // fail the test.
    EXPECT_EQ(stack.envelope.requestsTo(kSavePath).first().opened,
              (FakeJson{{"plan_id", 3}, {"period", "reset_price"}}));
    EXPECT_EQ(stack.orderHistory()[0]["type"], 4);
    EXPECT_TRUE(navigator.pushed.first().startsWith("/orders/checkout/"));
}

TEST_F(PlanSheetsTest, ADoubleClickOnTheResetPackWhileThePaymentCheckWaitsMakesOneOrder) {
    loadUser();
    settleOpenOrders();
    show(openResetPackSheet(planOf(3), 12));
    ResetPackSheet* pack = shown<ResetPackSheet>();
    ASSERT_TRUE(pack);
    ASSERT_TRUE(stack.waitFor([&] { return pack->preview().has_value(); }));
    // The subscription has ended: the check disconnects before the purchase.
    UserSubscription ended = *stack.account.user->subscription();
    ended.expiredAt = stack.envelope.time->epochSeconds() - 60;
    // Published straight to the client's store after the sheet has its preview, so the purchase,
    // not the opening, is the first to meet the ended subscription.
    stack.account.user->publishSubscription(ended);
    auto connection = std::make_shared<SlowDisconnect>();
    // Registered once the sheet is open: the payment check looks the connection up when the button
    // is tapped, as the disconnect counted below shows.
    ServiceRegistry::instance().put<VpnConnectionInterface>(connection);
    ASSERT_TRUE(settledInView(pack->buyButton()));
    click(pack->buyButton());
    click(pack->buyButton());
    // Short enough that the slow disconnect is still running, so the checks see the purchase in
    // its waiting state: one disconnect and a busy sheet.
    settle(100ms);
    EXPECT_EQ(connection->disconnects, 1) << "the second click starts nothing";
    EXPECT_TRUE(pack->isBusy());
    // Lets the disconnect finish. The purchase then goes on by itself, and one order and one
    // opened page must come of the two clicks.
    settle(SlowDisconnect::kTakes);
    ASSERT_TRUE(stack.waitFor([&] { return !navigator.pushed.isEmpty(); }));
    EXPECT_EQ(stack.requestsTo(kSavePath), 1);
    EXPECT_EQ(navigator.pushed.size(), 1);
    ServiceRegistry::instance().remove<VpnConnectionInterface>();
}

TEST_F(PlanSheetsTest, APartnerResetPackHasNoPromoFieldAndAPlanWithoutAResetPriceOpensNothing) {
    FakeJson plans = stack.envelope.service.shop().plans();
    for (FakeJson& plan : plans)
        if (plan["id"] == 11) plan["reset_price"] = 700;
    stack.envelope.service.shop().setPlans(plans);
    stack.drive(catalogue().reload());
    show(openResetPackSheet(planOf(11), 12));
    ResetPackSheet* pack = shown<ResetPackSheet>();
    ASSERT_TRUE(pack);
    EXPECT_FALSE(pack->promoField());
    closeModals();
    stack.envelope.service.clearRequests();

    // The subscription's plan has a reset price, the catalogue's plan 12 none.
    const qint64 now = stack.envelope.time->epochSeconds();
    // The row is offered because of the subscription's own price of 500, but the sheet is opened
    // from the catalogue's plan. With no price there, the traffic sheet closes, nothing follows it
    // and no preview is requested.
    TrafficDepletedSheet* sheet = showDepleted(subscriptionOf(12, 0, 1, 500, 0, 40, now));
    ASSERT_EQ(rowsOf(sheet), QStringList{tr("home.sub.depleted.resetPack.title")});
    click(sheet->rows().first());
    settle(400ms);
    EXPECT_FALSE(shown<TrafficDepletedSheet>());
    EXPECT_FALSE(shown<ResetPackSheet>());
    EXPECT_EQ(stack.requestsTo(kPreviewPath), 0);
}

TEST_F(PlanSheetsTest, ANewPeriodStartsOnlyOnTrueAndAFailureKeepsTheDialogOpen) {
    account().plan.allowNewPeriod = 1;
    // 90 days leave ample room above the rule's limit. The assertion below checks the set-up, so a
    // refused rule fails there and not later at a disabled row.
    stack.envelope.service.accounts().endIn(account(), 90 * kDay);
    loadUser();
    const UserSubscription current = *stack.account.user->subscription();
    ASSERT_TRUE(canStartNewPeriod(current));
    // Opens the dialog through the traffic sheet's last row, which is where the new period stands.
    // It keeps using the copy taken above, so the row is still on offer after the successful
    // request has refreshed the real subscription.
    const auto openDialog = [&] {
        TrafficDepletedSheet* sheet = showDepleted(current);
        click(sheet->rows().last());
        settle(400ms);
        return shown<ConfirmDialog>();
    };

    stack.envelope.service.accounts().newPeriod.failNext = 1;
    ConfirmDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialogTexts().contains(tr("home.sub.depleted.newPeriod.confirm.title")));
    EXPECT_EQ(dialog->confirmButton()->label(), tr("home.sub.depleted.newPeriod.confirm.ok"));
    click(dialog->confirmButton());
    // Both conditions are needed: just after the click the dialog may not be busy yet, and the
    // request count alone would not show that its answer has been handled.
    ASSERT_TRUE(stack.waitFor([&] { return !dialog->isBusy() && stack.requestsTo(kNewPeriodPath) == 1; }));
    settle(400ms);
    EXPECT_EQ(lastToast(), "error: The new period could not start, try again");
    EXPECT_EQ(shown<ConfirmDialog>(), dialog) << "it stays open";

    // This time the request itself succeeds but answers false. There is no message from the
    // service to show, so the generic error appears, and the dialog stays open for another try.
    stack.envelope.service.accounts().newPeriod.answerFalse = true;
    click(dialog->confirmButton());
    ASSERT_TRUE(stack.waitFor([&] { return !dialog->isBusy() && stack.requestsTo(kNewPeriodPath) == 2; }));
    settle(400ms);
    EXPECT_EQ(lastToast(), "error: " + tr("error.generic")) << "false is no success";
    EXPECT_EQ(shown<ConfirmDialog>(), dialog);
    EXPECT_TRUE(stack.toasts.shown.filter(tr("home.sub.depleted.newPeriod.success")).isEmpty());

    stack.envelope.service.accounts().newPeriod.answerFalse = false;
    // Counted before the click, so the check below sees exactly one reload of the subscription
    // caused by the success.
    const int subscriptionLoads = stack.requestsTo("/api/v1/app/user/subscribe");
    click(dialog->confirmButton());
    ASSERT_TRUE(stack.waitFor([&] { return lastToast() == "success: " + tr("home.sub.depleted.newPeriod.success"); }));
    // The success toast does not prove that the new subscription has arrived, so the used traffic
    // is awaited separately. It drops to 0 once the reload is in.
    ASSERT_TRUE(stack.waitFor([&] { return stack.account.user->subscription()->u == 0; }));
    EXPECT_EQ(stack.requestsTo("/api/v1/app/user/subscribe"), subscriptionLoads + 1) << "the subscription refreshed";
    EXPECT_EQ(stack.account.user->subscription()->d, 0);
    EXPECT_EQ(stack.envelope.requestsTo(kNewPeriodPath).last().opened, FakeJson::object()) << "no body";
    settle(400ms);
    EXPECT_FALSE(shown<ConfirmDialog>());

    // Cancel does nothing.
    const int requests = stack.requestsTo(kNewPeriodPath);
    ASSERT_TRUE(openDialog());
    cancelDialog();
    EXPECT_FALSE(shown<ConfirmDialog>());
    EXPECT_EQ(stack.requestsTo(kNewPeriodPath), requests);
}

TEST_F(PlanSheetsTest, TheHelpSheetAsksAFifthQuestionOnlyWithPartnerPlansAndOpensOneAtATime) {
    show(showPlansHelpSheet());
    PlansHelpSheet* help = shown<PlansHelpSheet>();
    ASSERT_TRUE(help);
    // The fixture's plans include partner ones, which adds the fifth question. Tiles count from 0,
    // so tiles()[1] is the second question and tiles()[3] the fourth; their answers depend on the
    // renewal flag and the surplus setting, both off so far.
    ASSERT_EQ(help->tiles().size(), 5);
    EXPECT_EQ(help->tiles().last()->questionKey(), "plans.help.q5");
    EXPECT_EQ(help->tiles()[1]->answerKey(), "plans.help.a2.noRenewReset");
    EXPECT_EQ(help->tiles()[3]->answerKey(), "plans.help.a4.noSurplus");
    click(help->tiles()[0]->header());
    settle(400ms);
    // Opening the third question has to close the first. The wait lets the opening run to its end,
    // so reveal can be compared with exactly 1.0.
    click(help->tiles()[2]->header());
    settle(400ms);
    EXPECT_EQ(help->openIndex(), 2);
    EXPECT_FALSE(help->tiles()[0]->isExpanded());
    EXPECT_EQ(help->tiles()[2]->reveal(), 1.0);
    // A tap on the question that is already open closes it and leaves none open.
    click(help->tiles()[2]->header());
    settle(400ms);
    EXPECT_FALSE(help->openIndex());
    closeModals();

    account().plan.renewOrderEventId = 1;
    loadUser();
    setSite("surplus_enable", 1);
    // A single plan of type 0 leaves no partner plan, so the fifth question goes. The user, the
    // site setting and the catalogue are all updated before the sheet is opened afresh, and the
    // second and fourth answers switch with them.
    usePlans(R"([{"id": 1, "name": "Starter", "sort": 1, "month_price": 990, "renew": 1, "plan_type": 0}])");
    stack.drive(catalogue().reload());
    show(showPlansHelpSheet());
    help = shown<PlansHelpSheet>();
    ASSERT_EQ(help->tiles().size(), 4);
    EXPECT_EQ(help->tiles()[1]->answerKey(), "plans.help.a2.renewReset");
    EXPECT_EQ(help->tiles()[3]->answerKey(), "plans.help.a4.surplus");
}

}  // namespace
