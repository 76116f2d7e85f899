/*
 * Follows a paid order from the start of a watch to its final status on fake time, and checks what
 * is announced on the way. The first fixture puts recorders for dialog, notifications and
 * lifecycle into the global registry and hooks, and takes them out again at teardown. A test
 * starts a watch, moves time, waits for the request and its answer, and then reads the recorders.
 * Waiting for the answer matters because the answer arms the next poll. The second fixture shows
 * the real success dialog in a window and checks its buttons, motion and result.
 */
#include "route_recording_navigator.h"
#include "shop_page_window.h"

#include "account/per_user_service.h"
#include "account/user_api.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "home/main_shell_interface.h"
#include "shop/order_list_controller.h"
#include "shop/order_payment_watcher.h"
#include "shop/payment_ui_hooks.h"
#include "shop/ui/purchase_success_dialog.h"
#include "support/app_text.h"
#include "support/fake_app_lifecycle.h"
#include "support/local_notifications_interface.h"
#include "support/overlay_panels.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/task_runner.h"
#include "support/widget_events.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Records the notifications the watcher shows (the platform layer is not part of these tests).
class RecordingNotifications final : public LocalNotificationsInterface {
public:
    // The first arg fills %1, and the call with two strings fills %2 and %3 in one pass, so a
    // percent sign in the title is not taken for a placeholder. An entry reads "3 title / body",
    // with the notification id in front.
    void show(int id, const QString& title, const QString& body) override {
        shown << QStringLiteral("%1 %2 / %3").arg(id).arg(title, body);
    }
    QStringList shown;
};

class RecordingShell final : public MainShellInterface {
public:
    // Returns the tab it was given, so the caller sees each switch as done.
    int switchTab(int tab) override {
        tabs << tab;
        return tab;
    }
    QList<int> tabs;
};

struct DialogRecord {
    QList<PurchaseSuccess> shown;
    bool answer = false;
};

// Has nothing to wait for, so an announcement runs through without a dialog on the screen. The
// success is taken by value because a coroutine keeps such parameters in its own frame; record is
// a plain pointer and has to outlive the call.
QCoro::Task<bool> recordDialog(DialogRecord* record, PurchaseSuccess success) {
    record->shown << success;
    co_return record->answer;
}

