/*
 * Drives the reusable animation patterns through timed waits and checks their values, running
 * state and cost in frame tickers. A pattern is made as a child of an element of the fixture's
 * window, so deleting the element must also end its animation. The tests advance time with
 * `settle` and then compare a pattern's value with elapsed time divided by its duration. Ticker
 * counts come from the shared frame scheduler, so they are compared with a count taken before the
 * pattern was made.
 */
#include "core/frame_scheduler.h"
#include "core/ui/kit/cooldown_refresh_button.h"
#include "core/ui/paint/always_on_pulse.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/entrance_and_burst.h"
#include "core/ui/paint/entrance_once.h"
#include "core/ui/paint/flag_driven_pulse.h"
#include "core/ui/paint/glow_dot.h"
#include "core/ui/paint/idle_spinner.h"
#include "core/ui/paint/loading_row_pulse.h"
#include "core/ui/paint/two_way_toggle.h"
#include "kit_fixture.h"

#include "support/widget_events.h"

#include <QPointer>

#include <functional>
#include <numbers>

using namespace std::chrono_literals;

namespace {

class AnimationPatternsTest : public KitTest {
public:
    // An element of the window, as a screen would hold one.
    QWidget* element() {
        // The window is the parent, so elements that a test doesn't delete itself go with the
        // window.
        auto* widget = new QWidget(window.get());
        widget->show();
        return widget;
    }
    // The count belongs to the whole scheduler, not to one element: take it before making a
    // pattern and compare differences.
    static int tickers() { return FrameScheduler::instance().tickerCount(); }
};

TEST_F(AnimationPatternsTest, ARemovedElementLeavesNoTickerWhateverItsPatternRuns) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> make;
        // Tickers the pattern adds while it runs: 2 for the entrance with its burst, as they are
        // two animations with their own durations.
        int running;
    };
    const Case cases[] = {
        {"always-on pulse", [](QWidget* e) { new AlwaysOnPulse(1400ms, false, e); }, 1},
        {"loading row pulse", [](QWidget* e) { new LoadingRowPulse(e); }, 1},
        {"flag-driven pulse, on", [](QWidget* e) { new FlagDrivenPulse(1100ms, true, 1, true, e); }, 1},
        {"entrance once", [](QWidget* e) { new EntranceOnce(260ms, easeOutCubicCurve(), e); }, 1},
        {"entrance and burst", [](QWidget* e) { new EntranceAndBurst(BurstSpec::purchaseSuccess(), e); }, 2},
        {"working idle spinner", [](QWidget* e) { (new IdleSpinner(800ms, e))->setWorking(true); }, 1},
        {"turning toggle", [](QWidget* e) { (new TwoWayToggle(260ms, easeOutCubicCurve(), false, e))->setOn(true); },
         1},
        {"unread glow dot of the tab rail", [](QWidget* e) { (new GlowDot(e))->show(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = tickers();
        QPointer<QWidget> owner = element();
        c.make(owner);
        // The wait must stay below the shortest one-shot in the table, 260 ms: an entrance or
        // toggle that had ended would no longer be running when its ticker is counted.
        settle(100ms);
        EXPECT_EQ(tickers(), before + c.running);
        delete owner.data();
        // Checked before any more time passes: the ticker has to go during the delete itself. The
        // check after the next wait catches one that comes back later.
        EXPECT_EQ(tickers(), before);
        settle(100ms);
        EXPECT_EQ(tickers(), before);
    }
}

TEST_F(AnimationPatternsTest, TheLoadingRowPulsesThereAndBackEvery1200Ms) {
    auto* pulse = new LoadingRowPulse(element());
    // Times count from the start of the pulse. One way takes 1200 ms, so 304 ms gives 304 / 1200 =
    // 0.25, and 1808 ms is 608 ms into the way back: 1 - 608 / 1200 = 0.49.
    const std::pair<std::chrono::milliseconds, double> samples[] = {{0ms, 0.0},    {304ms, 0.25}, {608ms, 0.5},
                                                                    {1200ms, 1.0}, {1808ms, 0.5}, {2400ms, 0.0}};
    std::chrono::milliseconds at{0};
    for (const auto& [when, value] : samples) {
        // `settle` takes a span, not a point in time, so only the difference from the previous
        // sample is waited.
        settle(when - at);
        at = when;
        EXPECT_NEAR(pulse->value(), value, 0.03) << when.count();
    }
}

TEST_F(AnimationPatternsTest, AFlagDrivenPulseRestsAtItsRestValueAndStartsOverWhenTurnedOn) {
    // A rest value of 1 tells a jump to rest from a plain stop or a reset to 0; a rest value of 0
    // covers the other end.
    for (const double rest : {1.0, 0.0}) {
        SCOPED_TRACE(rest);
        auto* pulse = new FlagDrivenPulse(1100ms, true, rest, true, element());
        int changes = 0;
        // The pulse outlives this round: the count's connection ends with it.
        QObject counting;
        QObject::connect(pulse, &AnimationPattern::changed, &counting, [&changes] { ++changes; });
        EXPECT_TRUE(pulse->isRunning());
        settle(400ms);
        const double midway = pulse->value();
        // 400 ms of 1100 ms is about 0.36, well away from both rest values.
        EXPECT_GT(midway, 0.2);
        EXPECT_LT(midway, 0.5);

        pulse->setFlag(false);
        EXPECT_FALSE(pulse->isRunning());
        EXPECT_EQ(pulse->value(), rest) << "not where it happened to stop";
        settle(400ms);
        EXPECT_EQ(pulse->value(), rest);

        pulse->setFlag(true);
        EXPECT_TRUE(pulse->isRunning());
        EXPECT_EQ(pulse->value(), 0.0) << "a new start";
        settle(208ms);
        const double running = pulse->value();
        EXPECT_GT(running, 0.1);
        pulse->setFlag(true);
        // Exact equality holds because no time passes between the two readings; a restart would
        // have put the value back to 0.
        EXPECT_EQ(pulse->value(), running) << "on again while running changes nothing";
        EXPECT_GT(changes, 6) << "a frame every 96 ms over 0.6 s of running";
    }
}

TEST_F(AnimationPatternsTest, AnElementRemovedBeforeItsOptionalControllerExistedDisposesCleanly) {
    const int before = tickers();
    QPointer<QWidget> owner = element();
    auto* pulse = new FlagDrivenPulse(1800ms, false, 0, false, owner);
    settle(100ms);
    // The controller is made only when the flag first turns on, so destruction has to cope with a
    // null one.
    EXPECT_EQ(pulse->animation(), nullptr) << "off at start: no controller";
    EXPECT_EQ(pulse->value(), 0.0);
    EXPECT_EQ(tickers(), before);
    delete owner.data();
    settle(100ms);
    EXPECT_EQ(tickers(), before);

    // One made later is released with its element as well.
    owner = element();
    pulse = new FlagDrivenPulse(1800ms, false, 0, false, owner);
    pulse->setFlag(true);
    ASSERT_NE(pulse->animation(), nullptr);
    // A QPointer turns null when its object is destroyed, which shows that the controller was
    // deleted and not merely stopped.
    QPointer<AppAnimation> made = pulse->animation();
    delete owner.data();
    EXPECT_TRUE(made.isNull());
    EXPECT_EQ(tickers(), before);
}

TEST_F(AnimationPatternsTest, ASeededBurstDrawsTheSameParticlesEveryTimeOncePerElement) {
    auto* first = new EntranceAndBurst(BurstSpec::purchaseSuccess(), element());
    auto* second = new EntranceAndBurst(BurstSpec::purchaseSuccess(), element());
    const QList<BurstParticle> drawn = first->particles();
    ASSERT_EQ(drawn.size(), 14);
    // std::mt19937 seeded with 42 starts 1608637542, 3421126067, 4083286876,
    // 787846414, 3143890026: one value each for direction, distance, size
    // and delay of the first particle, then the second's direction.
    constexpr double kScale = 4294967296.0;
    // Dividing a 32-bit draw by 2^32 gives a fraction in [0, 1), which is then scaled into the
    // range. Here 0.3745 of a full turn is about 2.353 rad, 0.7965 gives a distance of 97.79,
    // 0.9507 a radius of 7.80 and 0.1834 a delay of 0.0275.
    EXPECT_DOUBLE_EQ(drawn[0].angle, 1608637542 / kScale * 2 * std::numbers::pi);
    EXPECT_DOUBLE_EQ(drawn[0].distance, 50 + 60 * (3421126067 / kScale));
    EXPECT_DOUBLE_EQ(drawn[0].radius, 4 + 4 * (4083286876 / kScale));
    EXPECT_DOUBLE_EQ(drawn[0].delay, 0.15 * (787846414 / kScale));
    EXPECT_EQ(drawn[0].mix, 0.0) << "no phase";
    // The fifth draw belongs to the second particle, so a seeded burst without phases must not
    // spend a draw on `mix`. Changing the order or number of draws shifts all later particles.
    EXPECT_DOUBLE_EQ(drawn[1].angle, 3143890026 / kScale * 2 * std::numbers::pi);
    for (int i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(second->particles()[i].angle, drawn[i].angle) << i;
        EXPECT_EQ(second->particles()[i].distance, drawn[i].distance) << i;
        EXPECT_EQ(second->particles()[i].radius, drawn[i].radius) << i;
        EXPECT_EQ(second->particles()[i].delay, drawn[i].delay) << i;
    }
    // The list stays while the element lives and its animations run.
    settle(600ms);
    for (int i = 0; i < drawn.size(); ++i) EXPECT_EQ(first->particles()[i].angle, drawn[i].angle);
}

TEST_F(AnimationPatternsTest, AnUnseededBurstDrawsFreshParticlesWithinItsRanges) {
    auto* first = new EntranceAndBurst(BurstSpec::redeemReward(), element());
    auto* second = new EntranceAndBurst(BurstSpec::redeemReward(), element());
    ASSERT_EQ(first->particles().size(), 18);
    int same = 0;
    for (int i = 0; i < 18; ++i) {
        for (const BurstParticle& p : {first->particles()[i], second->particles()[i]}) {
            EXPECT_GE(p.angle, 0);
            EXPECT_LT(p.angle, 2 * std::numbers::pi);
            EXPECT_GE(p.distance, 60);
            EXPECT_LT(p.distance, 130);
            EXPECT_GE(p.radius, 4);
            EXPECT_LT(p.radius, 9);
            EXPECT_GE(p.delay, 0);
            EXPECT_LT(p.delay, 0.15);
            EXPECT_GE(p.mix, 0);
            EXPECT_LT(p.mix, 1);
        }
        // Single matches are tolerated; only all 18 angles being equal would mean that both bursts
        // drew the same sequence.
        if (first->particles()[i].angle == second->particles()[i].angle) ++same;
    }
    EXPECT_LT(same, 18);
    double phases = 0;
    for (const BurstParticle& p : first->particles()) phases += p.mix;
    // 0 is a valid phase for a single particle, so the sum is tested instead of each value.
    EXPECT_GT(phases, 0) << "each particle has a phase";
}

TEST_F(AnimationPatternsTest, TheEntranceAndTheBurstStartTogetherAndEndAt480And1200Ms) {
    auto* pattern = new EntranceAndBurst(BurstSpec::purchaseSuccess(), element());
    EXPECT_TRUE(pattern->entrance()->isAnimating());
    EXPECT_TRUE(pattern->burst()->isAnimating());
    // One 16 ms frame past the entrance's 480 ms. The second wait brings the total to 1216 ms, one
    // frame past the burst's 1200 ms.
    settle(496ms);
    EXPECT_EQ(pattern->entrance()->value(), 1.0);
    EXPECT_TRUE(pattern->burst()->isAnimating());
    EXPECT_NEAR(pattern->burst()->value(), 496.0 / 1200, 0.02);
    settle(720ms);
    EXPECT_EQ(pattern->burst()->value(), 1.0);
    EXPECT_FALSE(pattern->burst()->isAnimating());
}

TEST_F(AnimationPatternsTest, AnIdleSpinnerTurnsOnlyWhileWorkIsInProgress) {
    const int before = tickers();
    auto* spinner = new IdleSpinner(800ms, element());
    EXPECT_FALSE(spinner->isSpinning());
    EXPECT_EQ(tickers(), before) << "made at start but not started";
    spinner->setWorking(true);
    settle(208ms);
    EXPECT_TRUE(spinner->isSpinning());
    // 208 / 800 = 0.26. Another 800 ms is one whole turn, so the same value returns.
    EXPECT_NEAR(spinner->value(), 0.26, 0.03);
    settle(800ms);
    EXPECT_NEAR(spinner->value(), 0.26, 0.03) << "it repeats";
    spinner->setWorking(false);
    EXPECT_FALSE(spinner->isSpinning());
    EXPECT_EQ(spinner->value(), 0.0) << "stopped and reset";
    EXPECT_EQ(tickers(), before);
}

TEST_F(AnimationPatternsTest, ATwoWayToggleRunsForwardOnAndBackOff) {
    // With a linear curve the value is the fraction of time elapsed: 128 / 260 = 0.49.
    auto* toggle = new TwoWayToggle(260ms, QEasingCurve(QEasingCurve::Linear), false, element());
    EXPECT_EQ(toggle->value(), 0.0);
    toggle->setOn(true);
    settle(128ms);
    const double halfway = toggle->value();
    EXPECT_NEAR(halfway, 0.5, 0.05);
    toggle->setOn(false);
    settle(32ms);
    EXPECT_LT(toggle->value(), halfway) << "back from where it stood";
    // Longer than a full 260 ms run, so the way back has ended wherever it began.
    settle(300ms);
    EXPECT_EQ(toggle->value(), 0.0);
    toggle->setOn(false);
    EXPECT_FALSE(toggle->animation()->isAnimating()) << "the same flag again does nothing";

    auto* on = new TwoWayToggle(260ms, easeOutCubicCurve(), true, element());
    EXPECT_EQ(on->value(), 1.0) << "at rest on the flag's side";
}

TEST_F(AnimationPatternsTest, AnEntranceRunsOnceAndAgainOnlyWhenReplayed) {
    auto* entrance = new EntranceOnce(260ms, easeOutCubicCurve(), element());
    EXPECT_TRUE(entrance->isRunning());
    // 17 frames of 16 ms, the first frame boundary after 260 ms.
    settle(272ms);
    EXPECT_EQ(entrance->value(), 1.0);
    EXPECT_FALSE(entrance->isRunning());
    settle(500ms);
    EXPECT_EQ(entrance->value(), 1.0);
    entrance->replay();
    // Read without waiting: the replay itself sets the value back to 0, not the next frame.
    EXPECT_EQ(entrance->value(), 0.0);
    EXPECT_TRUE(entrance->isRunning());
}

TEST_F(AnimationPatternsTest, TheBuiltElementsRunTheirTablesTimings) {
    // The tab rail's unread dot: 1200 ms there and back from its start.
    auto* dot = new GlowDot(element());
    settle(608ms);
    EXPECT_NEAR(dot->animation()->value(), 0.5, 0.03);
    settle(592ms);
    EXPECT_NEAR(dot->animation()->value(), 1.0, 0.03);
    settle(608ms);
    EXPECT_NEAR(dot->animation()->value(), 0.5, 0.03);

    // The shared refresh button: idle until a refresh runs, one turn per 800 ms.
    bool finish = false;
    // The refresh polls `finish` every 50 ms, so the test decides how long it runs. The flag is a
    // captured local, so it must be set, and the coroutine given time to see it, before the test
    // returns.
    auto* button = new CooldownRefreshButton(
        [&finish]() -> QCoro::Task<> {
            while (!finish) co_await TimerService::instance().sleepFor(50ms);
        },
        60s, element());
    button->show();
    EXPECT_EQ(CooldownRefreshButton::kTurn, 800ms);
    settle(400ms);
    EXPECT_EQ(button->turn(), 0.0) << "idle until a refresh runs";
    click(button);
    settle(400ms);
    // The turn counts from the click, not from the button's creation: 400 / 800 = 0.5.
    EXPECT_NEAR(button->turn(), 0.5, 0.03);
    settle(800ms);
    EXPECT_NEAR(button->turn(), 0.5, 0.03) << "a whole turn later";
    finish = true;
    // Leaves room for the 50 ms poll under way to wake and see the flag.
    settle(100ms);
    EXPECT_FALSE(button->isRunning());
    EXPECT_EQ(button->turn(), 0.0) << "stopped and reset";
}

}  // namespace
