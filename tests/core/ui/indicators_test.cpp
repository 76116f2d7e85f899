/*
 * Checks the kit's small animated indicators on fake time: pulsing dots, an expandable row, a busy
 * bar and a fade effect. The tests read an animation in two ways. Setting its value by hand pins
 * the look at the ends without waiting for the clock, while advancing the clock with settle() pins
 * duration, curve and direction within a tolerance. The widgets hang below the fixture's window,
 * so the tests leave their deletion to it.
 */
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/expandable_help_item.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/tappable_widget.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/expanding_ring_dot.h"
#include "core/ui/paint/fade_switch_transition.h"
#include "core/ui/paint/glow_dot.h"
#include "core/ui/paint/pulse_ring_dot.h"
#include "core/ui/paint/shell_highlight_frame.h"
#include "core/ui/paint/transition_effect.h"
#include "kit_fixture.h"
#include "support/paint_watch.h"
#include "support/widget_events.h"

#include <cmath>

using namespace std::chrono_literals;

namespace {
using IndicatorsTest = KitTest;
}  // namespace

TEST_F(IndicatorsTest, AnExpandingRingDotOfSize10Occupies26AndItsRingGrowsFrom10To26WhileFading) {
    auto* dot = new ExpandingRingDot(Qt::red, true, 10, window.get());
    EXPECT_EQ(dot->size(), QSize(26, 26));
    ASSERT_TRUE(dot->animation()->isAnimating());
    dot->animation()->setValue(0);
    EXPECT_DOUBLE_EQ(dot->ringDiameter(), 10);
    EXPECT_NEAR(dot->ringOpacity(), 0.28, 1e-12);
    dot->animation()->setValue(1);
    EXPECT_DOUBLE_EQ(dot->ringDiameter(), 26);
    EXPECT_NEAR(dot->ringOpacity(), 0, 1e-12);
    dot->animation()->setValue(0.5);
    // The value runs evenly with time and the easing comes in when the diameter is read: 16 is the
    // growth from 10 to 26, scaled by the eased half.
    const double e = easeOutCurve().valueForProgress(0.5);
    EXPECT_NEAR(dot->ringDiameter(), 10 + 16 * e, 1e-9);

    // Repeats forwards only, every 1.8 s.
    auto* running = new ExpandingRingDot(Qt::red, true, 10, window.get());
    // A fresh dot starts its pulse at 0. After 900 of 1800 ms it is at 0.5; after 1900 ms it has
    // wrapped and stands 100 ms into the next pulse, 100 / 1800 = 0.055. Running backwards instead
    // would give about 0.94.
    settle(900ms);
    EXPECT_NEAR(running->animation()->value(), 0.5, 0.02);
    settle(1000ms);
    EXPECT_NEAR(running->animation()->value(), 0.055, 0.02);
}

TEST_F(IndicatorsTest, AnExpandingRingDotMadeWithoutPulsingNeverStarts) {
    auto* dot = new ExpandingRingDot(Qt::red, false, 8, window.get());
    settle(2s);
    EXPECT_FALSE(dot->animation()->isAnimating());
    EXPECT_EQ(dot->animation()->value(), 0);
    // The value is 0 at the start of a running pulse too, where the ring has an opacity of 0.28,
    // so the value alone cannot tell that the ring is hidden.
    EXPECT_EQ(dot->ringOpacity(), 0);
    // The box keeps its proportion to the dot: 26 for 10 is 2.6 times, and 2.6 × 8 = 20.8 needs 21
    // whole pixels.
    EXPECT_EQ(dot->size(), QSize(21, 21));
}

TEST_F(IndicatorsTest, APulseRingDotScalesTo2Point2AndFadesFrom0Point6) {
    auto* dot = new PulseRingDot(Qt::green, window.get());
    EXPECT_EQ(dot->size(), QSize(18, 18));
    dot->animation()->setValue(0);
    EXPECT_DOUBLE_EQ(dot->ringScale(), 1.0);
    EXPECT_DOUBLE_EQ(dot->ringOpacity(), 0.6);
    dot->animation()->setValue(1);
    EXPECT_DOUBLE_EQ(dot->ringScale(), 2.2);
    EXPECT_DOUBLE_EQ(dot->ringOpacity(), 0);
    // 1.5 s, eased out: at 750 ms the value is past half.
    auto* running = new PulseRingDot(Qt::green, window.get());
    settle(750ms);
    // Unlike the expanding ring's, this animation's own value is eased, so the expected value is
    // the curve at 750 / 1500 = 0.5 and not 0.5 itself.
    EXPECT_NEAR(running->animation()->value(), easeOutCurve().valueForProgress(0.5), 0.02);
}

TEST_F(IndicatorsTest, AGlowDotBreathesThereAndBack) {
    auto* dot = new GlowDot(window.get());
    EXPECT_EQ(dot->size(), QSize(10, 10));
    const QColor brand = AppPalette::light().brand;
    const BoxShadow low = GlowDot::glowFor(brand, 0);
    EXPECT_NEAR(low.color.alphaF(), 0.4, 0.01);
    EXPECT_DOUBLE_EQ(low.blurRadius, 6);
    EXPECT_DOUBLE_EQ(low.spread, 0.5);
    const BoxShadow high = GlowDot::glowFor(brand, 1);
    EXPECT_NEAR(high.color.alphaF(), 0.8, 0.01);
    EXPECT_DOUBLE_EQ(high.blurRadius, 10);
    settle(600ms);
    // One way takes 1200 ms: 600 ms is half-way up, and 1800 ms is the whole way up plus half the
    // way down.
    EXPECT_NEAR(dot->animation()->value(), 0.5, 0.03);
    settle(1200ms);
    EXPECT_NEAR(dot->animation()->value(), 0.5, 0.03) << "on its way back";
}