// The watcher over the shop stack (the fake service on fake time), with a
// recording success dialog, notifications, tab shell and navigator, and a
// lifecycle the test moves.
class OrderPaymentWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack.signIn();
        ServiceRegistry& registry = ServiceRegistry::instance();
        watcher = std::make_shared<OrderPaymentWatcher>(stack.shopRepository);
        // The same watcher is registered twice: under its own type, and as a tagged
        // PerUserService, the entry through which a session clear resets it.
        registry.put<OrderPaymentWatcher>(watcher);
        registry.put<PerUserService>(watcher, QStringLiteral("OrderPaymentWatcher"));
        // The deleter does nothing here and for the lifecycle below, because both are members of
        // the fixture.
        registry.put<LocalNotificationsInterface>(
            std::shared_ptr<LocalNotificationsInterface>(&notifications, [](LocalNotificationsInterface*) {}));
        m_savedLifecycle = registry.isRegistered<AppLifecycle>() ? registry.find<AppLifecycle>() : nullptr;
        registry.remove<AppLifecycle>();
        registry.put<AppLifecycle>(std::shared_ptr<AppLifecycle>(&lifecycle, [](AppLifecycle*) {}));
        DialogRecord* record = &dialogs;
        // The presenter is global and keeps a pointer to this fixture's record, so TearDown has to
        // reset it.
        PaymentUi::setSuccessPresenter([record](PurchaseSuccess success) { return recordDialog(record, success); });
    }
    void TearDown() override {
        ServiceRegistry& registry = ServiceRegistry::instance();
        // Stops the watch and lets an answer still under way land while the services are
        // registered. After that the registry entries go, before the members they point to are
        // destroyed. Some removals name types that a test may never have registered.
        watcher->stop();
        stack.settle();
        registry.remove<OrderListController>();
        registry.remove<MainShellInterface>();
        registry.remove<AppLifecycle>();
        registry.remove<LocalNotificationsInterface>();
        registry.remove<PerUserService>(QStringLiteral("OrderPaymentWatcher"));
        registry.remove<OrderPaymentWatcher>();
        PaymentUi::resetForTesting();
        stack.serviceOrders().check = {};
    }

    QString tradeNoAt(int index) {
        return QString::fromStdString(stack.orderHistory()[std::size_t(index)]["trade_no"].get<std::string>());
    }
    // Index 0 is a pending plan order, 1 a pending top-up.
    QString planOrder() { return tradeNoAt(0); }
    QString topUpOrder() { return tradeNoAt(1); }
    // Pays the order on the service's side and lets its provisioning end.
    void complete(const QString& tradeNo) {
        ASSERT_TRUE(stack.serviceOrders().markPaid(tradeNo));
        // If a watch is already running, this step also makes its next poll due, so the next check
        // finds the order completed. Before a watch it only ages the order.
        stack.envelope.time->advance(std::chrono::seconds(FakeOrders::kProvisioningSeconds));
    }
    // Counts from the start of the test, so callers compare it with an earlier value instead of
    // expecting a number per watch.
    int checks() const { return stack.requestsTo(FakeOrders::kCheckPath); }
    // One poll interval passes; waits for its request and its answer.
    void poll() {
        const int before = checks();
        stack.envelope.time->advance(OrderPaymentWatcher::kPollInterval);
        ASSERT_TRUE(stack.waitFor([&] { return checks() > before; })) << "no poll went out";
        // The request alone is not the end of the step: its answer either arms the next poll or
        // stops the watch. Moving time before that would pass an interval with no poll armed.
        ASSERT_TRUE(stack.waitFor([&] { return watcher->isPolling() || watcher->isStopped(); }));
        stack.settle();
    }
    void expectNoPoll() {
        const int before = checks();
        // Three intervals leave room for a poll that was still armed. That suits the one-second
        // pace only; the watch past thirty minutes needs minutes of silence instead.
        stack.envelope.time->advance(OrderPaymentWatcher::kPollInterval * 3);
        stack.settle();
        EXPECT_EQ(checks(), before);
    }

    // Declared first and so destroyed last, because the watcher is built over its repository.
    ShopStack stack;
    std::shared_ptr<OrderPaymentWatcher> watcher;
    RecordingNotifications notifications;
    FakeAppLifecycle lifecycle;
    DialogRecord dialogs;

private:
    AppLifecycle* m_savedLifecycle = nullptr;
};
}  // namespace

TEST_F(OrderPaymentWatcherTest, AWatchAtCompletedMakesNoRequestAndAnnouncesAtOnce) {
    RouteRecordingNavigator navigator;
    // The arguments are the order's known status, its type and its trade number. Status 3 is
    // completed, so the watcher goes by it and asks nothing, although the service still has this
    // order as pending. Type 1 leads to the plan's texts and 9 to the top-up's.
    watcher->watch(3, 1, planOrder());
    stack.settle();
    EXPECT_EQ(checks(), 0);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].title, text("purchase.success.title"));
    EXPECT_EQ(dialogs.shown[0].message, text("purchase.success.body"));
    EXPECT_FALSE(dialogs.shown[0].goHomeLabel.has_value()) << "the dialog's own go-home label";
    EXPECT_EQ(dialogs.shown[0].okLabel, text("common.ok"));
    EXPECT_TRUE(dialogs.shown[0].showGoHome);
    EXPECT_FALSE(watcher->tradeNo().has_value());
    EXPECT_TRUE(navigator.calls.isEmpty()) << "\"common.ok\" leaves the page where it is";
    expectNoPoll();
}

