#include "core/ui/paint/animation_visibility.h"
#include "core/frame_scheduler.h"
#include "core/ui/paint/always_on_pulse.h"
#include "core/ui/paint/app_animation.h"
#include "kit_fixture.h"

#include <QList>

using namespace std::chrono_literals;

namespace {

// A window whose only animations are the ones a test makes, so the frame
// scheduler runs frames exactly while one of them takes them.
class AnimationVisibilityTest : public KitTest {
public:
    QWidget* element() {
        auto* widget = new QWidget(window.get());
        widget->setGeometry(10, 10, 40, 40);
        widget->show();
        return widget;
    }
    static quint64 frames() { return FrameScheduler::instance().frameCount(); }
    static int tickers() { return FrameScheduler::instance().tickerCount(); }
};

}  // namespace

TEST_F(AnimationVisibilityTest, AWindowThatCannotBeSeenRunsNoFramesAndItsPulsePicksUpWhereTheClockSays) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> takeAway;
        std::function<void(QWidget*)> giveBack;
    };
    const Case cases[] = {
        {"hidden to the tray", [](QWidget* w) { w->hide(); }, [](QWidget* w) { w->show(); }},
        {"minimised", [](QWidget* w) { w->showMinimized(); }, [](QWidget* w) { w->showNormal(); }},
        {"covered by other windows, as the platform layer reports",
         [](QWidget* w) { AnimationVisibility::instance().setObscured(w->windowHandle(), true); },
         [](QWidget* w) { AnimationVisibility::instance().setObscured(w->windowHandle(), false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* owner = element();
        auto* pulse = new AlwaysOnPulse(1400ms, false, owner);
        settle(100ms);
        ASSERT_EQ(tickers(), 1);
        const quint64 before = frames();
        settle(320ms);
        // 320 ms are 20 frames of the frame clock, of which a pulse takes every sixth.
        EXPECT_GE(frames() - before, 3u) << "shown, it takes a pulse's frames";
        EXPECT_LE(frames() - before, 4u) << "and no more than a pulse needs";

        c.takeAway(window.get());
        settle(50ms);
        const quint64 away = frames();
        settle(2s);
        EXPECT_EQ(frames(), away) << "no frame while the window cannot be seen";
        EXPECT_EQ(tickers(), 0);
        EXPECT_TRUE(pulse->animation()->isAnimating()) << "it runs on, without frames";
        // 100 + 320 + 50 + 2000 ms after its start: 1070 ms into its second cycle.
        EXPECT_NEAR(pulse->value(), 1070.0 / 1400.0, 0.02) << "its value follows the clock";

        c.giveBack(window.get());
        settle(48ms);
        EXPECT_EQ(tickers(), 1);
        EXPECT_GT(frames(), away) << "frames again once it can be seen";
        EXPECT_NEAR(pulse->value(), 1118.0 / 1400.0, 0.02);
        delete owner;
    }
}

TEST_F(AnimationVisibilityTest, ATweenInAWindowThatCannotBeSeenStillEndsOnTimeWithoutFrames) {
    QWidget* owner = element();
    auto* tween = new AppAnimation(260ms, QEasingCurve(QEasingCurve::Linear), owner);
    int finished = 0;
    QList<double> changed;
    QObject::connect(tween, &AppAnimation::finished, owner, [&finished] { ++finished; });
    QObject::connect(tween, &AppAnimation::valueChanged, owner, [&changed](double value) { changed << value; });
    window->hide();
    settle(50ms);
    const quint64 before = frames();
    tween->animateTo(1);
    settle(100ms);
    EXPECT_NEAR(tween->value(), 100.0 / 260.0, 0.02);
    EXPECT_EQ(finished, 0);
    settle(200ms);
    EXPECT_EQ(finished, 1) << "its end comes at its time";
    EXPECT_EQ(tween->value(), 1);
    EXPECT_FALSE(tween->isAnimating());
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last(), 1.0) << "and its last value is told";
    EXPECT_EQ(frames(), before) << "none of it took a frame";
}

TEST_F(AnimationVisibilityTest, APulseOfAHiddenElementTakesNoFramesWhileATweenOfOneStillRuns) {
    // A page of another tab: the window shows, the element does not.
    QWidget* page = element();
    auto* pulse = new AlwaysOnPulse(1200ms, true, page);
    settle(50ms);
    page->hide();
    settle(50ms);
    const quint64 hidden = frames();
    settle(1s);
    EXPECT_EQ(frames(), hidden) << "a repeat nobody sees takes no frame";
    EXPECT_TRUE(pulse->animation()->isAnimating());

    // What a tween drives may be more than a picture (an effect, a layout, the
    // step after it): it takes its frames while the window can be seen.
    auto* tween = new AppAnimation(200ms, QEasingCurve(QEasingCurve::Linear), page);
    int changed = 0;
    QObject::connect(tween, &AppAnimation::valueChanged, page, [&changed] { ++changed; });
    tween->animateTo(1);
    settle(96ms);
    EXPECT_GE(changed, 4) << "its steps arrive frame by frame";
    settle(150ms);
    EXPECT_EQ(tween->value(), 1);

    page->show();
    settle(32ms);
    EXPECT_EQ(tickers(), 1) << "the pulse again";
}
