/*
 * Runs the home page in the fixture's window and checks its layout, entries, refresh, navigation
 * and painting. A test usually shows the page, acts through clicks, drags or the stack's fake
 * services, and then lets things run before it looks. Fixture settle moves fake time in 16 ms
 * frames, so animation checks depend on the sum of the settles before them, while waitFor only
 * lets requests finish and leaves the clock alone. The recording factories and the idle service
 * stand in for panels and services that the entries look up in the ServiceRegistry. That registry
 * outlives a single test body, so what a test puts there it also takes out again.
 */
#include "home_page_fixture.h"
#include "support/paint_watch.h"
#include "support/pushed_routes.h"
#include "support/url_recorder.h"

#include "account/user_api.h"
#include "connection/ui/connect_header.h"
#include "connection/ui/home_node_panel.h"
#include "core/in_flight_guard.h"
#include "core/ui/kit/app_logo.h"
#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/paint/always_on_pulse.h"
#include "core/ui/paint/app_animation.h"
#include "home/open_named_route.h"
#include "home/ui/activity_centre_panel_factory.h"
#include "home/ui/desktop_layout.h"
#include "home/ui/home_entries_bar.h"
#include "home/ui/home_refresh_button.h"
#include "home/ui/new_user_coupon_banner_factory.h"
#include "home/ui/notifications_entry.h"
#include "home/ui/support_entry.h"
#include "home/ui/tv_push_panel_factory.h"
#include "shop/ui/subscription_detail_card.h"
#include "shop/ui/subscription_summary_card.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Remembers registration in a flag, so a later tap can find the controller present, and counts the
// calls separately to show that a second registration did not happen. The panel it makes carries
// an object name by which the test recognises it inside the sheet.
class RecordingTv final : public TvPushPanelFactory {
public:
    bool hasTvPushController() const override { return registered; }
    void registerTvPushController() override {
        registered = true;
        ++registrations;
    }
    QWidget* createTvPushPanel(QWidget* parent) override {
        auto* panel = new QWidget(parent);
        panel->setObjectName("tv-panel");
        panel->setMinimumHeight(120);
        // The action row is a child of the panel, which is how actionRowOf can find it by name
        // from the panel alone.
        auto* actions = new QWidget(panel);
        actions->setObjectName("tv-actions");
        actions->setMinimumHeight(48);
        return panel;
    }
    QWidget* actionRowOf(QWidget* panel) const override { return panel->findChild<QWidget*>("tv-actions"); }
    bool registered = false;
    int registrations = 0;
};

class RecordingActivityPanel final : public ActivityCentrePanelFactory {
public:
    QWidget* createActivityCentrePanel(QWidget* parent) override {
        auto* panel = new QWidget(parent);
        panel->setObjectName("activity-panel");
        panel->setMinimumHeight(200);
        ++made;
        return panel;
    }
    int made = 0;
};

// A banner of the new-user coupon, 48 high.
class RecordingBannerFactory final : public NewUserCouponBannerFactory {
public:
    QWidget* createNewUserCouponBanner(QWidget* parent, QMargins) override {
        auto* banner = new QWidget(parent);
        banner->setFixedHeight(48);
        return banner;
    }
};

// A check-in or activity service that has never loaded.
class IdleService final : public CheckinServiceInterface, public ActivityServiceInterface {
public:
    // A QCoro task starts running when it is called, so the refresh is counted even if the caller
    // drops the task without awaiting it.
    QCoro::Task<> refresh() override {
        ++refreshes;
        co_return;
    }
    bool loading() const override { return false; }
    bool loaded() const override { return false; }
    int refreshes = 0;
};

// Keeps the factory in the registry just for the length of the call. Callers name Factory
// explicitly, because the registry is keyed by the interface while they hold a pointer to the
// recording class. A failed ASSERT inside the lambda returns from the lambda alone, so the removal
// still runs.
template <typename Factory, typename Test>
void withRegistered(std::shared_ptr<Factory> factory, Test test) {
    ServiceRegistry::instance().put<Factory>(factory);
    test();
    ServiceRegistry::instance().remove<Factory>();
}