TEST_F(OrderPaymentWatcherTest, APaidOrderIsPolledEverySecondUntilItIsCompleted) {
    const QString tradeNo = planOrder();
    ASSERT_TRUE(stack.serviceOrders().markPaid(tradeNo));
    watcher->watch(1, 1, tradeNo);
    // One millisecond short of the interval. The offset also keeps the loop within the
    // provisioning time: its last poll comes at 0.999 s plus kProvisioningSeconds - 1, which is 1
    // ms too early for completion.
    stack.envelope.time->advance(999ms);
    stack.settle();
    EXPECT_EQ(checks(), 0) << "the first poll comes after one second";
    for (qint64 second = 1; second < FakeOrders::kProvisioningSeconds; ++second) {
        poll();
        EXPECT_EQ(checks(), second);
        EXPECT_TRUE(dialogs.shown.isEmpty()) << "still provisioning";
    }
    // This step passes kProvisioningSeconds, so its answer is the first one that says completed.
    poll();
    ASSERT_TRUE(stack.waitFor([&] { return dialogs.shown.size() == 1; }));
    EXPECT_TRUE(watcher->isStopped());
    expectNoPoll();
    EXPECT_EQ(dialogs.shown.size(), 1);
}

TEST_F(OrderPaymentWatcherTest, ACanceledOrDissolvedOrderEndsTheWatchSilently) {
    for (const qint64 status : {2, 4}) {
        SCOPED_TRACE(status);
        auto list = std::make_shared<OrderListController>(stack.shopRepository);
        ServiceRegistry::instance().put<OrderListController>(list);
        // In the background a notification would be allowed, so the empty record below shows that
        // the ending itself is silent.
        lifecycle.moveTo(AppLifecycleState::hidden);
        // Overrides what the check answers whatever the order's own state, so the same pending
        // order serves both rounds.
        stack.serviceOrders().check.forcedStatus = status;
        watcher->watch(1, 1, planOrder());
        poll();
        EXPECT_TRUE(watcher->isStopped());
        expectNoPoll();
        EXPECT_TRUE(dialogs.shown.isEmpty());
        EXPECT_TRUE(notifications.shown.isEmpty());
        // Taken out so that the next round can register a fresh list.
        ServiceRegistry::instance().remove<OrderListController>();
    }
}

TEST_F(OrderPaymentWatcherTest, FailedChecksAreRetriedEverySecond) {
    stack.serviceOrders().check.failNext = 3;
    watcher->watch(1, 1, planOrder());
    // Uses up exactly the three failures; each one has to arm the next poll, or poll would fail on
    // its wait.
    for (int round = 0; round < 3; ++round) poll();
    EXPECT_TRUE(watcher->isPolling());
    // Moves time past the provisioning, which also brings the next poll due, so no further step is
    // needed before the dialog.
    complete(planOrder());
    ASSERT_TRUE(stack.waitFor([&] { return dialogs.shown.size() == 1; }));
}

TEST_F(OrderPaymentWatcherTest, ASecondWatchSilencesTheAnswerOfTheFirstStillInFlight) {
    const QString first = planOrder();
    const QString second = topUpOrder();
    // Completed beforehand, so that the first check's answer would announce something if it were
    // still listened to.
    complete(first);
    watcher->watch(1, 1, first);
    stack.envelope.time->advance(OrderPaymentWatcher::kPollInterval);
    // The first order's check is out (its answer would be 3); the second watch replaces it.
    watcher->watch(1, 9, second);
    // The one request so far belongs to the first order. Settling then gives its answer time to
    // arrive, and the watcher has to drop it and keep the second order's watch.
    ASSERT_TRUE(stack.waitFor([&] { return checks() == 1; }));
    stack.settle();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "the replaced watch's answer does nothing";
    EXPECT_EQ(watcher->tradeNo(), second);
    poll();
    const QList<FakeRequest> sent = stack.envelope.requestsTo(FakeOrders::kCheckPath);
    ASSERT_EQ(sent.size(), 2);
    // The body shows that the poll after the replacement asks for the second order and not for the
    // first again.
    EXPECT_EQ(sent.last().opened, (FakeJson{{"trade_no", second.toStdString()}}));
}