TEST_F(IndicatorsTest, AnExpandableHelpItemAnimatesOnlyWhenItsFlagChanges) {
    bool expanded = false;
    int taps = 0;
    auto* item = new ExpandableHelpItem(
        "common.retry", "common.error", expanded, [&] { ++taps; }, window.get());
    item->setGeometry(0, 0, 360, item->heightForWidth(360));
    item->show();
    settle();
    EXPECT_EQ(item->reveal(), 0);
    EXPECT_EQ(item->bodyHeight(), 0);
    EXPECT_EQ(item->titleView()->text(), appText("common.retry"));
    const int collapsed = item->heightForWidth(360);

    // The callback only counts the tap. The test then plays the owner and hands the new flag back
    // through setExpanded(), which is what has to move the row.
    click(item->header());
    EXPECT_EQ(taps, 1);
    item->setExpanded(!expanded);
    expanded = true;
    settle(130ms);
    // 130 ms is about half of the motion and the chevron turns along with it, 90 of 180 degrees.
    // The next 200 ms go past the end, so the values there are compared exactly.
    EXPECT_NEAR(item->reveal(), 0.5, 0.05);
    EXPECT_NEAR(item->chevronTurn(), 90, 10);
    settle(200ms);
    EXPECT_EQ(item->reveal(), 1);
    EXPECT_EQ(item->chevronTurn(), 180);
    EXPECT_GT(item->heightForWidth(360), collapsed);

    // The same flag again starts nothing.
    item->setExpanded(true);
    EXPECT_FALSE(item->animation()->isAnimating());
    EXPECT_EQ(item->reveal(), 1);

    auto* open = new ExpandableHelpItem("common.retry", "common.error", true, {}, window.get());
    EXPECT_EQ(open->reveal(), 1) << "created expanded, it starts at 1";
    EXPECT_FALSE(open->animation()->isAnimating());
}

TEST_F(IndicatorsTest, TheBusyBarCrossFadesIn180msWithoutJumping) {
    auto* bar = new ShellHighlightFrame(window.get());
    EXPECT_EQ(bar->height(), 2);
    EXPECT_EQ(bar->barOpacity(), 0);
    bar->setBusy(true);
    settle(90ms);
    const double half = bar->barOpacity();
    EXPECT_NEAR(half, 0.5, 0.1);
    // Off again half-way: it fades back from where it stands.
    bar->setBusy(false);
    settle(16ms);
    // A fade restarted from 1 would stand above the half-way opacity, and a jump to 0 would fall
    // below the lower bound.
    EXPECT_LE(bar->barOpacity(), half);
    EXPECT_GT(bar->barOpacity(), half - 0.2);
    settle(200ms);
    EXPECT_EQ(bar->barOpacity(), 0);
    bar->setBusy(true);
    settle(200ms);
    EXPECT_EQ(bar->barOpacity(), 1);
    // The indeterminate bar moves along.
    const auto early = ShellHighlightFrame::segments(0.2, 100);
    ASSERT_FALSE(early.isEmpty());
    // A segment is a start and an end along a bar 100 wide. At progress 0 there is nothing to draw
    // yet.
    EXPECT_LT(early.first().first, early.first().second);
    EXPECT_TRUE(ShellHighlightFrame::segments(0, 100).isEmpty());
}

TEST_F(IndicatorsTest, FadeSwitchTransitionFadesTheChildByTheAnimation) {
    auto* child = new QWidget(window.get());
    // The child owns the animation, so both go with the window.
    auto* animation = new AppAnimation(180ms, QEasingCurve(QEasingCurve::Linear), child);
    EXPECT_EQ(fadeSwitchTransition(child, animation), child);
    auto* effect = dynamic_cast<TransitionEffect*>(child->graphicsEffect());
    ASSERT_TRUE(effect);
    animation->setValue(0.25);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.25);
    animation->animateTo(1);
    settle(90ms);
    // The run from 0.25 to 1 takes the full 180 ms although part of the way is already done:
    // half-way it stands at 0.25 + 0.75 / 2 = 0.625.
    EXPECT_NEAR(effect->opacity(), 0.625, 0.1);
    settle(200ms);
    EXPECT_DOUBLE_EQ(effect->opacity(), 1);
}

TEST_F(IndicatorsTest, AGlowDotsPulseRepaintsOnlyItsGlowNeverThePlaceAroundIt) {
    auto* place = new QWidget(window.get());
    place->setGeometry(100, 100, 240, 80);
    place->show();
    auto* dot = new GlowDot(place);
    dot->move(115, 35);
    dot->show();
    // A whole breath: the glow has reached as far as it goes.
    settle(1300ms);
    // The glow is widest at 1. Rounding up keeps a partly covered edge pixel inside the allowed
    // area.
    const int reach = static_cast<int>(std::ceil(GlowDot::glowFor(AppPalette::light().brand, 1).extent()));
    const QRect glow =
        QRect(dot->mapTo(window.get(), QPoint(0, 0)), dot->size()).adjusted(-reach, -reach, reach, reach);
    // Watching starts after the first breath, so the paints of the first showing do not count.
    PaintWatch watch(window.get());
    settle(160ms);
    // Something must have been painted before the region can say anything. A repaint of the 240 ×
    // 80 parent would then reach beyond the glow.
    EXPECT_GT(watch.paintsOf(dot), 0) << "it breathes";
    EXPECT_TRUE(glow.contains(watch.region().boundingRect()))
        << "painted " << rectText(watch.region().boundingRect()) << ", the glow reaches " << rectText(glow);
}