// Resizes one layout across the two height limits, taking the last pixel below and the first pixel
// at each: 374 and 375, then 479 and 480. The page is shown first because the layout needs the
// home controller.
TEST_F(HomePageTest, TheLayoutPicksItsArrangementByHeightAndLogsEveryPass) {
    showPage();
    auto* layout = new DesktopLayout(controller(), window.get());
    layout->show();
    struct Case {
        int height;
        DesktopLayout::Arrangement arrangement;
    };
    // The rows run upwards, so every step after the first meets either a change of arrangement or,
    // from 375 to 479, the same arrangement at a new height, which must log a line too.
    const Case cases[] = {{374, DesktopLayout::Arrangement::compact},
                          {375, DesktopLayout::Arrangement::medium},
                          {479, DesktopLayout::Arrangement::medium},
                          {480, DesktopLayout::Arrangement::full}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // Counted anew for each case, since the log keeps the lines of earlier passes, including
        // those made while the page was shown.
        const qsizetype before = h->log.everyLine().filter("[DesktopLayout]").size();
        layout->setGeometry(0, 0, 600, c.height);
        pump();
        EXPECT_EQ(layout->arrangement(), c.arrangement);
        const QStringList lines = h->log.everyLine().filter("[DesktopLayout]");
        ASSERT_EQ(lines.size(), before + 1) << "one line per pass";
        EXPECT_EQ(lines.last(), QStringLiteral("[D] [DesktopLayout] 600×%1").arg(c.height));
        const bool compact = c.arrangement == DesktopLayout::Arrangement::compact;
        EXPECT_EQ(layout->detailCard() != nullptr, compact);
        EXPECT_EQ(layout->connectHeader() != nullptr, compact);
        // An ASSERT, because the medium and full cases go on to use the card.
        ASSERT_EQ(layout->summaryCard() != nullptr, !compact);
        if (!compact) {
            EXPECT_EQ(layout->summaryCard()->isCompact(), c.arrangement == DesktopLayout::Arrangement::medium);
        }
        // Exactly one node picker may remain after a change of arrangement. The pump above has
        // delivered the deferred deletes, so a replaced picker waiting for deletion does not count
        // here.
        EXPECT_EQ(layout->findChildren<QWidget*>(HomeNodePanel::kNodePickerKey).size(), 1);
    }
    // Compact: the detail card and the node card share the bottom row.
    layout->setGeometry(0, 0, 600, 360);
    pump();
    EXPECT_EQ(layout->detailCard()->width(), (600 - DesktopLayout::kRowGap) / 2);
    // QRect::bottom is y plus height minus one, so a card flush with the end of a 360 high layout
    // gives 359.
    EXPECT_EQ(layout->detailCard()->geometry().bottom(), 359);
    EXPECT_LT(layout->connectHeader()->geometry().bottom(), layout->detailCard()->y());
}