TEST_F(OrderPaymentWatcherTest, ASignOutDuringAPollShowsNothing) {
    complete(planOrder());
    watcher->watch(1, 1, planOrder());
    stack.envelope.time->advance(OrderPaymentWatcher::kPollInterval);
    // The session clear resets the per-user services while the check is out.
    ServiceRegistry::instance().get<PerUserService>(QStringLiteral("OrderPaymentWatcher")).reset();
    // The check still reaches the service after the reset. Its answer says completed, so only a
    // watcher that ignores answers from before the reset stays silent.
    ASSERT_TRUE(stack.waitFor([&] { return checks() == 1; }));
    stack.settle();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_FALSE(watcher->tradeNo().has_value());
    expectNoPoll();
}

// An order may stay pending or provisioning for long (a slow payment
// channel): past the first 30 minutes the watch goes on at a slower pace
// until a final status or a stop ends it.
TEST_F(OrderPaymentWatcherTest, AWatchPastThirtyMinutesGoesOnOnceAMinuteUntilItEnds) {
    // The three ways a long watch can end. The list and the service are shared between the rounds,
    // so each round first undoes what the one before left behind.
    struct Case {
        const char* name;
        std::optional<qint64> finalStatus;  // none: the watch is stopped
        bool announced;
    };
    const Case cases[] = {
        {"completed", 3, true},
        {"canceled", 2, false},
        {"stopped", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        notifications.shown.clear();
        // The forced status of an earlier case would end this watch at its first poll.
        stack.serviceOrders().check.forcedStatus.reset();
        // The order waits for its payment all along (an earlier case moved it on).
        stack.orderHistory()[0]["status"] = 0;
        lifecycle.moveTo(AppLifecycleState::hidden);
        watcher->watch(1, 1, planOrder());
        // Five minutes at a time: each step lets one poll out, and its answer arms the next.
        for (int step = 0; step < 6; ++step) {
            // Only one poll is armed at a time, so a jump of five minutes sends one request and
            // not 300. Six jumps make thirty minutes without the 1800 single polls that the
            // one-second pace would take.
            const int before = checks();
            stack.envelope.time->advance(5min);
            ASSERT_TRUE(stack.waitFor([&] { return checks() > before && watcher->isPolling(); }))
                << "step " << step << " checks " << checks() << " polling " << watcher->isPolling();
        }
        // Thirty minutes in: one poll a minute.
        for (int minute = 0; minute < 3; ++minute) {
            // 59 s must pass in silence and the 60th second must bring exactly one request.
            // Waiting until the watcher polls again makes sure the next minute is counted from an
            // armed poll.
            const int before = checks();
            stack.envelope.time->advance(59s);
            stack.settle();
            EXPECT_EQ(checks(), before) << "minute " << minute;
            stack.envelope.time->advance(1s);
            ASSERT_TRUE(stack.waitFor([&] { return checks() == before + 1 && watcher->isPolling(); }))
                << "minute " << minute;
        }
        EXPECT_TRUE(dialogs.shown.isEmpty());

        if (c.finalStatus) {
            stack.serviceOrders().check.forcedStatus = *c.finalStatus;
            // The slow pace still applies here, so the final status is noticed only at the next
            // poll, a full minute on.
            const int before = checks();
            stack.envelope.time->advance(1min);
            ASSERT_TRUE(stack.waitFor([&] { return checks() > before && watcher->isStopped(); }));
        } else {
            watcher->stop();
        }
        stack.settle();
        EXPECT_TRUE(watcher->isStopped());
        if (c.announced) {
            ASSERT_TRUE(stack.waitFor([&] { return dialogs.shown.size() == 1; }));
        }
        EXPECT_EQ(dialogs.shown.size(), c.announced ? 1 : 0);
        EXPECT_EQ(notifications.shown.size(), c.announced ? 1 : 0);
        // Three minutes and not three seconds: at one poll a minute, a watch that had gone on
        // would be missed by a shorter wait.
        const int after = checks();
        stack.envelope.time->advance(3min);
        stack.settle();
        EXPECT_EQ(checks(), after) << "nothing polls after the end";
        // However long it ran, the watch must not be logged as given up; it ends by a final status
        // or by a stop.
        EXPECT_TRUE(stack.logged("order watch ended without completion").isEmpty());
    }
}

TEST_F(OrderPaymentWatcherTest, TheNotificationComesOnlyInTheBackgroundWithTheOrdersTexts) {
    struct Case {
        AppLifecycleState state;
        qint64 orderType;
        QString expected;
    };
    // The leading 3 is the notification id, which is the same for plans and top-ups.
    const QString plan =
        QStringLiteral("3 %1 / %2").arg(text("notify.order.paid.title"), text("notify.order.paid.body"));
    const QString topUp =
        QStringLiteral("3 %1 / %2").arg(text("notify.order.topup.title"), text("notify.order.topup.body"));
    // Inactive still counts as foreground, while hidden and paused are background. Type 4 shares
    // the plan's texts; of the types tried here only 9 has its own.
    const Case cases[] = {
        {AppLifecycleState::resumed, 1, {}},  {AppLifecycleState::inactive, 1, {}},
        {AppLifecycleState::hidden, 1, plan}, {AppLifecycleState::paused, 9, topUp},
        {AppLifecycleState::hidden, 4, plan},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE((enumValueName(row.state) + QStringLiteral(" type %1").arg(row.orderType)).toStdString());
        notifications.shown.clear();
        lifecycle.moveTo(row.state);
        // Status 3 announces at once, so each row needs a settle and no polling.
        watcher->watch(3, row.orderType, planOrder());
        stack.settle();
        EXPECT_EQ(notifications.shown, row.expected.isEmpty() ? QStringList() : QStringList{row.expected});
    }
    // The last row left the app hidden, so the helper has to read the lifecycle registered here.
    EXPECT_EQ(isAppInForeground(), false);
}

TEST_F(OrderPaymentWatcherTest, ATopUpReloadsTheUserAndItsGoHomeKeepsTheTab) {
    RouteRecordingNavigator navigator;
    RecordingShell shell;
    ServiceRegistry::instance().put<MainShellInterface>(
        std::shared_ptr<MainShellInterface>(&shell, [](MainShellInterface*) {}));
    auto list = std::make_shared<OrderListController>(stack.shopRepository);
    ServiceRegistry::instance().put<OrderListController>(list);
    // The list must have loaded before the watch begins, since the status change below is looked
    // for in an item it already holds.
    ASSERT_TRUE(stack.waitFor([&] { return !list->items().isEmpty(); }));
    dialogs.answer = true;
    const int userLoads = stack.requestsTo(UserApi::kInfoPath);

    watcher->watch(3, 9, topUpOrder());
    ASSERT_TRUE(stack.waitFor([&] { return dialogs.shown.size() == 1; }));
    stack.settle();
    // One load more than before: a completed top-up refreshes the user once.
    EXPECT_EQ(stack.requestsTo(UserApi::kInfoPath), userLoads + 1);
    EXPECT_EQ(dialogs.shown[0].title, text("purchase.success.topup.title"));
    EXPECT_EQ(dialogs.shown[0].message, text("purchase.success.topup.body"));
    EXPECT_EQ(dialogs.shown[0].goHomeLabel, text("purchase.success.topup.goHome"));
    // Going home after a top-up only pops back to the shell and leaves the tab alone, while a plan
    // also switches to the home tab.
    EXPECT_TRUE(shell.tabs.isEmpty());
    EXPECT_EQ(navigator.calls, QStringList{"popUntil /shell"});
    EXPECT_EQ(list->items().at(1).status, 3) << "the open list shows the completed order";
    EXPECT_TRUE(list->items().at(1).paidAt.has_value());
}

TEST_F(OrderPaymentWatcherTest, APlanGoesHomeToTheHomeTabAndWithoutServicesSkipsTheirSteps) {
    RouteRecordingNavigator navigator;
    RecordingShell shell;
    ServiceRegistry::instance().put<MainShellInterface>(
        std::shared_ptr<MainShellInterface>(&shell, [](MainShellInterface*) {}));
    dialogs.answer = true;
    watcher->watch(3, 1, planOrder());
    ASSERT_TRUE(stack.waitFor([&] { return dialogs.shown.size() == 1; }));
    stack.settle();
    EXPECT_EQ(shell.tabs, QList<int>{MainShellInterface::kHomeTab});
    EXPECT_EQ(navigator.calls, QStringList{"popUntil /shell"});

    // Nothing registered but the watcher: the dialog still comes.
    ServiceRegistry::instance().remove<MainShellInterface>();
    ServiceRegistry::instance().remove<LocalNotificationsInterface>();
    // In the background a notification would be due, so this round really meets the missing
    // service instead of passing it by.
    lifecycle.moveTo(AppLifecycleState::hidden);
    navigator.calls.clear();
    watcher->watch(3, 1, planOrder());
    ASSERT_TRUE(stack.waitFor([&] { return dialogs.shown.size() == 2; }));
    stack.settle();
    EXPECT_EQ(navigator.calls, QStringList{"popUntil /shell"});
    // Still the one switch from the first round, as the shell was no longer registered for the
    // second.
    EXPECT_EQ(shell.tabs.size(), 1);
}

namespace {
// The dialog itself, in the shop pages' window.
class PurchaseSuccessDialogTest : public ::testing::Test {
protected:
    // The dialog pointer is only borrowed from the overlay. The tests stop using it once the
    // answer is in; the result is read from the probe.
    struct Shown {
        std::unique_ptr<TaskProbe<bool>> answer;
        PurchaseSuccessDialog* dialog = nullptr;
    };
    Shown show(bool showGoHome, std::optional<QString> goHome = std::nullopt) {
        PurchaseSuccess success{text("purchase.success.title"), text("purchase.success.body"), text("common.ok"),
                                std::move(goHome), showGoHome};
        Shown shown;
        shown.answer = std::make_unique<TaskProbe<bool>>(showPurchaseSuccessDialog(success));
        // Longer than the 480 ms entrance, so the dialog stands still before anything is clicked.
        screen.settle(600ms);
        shown.dialog = topPanelOf<PurchaseSuccessDialog>(OverlayHost::of(screen.window.get()));
        return shown;
    }
    void finish(Shown& shown) {
        // Ends as soon as the answer is there and after 50 × 32 = 1600 ms at the latest; the
        // caller checks which of the two it was.
        for (int i = 0; i < 50 && !shown.answer->isDone(); ++i) screen.settle(32ms);
    }

    ShopStack stack;
    ShopPageWindow screen{stack};
};
}  // namespace

TEST_F(PurchaseSuccessDialogTest, ItsButtonsAnswerAndTheBarrierDoesNotCloseIt) {
    struct Case {
        bool showGoHome;
        bool pressGoHome;
        bool expected;
    };
    // The fourth combination is left out because without a go-home button there is nothing to
    // press.
    for (const Case& row : {Case{true, true, true}, Case{true, false, false}, Case{false, false, false}}) {
        SCOPED_TRACE(QStringLiteral("go-home %1, pressed %2").arg(row.showGoHome).arg(row.pressGoHome).toStdString());
        Shown shown = show(row.showGoHome);
        ASSERT_TRUE(shown.dialog);
        ModalLayer* layer = ModalLayer::enclosing(shown.dialog);
        ASSERT_TRUE(layer);
        EXPECT_FALSE(layer->isBarrierDismissible());
        // A point near the window's corner, outside the card, so the tap meets the barrier.
        clickAt(screen.window.get(), QPoint(8, 8));
        screen.settle(100ms);
        EXPECT_FALSE(shown.answer->isDone()) << "a tap beside the card does not close it";
        EXPECT_EQ(shown.dialog->goHomeButton() != nullptr, row.showGoHome);
        if (row.showGoHome) {
            EXPECT_EQ(shown.dialog->goHomeButton()->label(), text("purchase.success.goHome"));
            // The OK button steps back to the secondary style beside go-home and is the primary
            // one when it stands alone.
            EXPECT_TRUE(qobject_cast<SecondaryButton*>(shown.dialog->okButton()));
        } else {
            EXPECT_TRUE(qobject_cast<PrimaryButton*>(shown.dialog->okButton()));
        }
        // The cast gives both branches of the conditional one pointer type.
        click(row.pressGoHome ? static_cast<QWidget*>(shown.dialog->goHomeButton()) : shown.dialog->okButton());
        finish(shown);
        ASSERT_TRUE(shown.answer->isDone());
        EXPECT_EQ(shown.answer->result(), row.expected);
    }
}

TEST_F(PurchaseSuccessDialogTest, ItEntersOver480MsAndBurstsTheSameFourteenParticles) {
    PurchaseSuccess success{text("purchase.success.title"), text("purchase.success.body"), {}, {}, false};
    // Two separate dialogs are compared, because only a fixed seed gives both the same burst. The
    // values are compared exactly, since equal seeds and equal draws leave no rounding between
    // them.
    PurchaseSuccessDialog first(success);
    PurchaseSuccessDialog second(success);
    EXPECT_EQ(first.motion().particles().size(), 14);
    const auto& a = first.motion().particles();
    const auto& b = second.motion().particles();
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].angle, b[i].angle) << "seeded with 42";
        EXPECT_EQ(a[i].distance, b[i].distance);
        EXPECT_EQ(a[i].delay, b[i].delay);
    }
    // Neither dialog has been shown, so these are the values the entrance starts from.
    EXPECT_DOUBLE_EQ(first.entranceOpacity(), 0);
    EXPECT_DOUBLE_EQ(first.entranceScale(), 0.85);
    EXPECT_EQ(first.motion().entrance()->duration(), 480ms);
    EXPECT_EQ(first.motion().burst()->duration(), 1200ms);
    for (const BurstParticle& particle : first.motion().particles()) {
        EXPECT_GE(particle.distance, 50);
        EXPECT_LT(particle.distance, 110);
    }
}

