/*
 * Drives the kit's status widgets with simulated input and a clock moved by hand, then reads their
 * state back through getters. A scripted refresh sleeps on the timer service, so a run started by
 * a pull, wheel, key or click stays pending until the test advances `time`. Cooldown checks
 * therefore add up the advances since the accepted start. The offline tests register a fake
 * monitor, flip its flag and compare the content's geometry with the banner's height. The fake
 * declares Q_OBJECT in a .cpp file, which is why the .moc file is included at the end.
 */
#include "core/async.h"
#include "core/frame_scheduler.h"
#include "core/ui/kit/app_toast_card.h"
#include "core/ui/kit/cooldown_refresh_button.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/offline_banner_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/skeleton_block.h"
#include "core/ui/kit/text_style.h"
#include "kit_fixture.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace {
// A stand-in for the network monitor: just its observable flag.
class FakeNetworkMonitor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)

public:
    // Backs the Q_PROPERTY, so code that holds a plain QObject pointer can read the flag by name
    // and follow its notify signal.
    bool offline() const { return m_offline; }
    void setOffline(bool offline) {
        // Setting the value it already has emits nothing, so listeners see real changes and no
        // repeats.
        if (m_offline == offline) return;
        m_offline = offline;
        emit offlineChanged(offline);
    }

signals:
    void offlineChanged(bool offline);

private:
    bool m_offline = false;
};

// A refresh action whose runs the test counts and ends by hand.
struct ScriptedRefresh {
    // Counted when a run starts, not when it ends, so a refused trigger leaves it unchanged even
    // while an earlier run is pending.
    int calls = 0;
    bool fail = false;
    std::chrono::milliseconds duration = 1s;

    // A static coroutine that takes the object as a parameter: the pointer is kept in the
    // coroutine frame. Were the lambda in action() itself the coroutine, its captured `this` would
    // live in the lambda object and could vanish while the run sleeps.
    static QCoro::Task<> run(ScriptedRefresh* self) {
        ++self->calls;
        // Copied before the suspension, so a test that changes `fail` during a run affects the
        // next run and not the pending one. After the sleep `self` is not read again.
        const bool fail = self->fail;
        co_await TimerService::instance().sleepFor(self->duration);
        if (fail) throw std::runtime_error("refresh failed");
    }
    // The returned function keeps a bare pointer to this object, which has to outlive every call
    // of it.
    std::function<QCoro::Task<>()> action() {
        return [this] { return run(this); };
    }
};

// Content at least 2000 px high in a view of 500 px gives the scroll bar a real range; with
// shorter content, setValue(300) would be clamped and the scrolled-list test would prove nothing.
QScrollArea* tallList() {
    auto* list = new QScrollArea;
    auto* content = new QWidget;
    content->setMinimumHeight(2000);
    list->setWidget(content);
    list->setWidgetResizable(true);
    return list;
}

class StatusViewsTest : public KitTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        // Failures of the pull-to-refresh reach the error hook; count them.
        setUncaughtErrorHook([this](std::exception_ptr) { ++uncaught; });
    }
    void TearDown() override {
        KitTest::TearDown();
        // The hook captures the fixture, so it is emptied before the fixture object is destroyed.
        setUncaughtErrorHook({});
    }

    CooldownRefreshView* pullView(ScriptedRefresh& refresh) {
        auto* view = new CooldownRefreshView(tallList(), refresh.action(), window.get());
        view->resize(400, 500);
        view->show();
        // Lets the show and layout events run, so the viewport has its final geometry before a
        // drag is sent to it.
        pumpEvents();
        return view;
    }
    // Drags three arm distances. Resistance halves the finger's way, as the short pull below
    // relies on, so the view counts about 1.5 arm distances, clearly past the threshold.
    void pull(CooldownRefreshView* view) {
        QWidget* viewport = view->child()->viewport();
        drag(viewport, QPointF(200, 20), QPointF(200, 20 + 3 * CooldownRefreshView::kArmDistance));
    }

    // Pull failures arrive here through the hook; the button tests expect it to stay 0, since the
    // button keeps its failures to itself.
    int uncaught = 0;
};
}  // namespace