// Checks the badge text around its limit, then the bell's swing twice: as a pure function of the
// cycle's progress from 0 to 1, and on the running animation in fake time.
TEST_F(HomePageTest, TheNotificationsBadgeFollowsTheCountAndTheBellRestsWithoutNotices) {
    showPage();
    NotificationsEntry* bell = page->entriesBar()->notificationsEntry();
    EXPECT_EQ(bell->objectName(), "intro_notifications");
    struct Case {
        int count;
        QString badge;
        bool shaking;
    };
    // 99 is the last count shown as a number and 100 the first shown as 99+. Zero comes last, so
    // the loop ends with a bell that has just stopped and must stand at angle 0.
    const Case cases[] = {{3, "3", true}, {99, "99", true}, {100, "99+", true}, {1000, "99+", true}, {0, "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        h->notices->setPopupNotices(c.count);
        settle(32ms);
        EXPECT_EQ(bell->count(), c.count);
        EXPECT_EQ(bell->badgeText(), c.badge);
        EXPECT_EQ(bell->isShaking(), c.shaking);
    }
    EXPECT_EQ(bell->angle(), 0.0) << "at rest";

    // Three decaying swings in the first 35 % of each 4 s, then rest.
    EXPECT_EQ(NotificationsEntry::swingAngle(0), 0.0);
    // With three swings in the window, a twelfth of it is a quarter of the first swing, its first
    // peak. The swing has by then decayed to 11/12 of the 0.35 amplitude, about 0.321.
    EXPECT_NEAR(NotificationsEntry::swingAngle(0.35 / 12), (11.0 / 12) * 0.35, 1e-12);
    // A quarter of the window is three quarters of the first swing, the peak on the other side,
    // hence the minus sign. Three quarters of the amplitude is left, about -0.263.
    EXPECT_NEAR(NotificationsEntry::swingAngle(0.35 / 4), -(3.0 / 4) * 0.35, 1e-12);
    EXPECT_NEAR(NotificationsEntry::swingAngle(0.35), 0.0, 1e-12);
    EXPECT_EQ(NotificationsEntry::swingAngle(0.5), 0.0);
    // The count was 0, so this starts a new cycle from its beginning, and the times below are
    // measured from here.
    h->notices->setPopupNotices(5);
    settle(32ms);
    EXPECT_EQ(bell->shake()->duration(), NotificationsEntry::kShakePeriod);
    // 32 ms and 1400 ms make 1432 ms, just past the 1400 ms that are 35 % of the 4 s period.
    settle(1400ms);
    EXPECT_EQ(bell->angle(), 0.0) << "past the swings";
    // Brings the total to 4132 ms, which is 132 ms into the second cycle and well inside its
    // swings.
    settle(2700ms);
    EXPECT_NE(bell->angle(), 0.0) << "the next cycle swings again";
}

// Checks the unread mark and the two ends of its glow, then follows a tap through the hint dialog:
// the route may be pushed only after the confirm button is clicked.
TEST_F(HomePageTest, TheSupportEntryMarksUnreadRepliesAndAsksBeforeOpeningTickets) {
    showPage();
    SupportEntry* support = page->entriesBar()->supportEntry();
    EXPECT_EQ(support->objectName(), "intro_support");
    EXPECT_FALSE(support->hasUnread());
    h->tickets->setUnread(true);
    // Read with no settle in between, so the entry has to take up the change as soon as the
    // service reports it.
    EXPECT_TRUE(support->hasUnread());
    const BoxShadow calm = entryAlertGlow(Qt::red, 0);
    const BoxShadow bright = entryAlertGlow(Qt::red, 1);
    // The tolerance of 0.005 is a little more than one step of an 8-bit alpha, 1/255 or about
    // 0.004.
    EXPECT_NEAR(calm.color.alphaF(), 0.35, 0.005);
    EXPECT_EQ(calm.blurRadius, 6);
    EXPECT_NEAR(bright.color.alphaF(), 0.7, 0.005);
    EXPECT_EQ(bright.blurRadius, 10);

    // Set up before the tap, so that a route pushed too early would be recorded and fail the check
    // made while the dialog is open.
    PushedRoutes navigator;
    click(support);
    settle(400ms);
    auto* dialog = topPanelOf<ConfirmDialog>(host);
    ASSERT_TRUE(dialog);
    QStringList texts;
    for (PlainTextView* view : dialog->findChildren<PlainTextView*>()) texts << view->text();
    EXPECT_TRUE(texts.contains(appText("support.hint.title")));
    EXPECT_TRUE(texts.contains(appText("support.hint.body")));
    EXPECT_EQ(dialog->confirmButton()->label(), appText("support.hint.continue"));
    EXPECT_TRUE(navigator.pushed.isEmpty()) << "nothing before the answer";
    click(dialog->confirmButton());
    settle(400ms);
    EXPECT_EQ(navigator.pushed, QStringList{"/tickets"});
}

// Walks the one-minute cooldown on fake time: an accepted tap, one at 59 s, one at exactly 60 s,
// and then a refresh that fails. Toasts and user info requests are compared as counts, since
// showing the page has already caused some.
TEST_F(HomePageTest, TheRefreshButtonRefreshesAtMostOnceAMinuteAndSaysWhenItIsDone) {
    showPage();
    HomeRefreshButton* button = page->entriesBar()->refreshButton();
    // Counts whole toasts equal to this text, kind prefix included, so an error toast or another
    // success text does not add to it.
    const auto refreshed = [&] { return toasts().count("success: " + appText("home.refreshDone")); };
    int requests = h->userInfoRequests();
    click(button);
    EXPECT_TRUE(button->isSpinning()) << "it turns while the refresh runs";
    waitFor([&] { return !button->isSpinning(); });
    EXPECT_EQ(button->turn(), 0.0);
    EXPECT_EQ(refreshed(), 1) << toasts().join(" / ").toStdString();
    EXPECT_GT(h->userInfoRequests(), requests);

    // 59 s after the accepted tap (the refresh took no fake time): nothing, and no toast.
    h->jump(59s);
    requests = h->userInfoRequests();
    click(button);
    EXPECT_FALSE(button->isSpinning());
    // Gives a wrongly started refresh time to show itself. These 100 ms also count towards the
    // minute.
    settle(100ms);
    EXPECT_EQ(h->userInfoRequests(), requests);
    EXPECT_EQ(refreshed(), 1);
    // At 60 s: a refresh and its toast.
    h->jump(900ms);
    // 59 s jumped, 0.1 s settled and 0.9 s jumped make exactly 60 s since the accepted tap, so the
    // limit itself already lets a tap through.
    click(button);
    EXPECT_TRUE(button->isSpinning());
    waitFor([&] { return !button->isSpinning(); });
    EXPECT_EQ(refreshed(), 2);
    EXPECT_GT(h->userInfoRequests(), requests);

    // A failed refresh shows the controller's error toast and keeps the cooldown.
    h->jump(61s);
    h->notices->load.failure = "notices down";
    const qsizetype errorsBefore = toasts().filter("error: ").size();
    // More than a minute after the last accepted tap, so this one is accepted and starts a new
    // minute, although its refresh fails.
    click(button);
    waitFor([&] { return !button->isSpinning(); });
    EXPECT_EQ(refreshed(), 2);
    EXPECT_EQ(toasts().filter("error: ").size(), errorsBefore + 1);
    h->jump(1s);
    click(button);
    EXPECT_FALSE(button->isSpinning()) << "the failure kept the cooldown";
}

// Holds the account in its first load by failing the first requests, tries each way of refreshing
// against the dimmed page, then lets the retry succeed and shows that the same kind of pull now
// works.
TEST_F(HomePageTest, WhileTheAccountFirstLoadsTheBodyAndTheBarAreDimmedAndIgnoreInput) {
    // The first attempt brings no record, so the account loads on: its
    // retry waits 3 s of fake time.
    FakeService& service = h->stack.envelope.service;
    service.setAnswer(QString::fromLatin1(UserApi::kInfoPath), FakeAnswer::error(500, "APP_INTERNAL", "busy"), 1);
    service.setAnswer(QString::fromLatin1(UserApi::kSubscribePath), FakeAnswer::error(500, "APP_INTERNAL", "busy"), 1);
    // Signing in comes after the failing answers are set, because it is what sends the requests
    // they are meant for. The page is then built step by step here instead of through showPage,
    // which would load the account's data.
    h->stack.account.signIn();
    nodesAnswer();
    h->scope.enter();
    HomeController& home = controller();
    page = new HomePage(home, window.get());
    page->setGeometry(window->rect());
    page->show();
    window->show();
    settle(400ms);
    // The rest of the test means something only in this state, loading and still without a record,
    // so it stops here if the setup did not reach it.
    ASSERT_TRUE(h->stack.account.user->loading());
    ASSERT_FALSE(h->stack.account.user->userInfo());
    EXPECT_NEAR(page->bodyOpacity(), HomePage::kFirstLoadOpacity, 1e-9);
    EXPECT_NEAR(page->entriesBar()->opacity(), HomeEntriesBar::kFirstLoadOpacity, 1e-9);
    EXPECT_FALSE(page->bodyAcceptsInput());
    EXPECT_FALSE(page->entriesBar()->acceptsInput());
    auto* summary = page->desktopLayout()->summaryCard();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->contentKind(), SubscriptionCardContent::firstLoad);

    const int requests = h->userInfoRequests();
    int pulls = 0;
    QObject listening;
    QObject::connect(page->refreshView(), &CooldownRefreshView::pullCompleted, &listening, [&pulls] { ++pulls; });
    HomeRefreshButton* refresh = page->entriesBar()->refreshButton();
    // Given as a point in the window and not to the button directly, so that the click goes to
    // whatever takes input at that place.
    clickAt(window.get(), refresh->mapTo(window.get(), refresh->rect().center()));
    // A downward drag of 260 pixels over the body, sent to the widget found under its starting
    // point.
    dragAt(QPoint(380, 140), QPoint(380, 400));
    QWidget* viewport = page->scrollArea()->viewport();
    wheel(window->childAt(QPoint(380, 140)), QPointF(10, 10), QPoint(0, 120), Qt::ScrollEnd);
    pressKey(page->refreshView(), Qt::Key_F5);
    settle(100ms);
    EXPECT_EQ(pulls, 0) << "no pull reaches the body";
    EXPECT_FALSE(refresh->isSpinning());
    // About half a second of fake time has passed, well short of the 3 s retry, so an additional
    // request could only come from the input above.
    EXPECT_EQ(h->userInfoRequests(), requests);

    // Carries fake time past the retry's wait. The request it sends then finishes in waitFor,
    // without moving the clock.
    settle(3s);
    waitFor([&] { return !h->stack.account.user->loading(); });
    // Leaves time for a change of opacity to end, as the values below are compared with exactly 1.
    settle(400ms);
    ASSERT_TRUE(h->stack.account.user->userInfo());
    EXPECT_EQ(page->bodyOpacity(), 1.0);
    EXPECT_EQ(page->entriesBar()->opacity(), 1.0);
    EXPECT_TRUE(page->bodyAcceptsInput());
    EXPECT_EQ(summary->contentKind(), SubscriptionCardContent::status);
    drag(viewport, QPointF(300, 4), QPointF(300, 300));
    settle(50ms);
    EXPECT_EQ(pulls, 1) << "loaded, the pull refreshes";
    // Lets the refresh end before the test does, so that it is not still running when the fixture
    // takes the page down.
    waitFor([&] { return !page->refreshView()->isRefreshing(); });
}