TEST_F(PurchaseSuccessDialogTest, WithoutAWindowItAnswersFalseAtOnce) {
    // Leaves no window to show a dialog on. The call must then finish without any settle and
    // answer false, which a caller reads as staying on the page.
    screen.window.reset();
    TaskProbe<bool> answer(
        showPurchaseSuccessDialog(PurchaseSuccess{QStringLiteral("t"), QStringLiteral("m"), {}, {}, false}));
    ASSERT_TRUE(answer.isDone());
    EXPECT_FALSE(answer.result());
}

class PurchaseSuccessScreenshotTest : public PurchaseSuccessDialogTest, public ScreenVariantTest {};

TEST_P(PurchaseSuccessScreenshotTest, PlanAndTopUp) {
    applyScreenVariant(screen.window.get(), variant());
    for (const bool topUp : {false, true}) {
        PurchaseSuccess success{
            text(topUp ? "purchase.success.topup.title" : "purchase.success.title"),
            text(topUp ? "purchase.success.topup.body" : "purchase.success.body"), text("common.ok"),
            topUp ? std::optional<QString>(text("purchase.success.topup.goHome")) : std::nullopt, true};
        TaskProbe<bool> answer(showPurchaseSuccessDialog(success));
        // Past both the 480 ms entrance and the 1200 ms burst, so the picture shows the dialog at
        // rest.
        screen.settle(1400ms);
        saveScreenshot(screen.window.get(),
                       shotName(QStringLiteral("purchase-success"), QString::fromLatin1(topUp ? "topup" : "plan")));
        auto* dialog = topPanelOf<PurchaseSuccessDialog>(OverlayHost::of(screen.window.get()));
        ASSERT_TRUE(dialog);
        click(dialog->okButton());
        // Waits for the first dialog to answer before the second opens, so that the next lookup of
        // the top panel does not find the old one.
        for (int i = 0; i < 40 && !answer.isDone(); ++i) screen.settle(32ms);
    }
}

INSTANTIATE_SCREEN_VARIANTS(PurchaseSuccessScreenshotTest);