TEST_F(StatusViewsTest, LoadErrorViewFallsBackToTheLoadFailedTextAndRetriesOnEveryPress) {
    int retries = 0;
    auto* view = new LoadErrorView(
        std::nullopt, [&retries] { ++retries; }, window.get());
    view->resize(400, 300);
    view->show();
    EXPECT_EQ(view->messageView()->text(), appText("error.load_failed"));
    EXPECT_EQ(view->retryButton()->label(), appText("common.retry"));
    // Two presses in a row must give two retries: unlike the refresh widgets, this button has no
    // cooldown.
    click(view->retryButton());
    click(view->retryButton());
    EXPECT_EQ(retries, 2);

    auto* given = new LoadErrorView(
        QString("Server busy"), [] {}, window.get());
    EXPECT_EQ(given->messageView()->text(), "Server busy");
}

TEST_F(StatusViewsTest, EmptyStateShowsTitleMessageAndAction) {
    int taps = 0;
    auto* action = new PrimaryButton("Add device", [&taps] { ++taps; });
    auto* empty = new IllustratedEmptyState(AppIcons::inbox, "No devices", QString("Sign in on another device"), action,
                                            window.get());
    empty->resize(400, empty->heightForWidth(400));
    empty->show();
    EXPECT_EQ(empty->titleView()->text(), "No devices");
    ASSERT_NE(empty->messageView(), nullptr);
    // QRect::bottom() is the last row inside the rectangle. With a message ending at row 119 the
    // action must start at row 139 or lower, which leaves at least 19 free rows between them.
    EXPECT_GT(action->geometry().top(), empty->messageView()->geometry().bottom() + 19);
    click(action);
    EXPECT_EQ(taps, 1);
    // Without a message no view is created for it, and the height for the same width shrinks
    // accordingly.
    auto* bare = new IllustratedEmptyState(AppIcons::inbox, "Nothing yet", std::nullopt, nullptr, window.get());
    EXPECT_EQ(bare->messageView(), nullptr);
    EXPECT_LT(bare->heightForWidth(400), empty->heightForWidth(400));
}

TEST_F(StatusViewsTest, WithoutANetworkMonitorTheContentIsPassedThroughUntouched) {
    auto* content = new QWidget;
    auto* banner = new OfflineBannerHost(content, window.get());
    banner->resize(800, 600);
    banner->show();
    // No monitor was registered in this test, so the host reserves no strip and the content gets
    // the full 800 x 600.
    EXPECT_FALSE(banner->hasMonitor());
    EXPECT_EQ(banner->bannerHeight(), 0);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 800, 600));
}

TEST_F(StatusViewsTest, GoingOfflineMovesTheContentBelowTheBannerAndTakesTheSafeAreaOnce) {
    FakeNetworkMonitor monitor;
    NeighbourServices::setNetworkMonitor([&monitor] { return &monitor; });
    host->setInsets(ViewInsets{.safeTop = 24});
    auto* content = new QWidget;
    auto* banner = new OfflineBannerHost(content, window.get());
    banner->resize(800, 600);
    banner->show();
    // While online no strip is drawn: the content reaches the top edge and is told to keep clear
    // of the 24 px inset itself.
    EXPECT_EQ(content->geometry().top(), 0);
    EXPECT_EQ(banner->childSafeAreaTop(), 24);

    monitor.setOffline(true);
    EXPECT_TRUE(banner->isOffline());
    // 12 * 1.3 is 15.6, rounded up to 16, so the strip is 24 + 6 + 16 + 6 = 52 px and the content
    // keeps 548 of the 600 px.
    const int strip = 24 + 6 + static_cast<int>(std::ceil(12 * 1.3)) + 6;
    EXPECT_EQ(banner->bannerHeight(), strip);
    EXPECT_EQ(content->geometry(), QRect(0, strip, 800, 600 - strip));
    // The strip already contains the 24 px inset; passing it on to the child as well would leave
    // the gap twice.
    EXPECT_EQ(banner->childSafeAreaTop(), 0) << "the banner took the safe area";

    monitor.setOffline(false);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(banner->childSafeAreaTop(), 24);
}