// Taps the entry first with no factory registered, then opens the sheet in two rounds with the
// same factory. The factory keeps its registered flag between the rounds, so the second one must
// not register again.
TEST_F(HomePageTest, TheTvEntryOpensNothingWithoutItsMakerAndRegistersTheControllerOnce) {
    showPage();
    HomeEntryButton* tv = page->entriesBar()->tvEntry();
    EXPECT_EQ(tv->labelKey(), "tv_push.title");
    click(tv);
    settle(400ms);
    EXPECT_EQ(host->topModal(), nullptr) << "without a maker the tap opens nothing";

    auto maker = std::make_shared<RecordingTv>();
    withRegistered<TvPushPanelFactory>(maker, [&] {
        for (int round = 0; round < 2; ++round) {
            // Two clicks with no time between them fall into the same frame, and the second must
            // not open another sheet.
            click(tv);
            click(tv);
            settle(400ms);
            auto* frame = topPanelOf<BottomSheetFrame>(host);
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->body()->objectName(), "tv-panel");
            // A long region grid scrolls with the body; the panel's buttons stay in view.
            EXPECT_TRUE(frame->isScrollable());
            ASSERT_TRUE(frame->actions());
            EXPECT_EQ(frame->actions()->objectName(), "tv-actions");
            EXPECT_EQ(host->modalLayers().size(), 1) << "two taps in one frame open one sheet";
            // Closed and settled so that the next round starts without a modal layer and its count
            // of one holds.
            host->topModal()->close();
            settle(400ms);
        }
        EXPECT_EQ(maker->registrations, 1) << "the second tap finds the controller";
    });
}

