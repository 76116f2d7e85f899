/*
 * Tests the reward dialog from its motion formulas up to the presenter that the activity code
 * calls. The badge and particle tests feed known inputs and compare exact numbers; the others show
 * a dialog, move fake time and check what is on screen. A TaskProbe tells when the shown dialog's
 * task has ended, which must not happen before the dialog is closed. The last test samples the
 * loading row's pulse frame by frame.
 */
#include "reward_dialog_fixture.h"

#include "core/service_registry.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/reward_celebration.h"
#include "core/ui/paint/app_animation.h"
#include "home/ui/activity_centre_panel_factory.h"
#include "home/ui/new_user_coupon_banner_factory.h"
#include "referral/activity_ui_hooks.h"
#include "referral/ui/activity_ui.h"
#include "referral/ui/loading_more_row.h"
#include "referral/ui/reward_dialog.h"
#include "referral/ui/stat_tile.h"
#include "support/overlay_panels.h"
#include "support/task_runner.h"
#include "support/widget_events.h"

#include <numbers>

using namespace std::chrono_literals;

namespace {

// Null when no reward dialog is on top, so callers check it first.
RewardDialog* shownDialog(OverlayHost* host) {
    return topPanelOf<RewardDialog>(host);
}

TEST(CelebrationBadgeTest, TheBadgeGrowsFromSixtyPercentAndTurnsOnce) {
    const CelebrationBadgeMotion start = CelebrationBadgeMotion::at(0);
    EXPECT_DOUBLE_EQ(start.scale, 0.6);
    EXPECT_DOUBLE_EQ(start.turn, 0);
    const CelebrationBadgeMotion end = CelebrationBadgeMotion::at(1);
    EXPECT_NEAR(end.scale, 1.0, 1e-9);
    EXPECT_NEAR(end.turn, 2 * std::numbers::pi, 1e-9);
    EXPECT_GT(CelebrationBadgeMotion::at(0.6).scale, 1.0) << "the back-out curve overshoots before it settles";
    // Progress outside 0 to 1 is clamped: -1 gives the start and 2 gives the end.
    EXPECT_EQ(CelebrationBadgeMotion::at(-1).scale, start.scale);
    EXPECT_EQ(CelebrationBadgeMotion::at(2).turn, end.turn);
}

TEST_F(RewardDialogTest, TheParticlesTakeFiveDrawsEachInTheirOrder) {
    qreal next = 0;
    // A counting source replaces chance: it returns 0, 0.01, 0.02 and so on, so the value shows
    // which draw a particle used. 18 particles with five draws take 90 values, the last about
    // 0.89, still below 1.
    const auto source = [&next] {
        const qreal value = next;
        next += 0.01;
        return value;
    };
    // The constructor takes title, subtitle, labels, empty text, while showRewardDialog() takes
    // empty text, labels, subtitle, title. The texts are of one type, so the compiler won't notice
    // a swap.
    RewardDialog dialog(QStringLiteral("T"), QStringLiteral("S"), {}, QStringLiteral("E"), source);
    const QList<BurstParticle>& particles = dialog.motion().particles();
    ASSERT_EQ(particles.size(), 18);
    for (int i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        // The first of particle i's five draws. For i = 2 they are 0.10 to 0.14: distance 0.11 *
        // 70 + 60 = 67.7, radius 0.12 * 5 + 4 = 4.6, delay 0.13 * 0.15 = 0.0195 and mix 0.14.
        // Changing the order of the draws breaks these numbers.
        const qreal r = 0.05 * i;
        EXPECT_NEAR(particles[i].angle, r * 2 * std::numbers::pi, 1e-9);
        EXPECT_NEAR(particles[i].distance, (r + 0.01) * 70 + 60, 1e-9);
        EXPECT_NEAR(particles[i].radius, (r + 0.02) * 5 + 4, 1e-9);
        EXPECT_NEAR(particles[i].delay, (r + 0.03) * 0.15, 1e-9);
        EXPECT_NEAR(particles[i].mix, r + 0.04, 1e-9);
    }
    EXPECT_EQ(dialog.celebration()->particles().size(), 18);
}

TEST_F(RewardDialogTest, TheCardGrowsInOver480MsAndTheBadgeSettlesAfterOneTurn) {
    TaskProbe<void> shown(
        showRewardDialog(QStringLiteral("E"), threeLabels(), QStringLiteral("S"), QStringLiteral("T")));
    // Delivers events without moving time, so the dialog is caught at the very start of its
    // entrance.
    pump();
    RewardDialog* dialog = shownDialog(host);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NEAR(dialog->entranceScale(), 0.85, 1e-6);
    EXPECT_NEAR(dialog->entranceOpacity(), 0.0, 1e-6);
    EXPECT_LE(dialog->cardRect().width(), RewardDialog::kCardWidth);
    RewardCelebration* band = dialog->celebration();
    EXPECT_EQ(band->height(), 140);
    // 72 * 0.6 = 43.2 px.
    EXPECT_NEAR(band->badgeRect().width(), 72 * 0.6, 1e-6) << "at t = 0 the badge is at 60 %";
    EXPECT_EQ(band->badgeMotion().turn, 0);
    // 500 ms is just past the 480 ms entrance, so the card must be at rest while the celebration
    // still runs.
    settle(500ms);
    EXPECT_EQ(dialog->entranceOpacity(), 1.0);
    EXPECT_EQ(dialog->entranceScale(), 1.0);
    EXPECT_LT(band->progress(), 1.0) << "the celebration runs on to 1.2 s";
    // Brings the total to 1.3 s, past the celebration's 1.2 s; the badge must end at its full 72
    // px after one whole turn.
    settle(800ms);
    EXPECT_EQ(band->progress(), 1.0);
    EXPECT_NEAR(band->badgeRect().width(), 72, 1e-6);
    EXPECT_NEAR(band->badgeMotion().turn, 2 * std::numbers::pi, 1e-9);
    // The end of the animations must not end the task; only closing the dialog does.
    EXPECT_FALSE(shown.isDone());
    click(dialog->okButton());
    settle(400ms);
    EXPECT_TRUE(shown.isDone());
}

TEST_F(RewardDialogTest, WithoutLabelsTheEmptyTextAndOkShowWithThreeThreeTilesTenApart) {
    // Built directly, without the overlay or a task, because only the contents matter here.
    RewardDialog empty(QStringLiteral("Reward received!"), QStringLiteral("Your activity reward"), {},
                       QStringLiteral("Nothing this time"));
    EXPECT_TRUE(empty.tiles().isEmpty());
    ASSERT_NE(empty.emptyView(), nullptr);
    EXPECT_EQ(empty.emptyView()->text(), QStringLiteral("Nothing this time"));
    EXPECT_EQ(empty.titleView()->text(), QStringLiteral("Reward received!"));
    EXPECT_EQ(empty.subtitleView()->text(), QStringLiteral("Your activity reward"));
    ASSERT_NE(empty.okButton(), nullptr);
    EXPECT_TRUE(empty.okButton()->isEnabled());

    RewardDialog three(QStringLiteral("T"), QStringLiteral("S"), threeLabels(), QStringLiteral("E"));
    // The dialog needs a size and a show, followed by a pump, before its layout gives the tiles
    // real positions to measure.
    three.resize(three.sizeHint());
    three.show();
    pump();
    EXPECT_EQ(three.emptyView(), nullptr);
    ASSERT_EQ(three.tiles().size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const StatTile* tile = three.tiles()[i];
        EXPECT_EQ(tile->content().label, threeLabels()[i].title);
        EXPECT_EQ(tile->content().value, threeLabels()[i].valueText);
        EXPECT_EQ(tile->content().icon, AppIcon{threeLabels()[i].icon});
        if (i > 0) {
            // QRect::bottom() is the last row inside the rectangle, hence the -1. If one tile
            // covers rows 0 to 49 and the next starts at 60, the gap is 60 - 49 - 1 = 10.
            EXPECT_EQ(tile->geometry().top() - three.tiles()[i - 1]->geometry().bottom() - 1, 10);
        }
    }
    EXPECT_EQ(three.tiles()[1]->content().tone, RewardRowContent::Tone::accent);
    // The label's primary tone becomes the tile's brand tone; accent keeps its name.
    EXPECT_EQ(three.tiles()[0]->content().tone, RewardRowContent::Tone::brand);
}

TEST_F(RewardDialogTest, ATapOnTheBarrierClosesItAndWithoutAScreenNothingShows) {
    TaskProbe<void> shown(showRewardDialog(QStringLiteral("E"), {}, QStringLiteral("S"), QStringLiteral("T")));
    settle(600ms);
    ModalLayer* layer = host->topModal();
    ASSERT_NE(layer, nullptr);
    // A point in the layer's corner, outside the centred card, so the click meets the barrier.
    click(layer, QPointF(5, 5));
    settle(400ms);
    EXPECT_TRUE(shown.isDone());
    EXPECT_EQ(host->topModal(), nullptr);

    window->hide();
    window.reset();
    pump();
    TaskProbe<void> nowhere(showRewardDialog(QStringLiteral("E"), {}, QStringLiteral("S"), QStringLiteral("T")));
    // With no window to show it in, the task has to end at once, or its caller would wait forever.
    EXPECT_TRUE(nowhere.isDone());
    // The old host belonged to the destroyed window, and TearDown() still calls host->topModal(),
    // so a new pair is put in place.
    window = std::make_unique<QWidget>();
    host = OverlayHost::install(window.get());
}

TEST_F(RewardDialogTest, TheInstalledPresenterShowsTheServicesContent) {
    // Connects the real dialog to the hook, so the call below goes through ActivityUi as it does
    // for the service.
    installActivityUi();
    ActivityUi::RewardDialogContent content;
    content.title = QStringLiteral("Reward received!");
    content.subtitle = QStringLiteral("Spring · added to your account");
    content.labels = threeLabels().mid(0, 1);
    content.emptyText = QStringLiteral("Your activity reward");
    TaskProbe<void> shown(ActivityUi::showRewardDialog(content));
    settle(600ms);
    RewardDialog* dialog = shownDialog(host);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->subtitleView()->text(), content.subtitle);
    EXPECT_EQ(dialog->tiles().size(), 1);
    click(dialog->okButton());
    settle(400ms);
    EXPECT_TRUE(shown.isDone());
    // Undoes the installation: the presenter and the two factories are process-wide and would
    // carry over into later tests.
    ActivityUi::resetForTesting();
    ServiceRegistry::instance().remove<ActivityCentrePanelFactory>();
    ServiceRegistry::instance().remove<NewUserCouponBannerFactory>();
}

TEST_F(RewardDialogTest, TheLoadingRowPulsesItsTextBetweenHalfAndFull) {
    LoadingMoreRow row(window.get());
    row.resize(300, LoadingMoreRow::kRowHeight);
    row.show();
    EXPECT_EQ(row.text(), appText(QStringLiteral("activity.center.loadingMore")));
    // The bounds start at the opposite ends, so the first sample replaces them.
    double low = 1;
    double high = 0;
    // 160 frames of 16 ms cover 2.56 s, long enough to meet both the brightest and the dimmest
    // point. The tolerance allows for an extreme that falls between two frames.
    for (int i = 0; i < 160; ++i) {
        settle(16ms);
        low = std::min(low, row.textOpacity());
        high = std::max(high, row.textOpacity());
    }
    EXPECT_NEAR(low, 0.5, 0.02);
    EXPECT_NEAR(high, 1.0, 0.02);
}

}  // namespace