// A banner whose text grows (the text scale, a language): the strip stays
// the banner's own and the content starts below it, never under it.
TEST_F(StatusViewsTest, TheOfflineStripKeepsItsOwnSpaceWhenItsTextGrows) {
    FakeNetworkMonitor monitor;
    NeighbourServices::setNetworkMonitor([&monitor] { return &monitor; });
    // Content in a colour no banner uses.
    auto* content = new QWidget;
    // Without the automatic fill a plain QWidget paints no background of its own, and the search
    // for green pixels would find none wherever the content lay.
    content->setAutoFillBackground(true);
    QPalette fill = content->palette();
    fill.setColor(QPalette::Window, QColor(0, 200, 0));
    content->setPalette(fill);
    auto* banner = new OfflineBannerHost(content, window.get());
    banner->resize(600, 400);
    banner->show();
    monitor.setOffline(true);
    // Counts pixels of the content's exact green in the rows that belong to the strip. It looks at
    // the painted result, so it also catches an overlap that the geometry alone would not show.
    const auto contentInStrip = [&] {
        const QImage shot = banner->grab().toImage();
        int green = 0;
        for (int y = 0; y < banner->bannerHeight(); ++y)
            for (int x = 0; x < shot.width(); ++x) green += shot.pixelColor(x, y) == QColor(0, 200, 0) ? 1 : 0;
        return green;
    };
    struct Case {
        const char* name;
        qreal textScale;
    };
    for (const Case& c : {Case{"as built", 1.0}, Case{"larger text", 1.4}}) {
        SCOPED_TRACE(c.name);
        TextStyle::setTextScale(c.textScale);
        // The changed scale is announced by a LanguageChange event, which sendEvent delivers at
        // once; processEvents then runs the layout work that was posted in answer to it.
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(banner, &change);
        QCoreApplication::processEvents();
        EXPECT_GE(content->geometry().top(), banner->bannerHeight()) << "the content starts under the strip";
        EXPECT_EQ(contentInStrip(), 0) << "the content shows in the banner's strip";
    }
    // The text scale is static and outlives the fixture, so it is put back for the tests that
    // follow.
    TextStyle::setTextScale(1.0);
}

TEST_F(StatusViewsTest, PullsWithinTheCooldownEndAtOnceAndSixtySecondsLaterRefresh) {
    ScriptedRefresh refresh;
    CooldownRefreshView* view = pullView(refresh);
    pull(view);
    EXPECT_EQ(refresh.calls, 1);
    EXPECT_TRUE(view->isRefreshing());
    time->advance(1s);
    EXPECT_FALSE(view->isRefreshing());

    // 1 s for the run plus 58 s makes 59 s since the pull was accepted, one second short of the
    // cooldown.
    time->advance(58s);  // 59 s after the accepted pull
    int completed = 0;
    // Context object of the connection. It is declared after the counter and so destroyed before
    // it, which cuts the connection while the captured reference is still valid.
    QObject listening;
    QObject::connect(view, &CooldownRefreshView::pullCompleted, &listening, [&completed] { ++completed; });
    pull(view);
    // A refused pull still reports completion, immediately and without calling the action.
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(refresh.calls, 1);
    EXPECT_FALSE(view->isRefreshing());

    // 60 s after the start is 59 s after the end of the first run, so the cooldown counts from the
    // start. The refused pull at 59 s has not extended it.
    time->advance(1s);  // 60 s
    pull(view);
    EXPECT_EQ(refresh.calls, 2);
}

TEST_F(StatusViewsTest, AFailedPullRefreshCanBeRepeatedAtOnce) {
    ScriptedRefresh refresh;
    refresh.fail = true;
    CooldownRefreshView* view = pullView(refresh);
    pull(view);
    time->advance(1s);
    EXPECT_EQ(uncaught, 1) << "the failure goes on to the error hook";
    EXPECT_FALSE(view->isRefreshing());
    // The second pull comes 1 s after the first and is accepted, so a failed run leaves no
    // cooldown behind.
    refresh.fail = false;
    pull(view);
    EXPECT_EQ(refresh.calls, 2);
}

TEST_F(StatusViewsTest, ShortPullsScrolledListsAndRunningRefreshesDoNotTrigger) {
    ScriptedRefresh refresh;
    CooldownRefreshView* view = pullView(refresh);
    QWidget* viewport = view->child()->viewport();
    drag(viewport, QPointF(200, 20), QPointF(200, 20 + CooldownRefreshView::kArmDistance));
    EXPECT_EQ(refresh.calls, 0) << "half the arm distance after resistance";
    view->child()->verticalScrollBar()->setValue(300);
    pull(view);
    EXPECT_EQ(refresh.calls, 0) << "a drag in a scrolled list is no pull";
    view->child()->verticalScrollBar()->setValue(0);
    // Time stands still between these two pulls, so the first run is still pending when the second
    // arrives; one call in total shows that the second was dropped.
    pull(view);
    pull(view);
    EXPECT_EQ(refresh.calls, 1);
}