TEST_F(HomePageTest, TheActivityEntryRefreshesWhatHasNotLoadedAndShowsThePanelWithoutATitleFrame) {
    showPage();
    HomeEntryButton* activity = page->entriesBar()->activityEntry();
    EXPECT_EQ(activity->objectName(), "intro_activity");
    ServiceRegistry& registry = ServiceRegistry::instance();
    // Clears both interfaces so that the idle service is the one the entry finds.
    registry.remove<CheckinServiceInterface>();
    registry.remove<ActivityServiceInterface>();
    auto idle = std::make_shared<IdleService>();
    // The shared pointers made here share ownership with idle but point to its base for the
    // interface, so both registrations lead to one object and one counter.
    registry.put<CheckinServiceInterface>(std::shared_ptr<CheckinServiceInterface>(idle, idle.get()));
    registry.put<ActivityServiceInterface>(std::shared_ptr<ActivityServiceInterface>(idle, idle.get()));

    click(activity);
    settle(400ms);
    EXPECT_EQ(idle->refreshes, 2) << "check-in and activities, neither awaited";
    EXPECT_EQ(host->topModal(), nullptr) << "no panel without its maker";

    auto maker = std::make_shared<RecordingActivityPanel>();
    withRegistered<ActivityCentrePanelFactory>(maker, [&] {
        click(activity);
        settle(400ms);
        ModalLayer* layer = host->topModal();
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->kind(), ModalLayer::Kind::sheet);
        EXPECT_EQ(layer->panel()->objectName(), "activity-panel") << "the panel is the sheet, no title frame";
        EXPECT_EQ(topPanelOf<BottomSheetFrame>(host), nullptr);
        layer->close();
        settle(400ms);
    });
    registry.remove<ActivityServiceInterface>();
    registry.remove<CheckinServiceInterface>();
}

// Shows that named routes and taps are each limited to once per frame by separate guards, so a
// route opened in a frame does not use up that frame's tap.
TEST_F(HomePageTest, NamedNavigationIsGuardedOncePerFrameApartFromTheTapGuard) {
    showPage();
    PushedRoutes navigator;
    int taps = 0;
    EXPECT_TRUE(openNamedRoute("/notifications").has_value());
    // Same frame as the call above, so nothing is pushed and the result is empty.
    EXPECT_FALSE(openNamedRoute("/tickets").has_value());
    runOncePerFrame([&] { ++taps; });
    EXPECT_EQ(navigator.pushed, QStringList{"/notifications"});
    EXPECT_EQ(taps, 1) << "the tap guard is its own";
    settle(50ms);
    EXPECT_TRUE(openNamedRoute("/tickets").has_value());
    EXPECT_EQ(navigator.pushed, (QStringList{"/notifications", "/tickets"}));

    // Moves on to a new frame, or the route opened just above would block the bell's first tap.
    settle(50ms);
    click(page->entriesBar()->notificationsEntry());
    click(page->entriesBar()->notificationsEntry());
    // One push comes from the direct call at the start and one from the two clicks.
    EXPECT_EQ(navigator.pushed.count("/notifications"), 2) << "the bell's second tap in the frame is dropped";
}

// Uses a window wider than the content limit, so that centring shows. The banner factory and the
// size are set before showPage, which builds the page and fits it to the window as it is then.
TEST_F(HomePageTest, TheHeaderAndTheBodyAreLaidOutAsTheScreenAsks) {
    auto banner = std::make_shared<RecordingBannerFactory>();
    ServiceRegistry::instance().put<NewUserCouponBannerFactory>(banner);
    window->resize(1500, 720);
    showPage();
    EXPECT_EQ(page->logo()->size(), QSize(28, 28));
    EXPECT_EQ(page->entriesBar()->height(), HomeEntriesBar::kHeight);
    ASSERT_TRUE(page->couponBanner());
    EXPECT_LE(page->desktopLayout()->width(), HomePage::kMaxContentWidth) << "centred, at most 1180";
    const QPoint left = page->desktopLayout()->mapTo(page, QPoint(0, 0));
    // At the full 1180 the column would start at (1500 - 1180) / 2 = 160. The tolerance of 1
    // covers rounding when the space left over is odd.
    EXPECT_NEAR(left.x(), (1500 - page->desktopLayout()->width()) / 2, 1);
    // The header stands over the centred column, not at the window's edges.
    EXPECT_EQ(page->logo()->x(), left.x());
    // QRect::right is the last pixel inside, hence the minus one: a column from 160 that is 1180
    // wide ends at 1339.
    EXPECT_EQ(page->entriesBar()->geometry().right(), left.x() + page->desktopLayout()->width() - 1);
    EXPECT_LT(page->couponBanner()->mapTo(page, QPoint(0, 0)).y(),
              page->desktopLayout()->mapTo(page, QPoint(0, 0)).y());
    EXPECT_EQ(page->scrollArea()->verticalScrollBar()->maximum(), 0) << "the content is exactly as high as the body";
    ServiceRegistry::instance().remove<NewUserCouponBannerFactory>();
}

}  // namespace