TEST_F(StatusViewsTest, WheelAtTheTopAndTheRefreshKeyPullToo) {
    ScriptedRefresh refresh;
    CooldownRefreshView* view = pullView(refresh);
    QWidget* viewport = view->child()->viewport();
    // Four upward steps of 40 add up to a pull of 160, but a wheel has no release event. The view
    // waits for kWheelRelease without further steps before it treats the pull as let go.
    for (int i = 0; i < 4; ++i) wheel(viewport, QPointF(200, 200), QPoint(0, 40));
    EXPECT_EQ(refresh.calls, 0) << "released only when the wheel stops";
    time->advance(CooldownRefreshView::kWheelRelease);
    EXPECT_EQ(refresh.calls, 1);
    // Steps past the cooldown of the previous refresh; without it the key press would be refused.
    time->advance(60s);
    pressKey(view->child(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(refresh.calls, 2);
    time->advance(60s);
    pressKey(view->child(), Qt::Key_F5);
    EXPECT_EQ(refresh.calls, 3);
}

TEST_F(StatusViewsTest, RefreshButtonIgnoresTapsWhileRunningAndWithinItsCooldown) {
    ScriptedRefresh refresh;
    // Long enough for a second tap to fall inside the run, well before the 60 s cooldown is over.
    refresh.duration = 5s;
    auto* button = new CooldownRefreshButton(refresh.action(), 60s, window.get());
    button->show();
    click(button);
    EXPECT_TRUE(button->isRunning());
    time->advance(200ms);
    EXPECT_GT(button->turn(), 0) << "the icon turns while it runs";
    click(button);
    EXPECT_EQ(refresh.calls, 1);
    // 200 ms and 4800 ms make up the 5 s run, so it has just ended here.
    time->advance(4800ms);
    EXPECT_FALSE(button->isRunning());
    EXPECT_EQ(button->turn(), 0) << "upright again";

    // 59 s after the start of the accepted refresh, finished or not: nothing.
    time->advance(54s);
    click(button);
    EXPECT_EQ(refresh.calls, 1);
    EXPECT_FALSE(button->isRunning());
    // Now 60 s after the first tap but 55 s after its run ended: the button counts its cooldown
    // from the start, too.
    time->advance(1s);
    click(button);
    EXPECT_EQ(refresh.calls, 2);
}

TEST_F(StatusViewsTest, AFailedButtonRefreshAllowsTheNextTapAtOnceAndShowsNothing) {
    ScriptedRefresh refresh;
    refresh.fail = true;
    auto* button = new CooldownRefreshButton(refresh.action(), 60s, window.get());
    button->show();
    click(button);
    time->advance(1s);
    EXPECT_FALSE(button->isRunning());
    EXPECT_EQ(host->toastCard(), nullptr);
    // Here the button differs from the pull view, which hands its failure to the error hook.
    EXPECT_EQ(uncaught, 0) << "the failure goes no further";
    click(button);
    EXPECT_EQ(refresh.calls, 2);
}

TEST_F(StatusViewsTest, ARefreshButtonClosedWhileRunningIsLeftAlone) {
    ScriptedRefresh refresh;
    // The failure makes the run throw after its button is gone, which is the harder way for it to
    // end.
    refresh.fail = true;
    auto* button = new CooldownRefreshButton(refresh.action(), 60s, window.get());
    button->show();
    click(button);
    delete button;
    // Wakes the sleeping run; without this step the test would finish before the code that follows
    // the deletion had run.
    time->advance(1s);
    EXPECT_EQ(refresh.calls, 1);
    EXPECT_EQ(uncaught, 0);
}

TEST_F(StatusViewsTest, SkeletonColourBreathesBetweenSurfaceAndTintEvery1200Ms) {
    auto* block = new SkeletonBlock(std::nullopt, 14, 6, window.get());
    block->resize(300, 14);
    const AppPalette& palette = AppPalette::light();
    EXPECT_EQ(block->currentColor(), palette.surfaceVariant);
    block->show();
    // One extra frame is added to the 1200 ms half cycle, and the phase is compared with a margin
    // because it moves in frame steps. The next 1200 ms bring it back towards 0, so a full breath
    // takes 2400 ms.
    time->advance(1200ms + FrameScheduler::kFrameInterval);
    EXPECT_GT(block->phase(), 0.95);
    time->advance(1200ms);
    EXPECT_LT(block->phase(), 0.05) << "back again: it runs forwards and backwards";
    auto* sized = new SkeletonBlock(80, 16, 6, window.get());
    EXPECT_EQ(sized->sizeHint(), QSize(80, 16));
}

#include "status_views_test.moc"