// Counts change signals over spans of fake time to show that pulses and the bell cause frames just
// while there is something to move. The spans follow one another within one bell cycle, so
// changing one of them shifts the phase of all the later checks.
TEST_F(HomePageTest, TheEntriesTakeFramesOnlyWhileTheirMarksShowAndMove) {
    showPage();
    SupportEntry* support = page->entriesBar()->supportEntry();
    NotificationsEntry* notifications = page->entriesBar()->notificationsEntry();
    auto* dotPulse = support->findChild<AlwaysOnPulse*>();
    auto* badgePulse = notifications->findChild<AlwaysOnPulse*>();
    ASSERT_TRUE(dotPulse && badgePulse);
    // The steps a value takes over `span`: one per frame it takes.
    const auto steps = [this](auto* sender, auto signal, std::chrono::milliseconds span) {
        int count = 0;
        const QMetaObject::Connection counting = QObject::connect(sender, signal, window.get(), [&count] { ++count; });
        settle(span);
        QObject::disconnect(counting);
        return count;
    };
    EXPECT_EQ(steps(dotPulse, &AnimationPattern::changed, 500ms), 0) << "no unread reply: no dot, no frames";
    EXPECT_EQ(steps(badgePulse, &AnimationPattern::changed, 500ms), 0) << "no notice: no badge, no frames";

    h->tickets->setUnread(true);
    h->notices->setPopupNotices(3);
    settle(100ms);
    // 500 ms hold five steps of 96 ms, so asking for four leaves room for where the span starts.
    EXPECT_GE(steps(dotPulse, &AnimationPattern::changed, 500ms), 4) << "the dot's glow breathes, a frame every 96 ms";
    EXPECT_GE(steps(badgePulse, &AnimationPattern::changed, 500ms), 4) << "the badge's glow breathes";
    // The bell swings in the first 35 % of every 4 s, then rests until the next cycle.
    ASSERT_TRUE(notifications->isShaking());
    // 100 ms, two spans of 500 ms and these 400 ms make 1500 ms since the notices came, past the
    // 1400 ms of swinging.
    settle(400ms);
    EXPECT_EQ(notifications->angle(), 0.0) << "resting";
    // Runs from 1500 ms to 3500 ms, all within the rest. One change is allowed for.
    EXPECT_LE(steps(notifications->shake(), &AppAnimation::valueChanged, 2000ms), 1) << "no frames while it rests";
    // Reaches 4100 ms, 100 ms into the next cycle. The following 500 ms hold ten steps of 48 ms,
    // and eight are enough.
    settle(600ms);
    EXPECT_GE(steps(notifications->shake(), &AppAnimation::valueChanged, 500ms), 8)
        << "it swings again, a frame every 48 ms";
}

// Watches which widgets are painted while only the two glows move, to keep a small animation from
// redrawing the window beneath the page.
TEST_F(HomePageTest, APulsesFrameRepaintsWithinThePageNotTheWindowUnderIt) {
    showPage();
    h->tickets->setUnread(true);
    h->notices->setPopupNotices(3);
    settle(300ms);
    // Starts after the marks have appeared, so the paints of showing the page and of the first
    // change are not counted.
    PaintWatch watch(window.get());
    settle(500ms);
    ASSERT_GT(watch.paints(), 0) << "the dot and the badge breathe";
    // The page fills its whole box with the background, so what lies under
    // it is never drawn for its frames.
    EXPECT_EQ(watch.paintsOf(window.get()), 0) << "the window under the page";
    EXPECT_GT(watch.paintsOf(page), 0) << "the page's own background under the glows";
    // This attribute tells Qt that the widget paints all its pixels itself, which lets it skip
    // what lies beneath. It holds only as long as the page really fills its whole box.
    EXPECT_TRUE(page->testAttribute(Qt::WA_OpaquePaintEvent));
}
