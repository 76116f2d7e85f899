/*
 * Checks the activity screens at two levels: the functions that turn an activity, a reward or a
 * check-in status into texts and states, and the widgets built on them. The fixture places widgets
 * in the window of RewardDialogTest and joins them to a StartupPopupsStack, whose services answer
 * from a fake service on fake time. Nothing animates or times out by itself: a test moves the time
 * with `advance`, which also runs the event loop, and then reads the widget, the recording shell
 * or the navigator. Widgets and modals must be gone before the stack is destroyed, since they use
 * its services and clock.
 */
#include "referral/startup_popups_stack.h"
#include "referral/ui/navigation_recorders.h"
#include "referral/ui/reward_dialog_fixture.h"
#include "support/overlay_panels.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/ui/kit/action_button.h"
#include "core/ui/kit/app_snack_bar.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/two_tab_view.h"
#include "home/main_shell_interface.h"
#include "referral/activity_presentation.h"
#include "referral/activity_rewards_controller.h"
#include "referral/ui/activity_card.h"
#include "referral/ui/activity_center_page.h"
#include "referral/ui/activity_detail_view.h"
#include "referral/ui/activity_sheet.h"
#include "support/app_text.h"
#include "support/ui/log_list_view.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;

namespace {
// Goes through the shared Clock, so the times a test builds are relative to the same clock the
// fixture's screens are checked against, and not to a fixed date.
qint64 now() {
    return Clock::instance().epochSeconds();
}

// A minimal activity that began a day ago and has no end, so it counts as permanent until a test
// sets `endedAt`. All of them share id 1.
Activity activityOf(ActivityType type, QString name = QStringLiteral("Spring event")) {
    Activity activity;
    activity.id = 1;
    activity.type = type;
    activity.name = std::move(name);
    activity.startedAt = now() - 86400;
    return activity;
}

// The detail test shows how the arguments combine: grant status 1 reads as granted and 2 as
// revoked. Without a status, a reached step is pending and an unreached one is locked.
InviteMilestone milestone(qint64 count, bool reached, std::optional<qint64> grantStatus = std::nullopt,
                          std::optional<ActivityReward> reward = std::nullopt) {
    InviteMilestone step;
    step.count = count;
    step.reached = reached;
    step.grantStatus = grantStatus;
    step.reward = std::move(reward);
    return step;
}

ActivityReward rewardOf(ActivityRewardKind kind, double value) {
    ActivityReward reward;
    reward.kind = kind;
    reward.value = value;
    return reward;
}

// The screens over the real services and the fake service; the shell and
// the navigator record what the actions asked for.
class ActivityScreensTest : public RewardDialogTest {
protected:
    // The base sets up the window and host first and tears them down last, so the stack and the
    // shell live entirely inside that span. The shell goes into the registry, where the actions of
    // the cards find it.
    void SetUp() override {
        RewardDialogTest::SetUp();
        stack.emplace();
        shell = std::make_shared<RecordingShell>();
        ServiceRegistry::instance().put<MainShellInterface>(shell);
    }
    void TearDown() override {
        // Modals are closed from the top down. Each one needs fake time to finish closing, so this
        // loop has to run while the stack and its clock still exist, and it ends only when no
        // modal is left.
        while (ModalLayer* top = host->topModal()) {
            top->close();
            advance(500ms);
        }
        // Widgets put in by `place` hold references to services of the stack, so they go before
        // it; the host belongs to the base fixture and stays. Only direct children are listed,
        // because deleting one also deletes its own children, and the list is a copy that the
        // deletions do not change.
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != host) delete child;
        pump();
        ServiceRegistry::instance().remove<MainShellInterface>();
        stack->activities.account.drain();
        stack.reset();
        RewardDialogTest::TearDown();
    }
    // Moves the fake time in frames of 16 ms and runs the event loop after each, so a timer or
    // animation started in one frame can go on in the next. The last step is cut to the rest: 40
    // ms become 16, 16 and 8, so the total is exact.
    void advance(std::chrono::milliseconds by) {
        for (std::chrono::milliseconds done{0}; done < by; done += 16ms) {
            stack->activities.envelope.time->advance(std::min(16ms, by - done));
            pump();
        }
    }
    ActivityStack& activities() { return stack->activities; }
    // The window becomes the parent and so the owner, which lets TearDown delete the widget. The
    // height follows the size hint but is kept between 200 and 700. `show` is needed because Qt
    // hides a widget when its parent changes.
    QWidget* place(QWidget* widget, int width = 560) {
        widget->setParent(window.get());
        widget->setGeometry(0, 0, width, std::min(700, std::max(200, widget->sizeHint().height())));
        widget->show();
        pump();
        return widget;
    }
    // `rebuild` may be empty. If given, it runs for each variant before the 50 ms that let the
    // widgets settle.
    void shoot(const QString& name, const std::function<void()>& rebuild = {}) {
        shootEveryVariant(window.get(), QStringLiteral("activity"), name, [&] {
            if (rebuild) rebuild();
            advance(50ms);
        });
        // The variants can leave another language selected, and later steps and tests compare
        // texts, so the locale is set back here.
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
    }
    // Publishes the user info straight to the controller without a request. Only the plan and its
    // end are filled in, which is what the choice of a fallback reward depends on.
    void signInWithPlan(std::optional<qint64> planId, std::optional<qint64> expiredAt) {
        UserInfo info;
        info.planId = planId;
        info.expiredAt = expiredAt;
        activities().account.user->publishUserInfo(info);
    }

    // Optional, so that SetUp can build it after the base is ready and TearDown can destroy it
    // before the base goes.
    std::optional<StartupPopupsStack> stack;
    std::shared_ptr<RecordingShell> shell;
};
}  // namespace

TEST_F(ActivityScreensTest, TheWindowChipCountsWholeDaysAndIsUrgentUpToThree) {
    struct Case {
        std::optional<qint64> endsIn;
        const char* key;
        QString days;
        bool urgent;
    };
    // The days are whole days left: 172860 seconds divided by 86400 give 2, and the extra minute
    // keeps the count from dropping if the clock moves a little. 86399 seconds give no whole day,
    // so the text is "ends today", as it is for an end an hour ago. Three days are still urgent,
    // four are not, and no end is never urgent.
    const QList<Case> cases{
        {2 * 86400 + 60, "activity.center.card.endsIn", "2", true},
        {3 * 86400 + 60, "activity.center.card.endsIn", "3", true},
        {4 * 86400 + 60, "activity.center.card.endsIn", "4", false},
        {86400 - 1, "activity.center.card.endsToday", {}, true},
        {-3600, "activity.center.card.endsToday", {}, true},
        {std::nullopt, "activity.center.card.permanent", {}, false},
    };
    for (const Case& c : cases) {
        Activity activity = activityOf(ActivityType::rechargeBonus);
        if (c.endsIn) activity.endedAt = now() + *c.endsIn;
        const ActivityWindowState state = activityWindowState(activity);
        EXPECT_EQ(state.text.key, QString::fromLatin1(c.key)) << c.endsIn.value_or(0);
        EXPECT_EQ(state.text.params.value(QStringLiteral("n")), c.days);
        EXPECT_EQ(state.urgent, c.urgent) << c.endsIn.value_or(0);
        // The widget must agree with the function: the same urgency, shown by the error colour
        // instead of the secondary text colour.
        ActivityWindowChip chip(activity);
        EXPECT_EQ(chip.urgent(), c.urgent);
        EXPECT_EQ(chip.textColor(), c.urgent ? AppPalette::of(&chip).error : AppPalette::of(&chip).textSecondary);
    }
    // An end at the earliest time there is lies in the past, not years ahead.
    Activity longPast = activityOf(ActivityType::rechargeBonus);
    // The difference between this value and the current time does not fit into 64 bits. Wrapped
    // around, it would turn into a huge positive number of days.
    longPast.endedAt = std::numeric_limits<qint64>::min();
    EXPECT_EQ(activityWindowState(longPast).text.key, QStringLiteral("activity.center.card.endsToday"));
    EXPECT_TRUE(activityWindowState(longPast).urgent);
}

TEST_F(ActivityScreensTest, TheMetaLineLeavesOutALabelEqualToTheNameAndCountsGrantsAndInvites) {
    // The name is the type's own label with spaces around it, so the comparison has to ignore
    // them. The label is then left out and only the "none" text for zero grants remains.
    Activity gift =
        activityOf(ActivityType::purchaseGift, QStringLiteral("  ") + text("activity.center.type.purchaseGift") + " ");
    gift.progress.myGrantCount = 0;
    const QList<ActivityText> none{{QStringLiteral("activity.center.card.purchase.none"), {}}};
    EXPECT_EQ(activityCardMetaParts(gift), none);

    // A name of its own brings the label back, and the parts are joined by a middle dot.
    gift.name = QStringLiteral("Yearly plan gift");
    gift.progress.myGrantCount = 3;
    EXPECT_EQ(activityCardMeta(gift), text("activity.center.type.purchaseGift") + " · " +
                                          appText(QStringLiteral("activity.center.card.purchase.count"), {{"n", "3"}}));

    Activity invite = activityOf(ActivityType::inviteReward);
    invite.progress.inviteCount = 4;
    EXPECT_EQ(activityCardMetaParts(invite).last().key, QStringLiteral("activity.center.card.invite.progress"));
    Activity coupon = activityOf(ActivityType::newUserCoupon);
    EXPECT_EQ(activityCardMetaParts(coupon).size(), 1) << "no coupon: only the label";
    // A coupon with default values is enough: its presence adds the "claimed" part, not its code
    // or end.
    coupon.progress.coupon = NewUserCoupon{};
    EXPECT_EQ(activityCardMetaParts(coupon).last().key, QStringLiteral("activity.newUserCoupon.claimed"));
}

TEST_F(ActivityScreensTest, TheInviteBarScalesToTheLargestMilestoneAndSaysWhenAllAreReached) {
    const QList<InviteMilestone> reached{milestone(1, true, 1), milestone(5, true)};
    EXPECT_EQ(inviteNextLine(5, reached)->key, QStringLiteral("activity.center.card.invite.maxed"));
    // Seven invites against a largest milestone of 5 would be 1.4, so the fraction is capped at 1.
    InviteProgressBar full(7, reached, ActivityType::inviteReward);
    EXPECT_DOUBLE_EQ(full.fraction(), 1.0);
    EXPECT_DOUBLE_EQ(full.fillWidth(224), 200);
    // Of the 224 pixels 200 are the scale: the milestone at 1 of 5 sits at 40 and the one at 5 at
    // 200.
    EXPECT_EQ(full.markerLefts(224), (QList<double>{40, 200}));

    // If all counts are zero the maximum is taken as 1, so the fraction and the markers come out
    // as 0 instead of a division by zero.
    const QList<InviteMilestone> zeros{milestone(0, false), milestone(0, false)};
    EXPECT_EQ(inviteProgressMax(zeros), 1);
    EXPECT_DOUBLE_EQ(inviteProgressFraction(0, zeros), 0);
    EXPECT_EQ(InviteProgressBar(0, zeros, ActivityType::inviteReward).markerLefts(124), (QList<double>{0, 0}));

    // Deliberately unsorted, with 3 already reached. The smallest unreached count is 5, so with 4
    // invites one is missing; taking the first unreached entry would give 10 and a wrong 6.
    const QList<InviteMilestone> steps{milestone(10, false), milestone(3, true), milestone(5, false)};
    const std::optional<ActivityText> next = inviteNextLine(4, steps);
    EXPECT_EQ(next->key, QStringLiteral("activity.center.card.invite.next"));
    EXPECT_EQ(next->params.value("n"), "1") << "the smallest count not reached";
    // Without milestones there is no next line at all, which differs from the "maxed" text for a
    // list that is fully reached.
    EXPECT_FALSE(inviteNextLine(4, {}));
    // The invites still needed never wrap around, whatever the two counts of the service.
    EXPECT_EQ(inviteNextLine(std::numeric_limits<qint64>::min(), {milestone(5, false)})->params.value("n"),
              QString::number(std::numeric_limits<qint64>::max()));
    // The opposite direction: the lowest value minus 1 stops at the lowest value, as 5 minus the
    // lowest value stops at the highest one above.
    EXPECT_EQ(inviteNextLine(1, {milestone(std::numeric_limits<qint64>::min(), false)})->params.value("n"),
              QString::number(std::numeric_limits<qint64>::min()));
}

TEST_F(ActivityScreensTest, APlanDaysRewardWithAFallbackGivesTheFallbackOnlyForAPlanThatNeverEnds) {
    ActivityReward reward =
        rewardOf(ActivityRewardKind::planDays, 30).withFallback(rewardOf(ActivityRewardKind::balanceCents, 500));
    struct Case {
        std::optional<qint64> planId;
        std::optional<qint64> expiredAt;
        bool fallback;
    };
    // Only a plan with a nonzero id and no end takes the balance instead of the days, because
    // extra days mean nothing to it. An end in the future keeps the days, and so does an account
    // without a plan, whether its id is 0 or missing.
    for (const Case& c : QList<Case>{{3, std::nullopt, true},
                                     {3, now() + 86400, false},
                                     {0, std::nullopt, false},
                                     {std::nullopt, std::nullopt, false}}) {
        signInWithPlan(c.planId, c.expiredAt);
        const EffectiveActivityReward effective = effectiveActivityReward(reward);
        EXPECT_EQ(effective.usesFallback, c.fallback) << c.planId.value_or(-1);
        EXPECT_EQ(effective.reward.kind, c.fallback ? ActivityRewardKind::balanceCents : ActivityRewardKind::planDays);
    }
    // The loop ended on an account without a plan, so the plan that never ends is published again
    // before the card is built. The card must name the fallback reward and add the note for
    // one-time plans.
    signInWithPlan(3, std::nullopt);
    Activity gift = activityOf(ActivityType::purchaseGift);
    gift.rewards = reward;
    ActivityCard card(gift, {});
    EXPECT_EQ(card.summaryTexts(), (QStringList{activityRewardText(rewardOf(ActivityRewardKind::balanceCents, 500)),
                                                text("activity.center.reward.onetimeNote")}));
    EXPECT_EQ(activityRewardTextOf(rewardOf(ActivityRewardKind::planDays, 30)).params.value("n"), "30");
    // 1e30 cannot be held in 64 bits, and converting such a double to an integer is undefined in
    // C++, so the bound has to be applied before the conversion.
    EXPECT_EQ(activityRewardTextOf(rewardOf(ActivityRewardKind::planDays, 1e30)).params.value("n"),
              "9223372036854775807")
        << "a value beyond 64 bits stops at the bound";
    // Percentages keep their fraction, unlike days, which are written as an integer.
    EXPECT_EQ(activityRewardTextOf(rewardOf(ActivityRewardKind::balancePercent, 12.5)).params.value("n"), "12.5");
}

TEST_F(ActivityScreensTest, TheCtaFollowsTheTypeAndTheCouponState) {
    Activity coupon = activityOf(ActivityType::newUserCoupon);
    coupon.progress.state = NewUserCouponState::available;
    EXPECT_EQ(resolveActivityCtaKind(coupon), ActivityCtaKind::claimCoupon);
    EXPECT_EQ(resolveActivityCta(coupon)->icon, ActivityIcons::redeem);
    NewUserCoupon expired;
    expired.endedAt = now() - 1;
    // The state is still `available` here, yet the claim button disappears: once a coupon is held,
    // its end decides and the state is not asked. With an end ten minutes ahead the same activity
    // offers to use the coupon.
    coupon.progress.coupon = expired;
    EXPECT_FALSE(resolveActivityCtaKind(coupon)) << "an expired coupon has no CTA";
    coupon.progress.coupon->endedAt = now() + 600;
    EXPECT_EQ(resolveActivityCtaKind(coupon), ActivityCtaKind::useCoupon);
    // With the coupon gone the state counts again, and `none` gives no button.
    coupon.progress.coupon.reset();
    coupon.progress.state = NewUserCouponState::none;
    EXPECT_FALSE(resolveActivityCtaKind(coupon));
    EXPECT_EQ(resolveActivityCtaKind(activityOf(ActivityType::purchaseCashback)), ActivityCtaKind::buy);
    EXPECT_EQ(resolveActivityCtaKind(activityOf(ActivityType::inviteReward)), ActivityCtaKind::invite);
    EXPECT_FALSE(resolveActivityCtaKind(activityOf(ActivityType::unknown)));
}

TEST_F(ActivityScreensTest, TheRechargeCtaSwitchesToTheProfileTabThenOpensTheTopUp360msLater) {
    StackNavigator navigator;
    ActivityCard* card = nullptr;
    card = static_cast<ActivityCard*>(place(new ActivityCard(activityOf(ActivityType::rechargeBonus), {})));
    ASSERT_NE(card->ctaButton(), nullptr);
    // No time passes between the two taps, so the second one meets an action that is already under
    // way and must be ignored.
    card->tapCta();
    card->tapCta();
    EXPECT_EQ(shell->tabs, QList<int>{MainShellInterface::kProfileTab}) << "two taps in one frame: one action";
    EXPECT_EQ(navigator.stack, QStringList{"/shell"});
    // The two steps bracket the delay of 360 ms: at 320 ms the tab has changed but no sheet is
    // open, and at 400 ms it is. Frames of 16 ms make an exact check at 360 unreliable, so both
    // sides keep some distance.
    advance(320ms);
    EXPECT_EQ(host->topModal(), nullptr);
    advance(80ms);
    EXPECT_NE(host->topModal(), nullptr) << "the top-up sheet";
}

TEST_F(ActivityScreensTest, AFailedClaimShowsTheSnackBarAndASuccessTheCouponDialog) {
    activities().signIn();
    activities().fake().failNextClaims(1);
    activities().drive(claimNewUserCouponFromCta());
    // The cast gives null both for no snack bar and for one of another class, so the assertion
    // below covers the two.
    auto* bar = qobject_cast<AppSnackBar*>(host->snackBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), text("activity.newUserCoupon.claimFailTitle"));
    EXPECT_TRUE(stack->shown.isEmpty());

    // Only one failure was armed, so the same call now succeeds. The dialog goes to the presenter
    // that the stack registered, which is why it is found in `shown`.
    activities().drive(claimNewUserCouponFromCta());
    ASSERT_EQ(stack->shown.size(), 1);
    EXPECT_EQ(stack->shown.first().coupon.code, QString::fromLatin1(FakeActivities::kClaimedCouponCode));
    // The activity service must hold the coupon too, so that the screens stop offering the claim.
    EXPECT_EQ(activities().activity->currentNewUserCoupon()->code,
              QString::fromLatin1(FakeActivities::kClaimedCouponCode));
}

TEST_F(ActivityScreensTest, TheDetailShowsTheSectionOfEachType) {
    // require_paid: only the JSON value true.
    for (const auto& [value, shown] : QList<std::pair<WireJson, bool>>{{true, true}, {1, false}, {"true", false}}) {
        Activity invite = activityOf(ActivityType::inviteReward);
        invite.conditions = WireJson{{"require_paid", value}};
        ActivityDetailView view(invite);
        EXPECT_EQ(view.texts().contains(text("activity.center.detail.invite.requirePaid")), shown) << value.dump();
    }

    Activity invite = activityOf(ActivityType::inviteReward);
    // One milestone for each status: reached without a grant, not reached, revoked and granted.
    // The third is not reached and has grant status 2, which shows that the grant status is looked
    // at before the count. Only the last has a reward.
    invite.progress.milestones = {milestone(1, true), milestone(3, false), milestone(5, false, 2),
                                  milestone(8, true, 1, rewardOf(ActivityRewardKind::planDays, 7))};
    ActivityDetailView detail(invite);
    const QList<ActivityRewardRow*> rows = detail.rewardRows();
    ASSERT_EQ(rows.size(), 4);
    // The cast is unchecked and relies on each of these rows having an ActivityPill as its chip.
    auto chipText = [](ActivityRewardRow* row) { return static_cast<ActivityPill*>(row->chip())->text(); };
    EXPECT_EQ(chipText(rows[0]), text("activity.center.status.pending"));
    EXPECT_EQ(chipText(rows[1]), text("activity.center.status.locked"));
    EXPECT_NE(qobject_cast<MilestoneLockedChip*>(rows[1]->chip()), nullptr);
    EXPECT_EQ(chipText(rows[2]), text("activity.center.status.revoked"));
    EXPECT_EQ(chipText(rows[3]), text("activity.center.status.granted"));
    EXPECT_EQ(rows[0]->value(), QString()) << "no reward: empty value";
    EXPECT_EQ(rows[3]->value(), activityRewardText(rewardOf(ActivityRewardKind::planDays, 7)));

    // A recharge bonus without rewards has no rows but still shows the tiers text and its button.
    ActivityDetailView recharge(activityOf(ActivityType::rechargeBonus));
    EXPECT_TRUE(recharge.rewardRows().isEmpty());
    EXPECT_TRUE(recharge.texts().contains(text("activity.center.detail.tiers")));
    EXPECT_NE(recharge.ctaButton(), nullptr);

    // The state is left at its default, which gives the "unavailable" summary and no button; the
    // same activity is then switched to available.
    Activity none = activityOf(ActivityType::newUserCoupon);
    ActivityDetailView unavailable(none);
    EXPECT_TRUE(unavailable.texts().contains(text("activity.newUserCoupon.summaryUnavailable")));
    EXPECT_EQ(unavailable.ctaButton(), nullptr);
    none.progress.state = NewUserCouponState::available;
    ActivityDetailView available(none);
    EXPECT_TRUE(available.texts().contains(text("activity.newUserCoupon.summaryAvailable")));
    ASSERT_NE(available.ctaButton(), nullptr);

    Activity unknown = activityOf(ActivityType::unknown, QStringLiteral("Mystery"));
    unknown.endedAt = now() + 86400;
    ActivityDetailView plain(unknown);
    // Compares the whole list, so an unknown type may show only its generic label and the window
    // text, in this order, and nothing from fields the app cannot interpret.
    EXPECT_EQ(plain.texts(), (QStringList{text("activity.center.type.unknown"), activityWindowText(unknown)}));
    EXPECT_EQ(plain.ctaButton(), nullptr);
}

TEST_F(ActivityScreensTest, TheDetailCtaClosesTheSheetThenActs) {
    StackNavigator navigator;
    Activity gift = activityOf(ActivityType::purchaseGift);
    // The task of the sheet runs on while the sheet is open, so a probe holds it and the test goes
    // on with the time instead of waiting for it.
    TaskProbe<void> showing(showActivityDetailSheet(gift));
    advance(500ms);
    auto* view = topPanelOf<ActivityDetailView>(host);
    ASSERT_NE(view, nullptr);
    view->tapCta();
    // This time covers both the closing of the sheet and the action after it, so the modal must be
    // gone and the shell already on the plans tab.
    advance(500ms);
    EXPECT_EQ(host->topModal(), nullptr);
    EXPECT_EQ(shell->tabs, QList<int>{MainShellInterface::kPlansTab});
    EXPECT_EQ(navigator.stack, QStringList{"/shell"});
}

TEST_F(ActivityScreensTest, CheckinUnitsWriteOneDecimalOnlyForAFraction) {
    struct Case {
        qint64 value;
        bool traffic;
        const char* key;
        const char* n;
    };
    // Traffic is in MB and changes to GB at 1024, so 1536 gives 1.5. Durations are in minutes: 90
    // are 1.5 hours, and 1440 are already one day. 61 minutes are about 1.017 hours; the value is
    // not whole, so it keeps its decimal and reads "1.0", while an exact 1440 reads "1".
    const QList<Case> cases{
        {500, true, "activity.checkin.unit.mb", "500"},     {2048, true, "activity.checkin.unit.gb", "2"},
        {1536, true, "activity.checkin.unit.gb", "1.5"},    {30, false, "activity.checkin.unit.minutes", "30"},
        {90, false, "activity.checkin.unit.hours", "1.5"},  {61, false, "activity.checkin.unit.hours", "1.0"},
        {2160, false, "activity.checkin.unit.days", "1.5"}, {1440, false, "activity.checkin.unit.days", "1"},
    };
    for (const Case& c : cases) {
        const ActivityText text = c.traffic ? formatCheckinTrafficText(c.value) : formatCheckinDurationText(c.value);
        EXPECT_EQ(text.key, QString::fromLatin1(c.key)) << c.value;
        EXPECT_EQ(text.params.value("n"), QString::fromLatin1(c.n)) << c.value;
    }
    // A part of the result that is zero gets no label. With both present, traffic comes first and
    // the duration second, in the accent tone.
    EXPECT_TRUE(checkinRewardLabels(CheckinResult{0, 0}).isEmpty());
    const QList<ActivityRewardLabel> both = checkinRewardLabels(CheckinResult{512, 90});
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].valueText, "+" + formatCheckinTraffic(512));
    EXPECT_EQ(both[1].tone, RewardTone::accent);
}

TEST_F(ActivityScreensTest, TheCheckinCardStateMatrix) {
    using Trailing = CheckinCardState::Trailing;
    struct Case {
        bool loading, loaded, enable, done, plan, busy;
        Trailing trailing;
        const char* subtitle;
        bool enabled;
    };
    // The rows show which fact wins. Before the status is loaded there is a spinner, even if
    // `enable` is false, since that value means nothing yet. A check-in already done keeps its
    // chip when the feature is disabled or the plan is missing, but the disabled subtitle wins
    // over "done today". Only the last row can be tapped: loaded, enabled, not done, with a plan
    // and not busy.
    const QList<Case> cases{
        {true, false, true, false, true, false, Trailing::spinner, "activity.checkin.subtitle", false},
        {false, false, false, false, true, false, Trailing::spinner, "activity.checkin.subtitle", false},
        {false, true, false, true, true, false, Trailing::doneChip, "activity.checkin.disabled", false},
        {false, true, false, false, true, false, Trailing::disabledChip, "activity.checkin.disabled", false},
        {false, true, true, true, false, false, Trailing::doneChip, "activity.checkin.doneToday", false},
        {false, true, true, false, false, false, Trailing::needPlanChip, "activity.checkin.needPlan", false},
        {false, true, true, false, true, true, Trailing::spinner, "activity.checkin.subtitle", false},
        {false, true, true, false, true, false, Trailing::chevron, "activity.checkin.subtitle", true},
    };
    for (const Case& c : cases) {
        CheckinStatus status;
        status.enable = c.enable;
        status.checkedInToday = c.done;
        const CheckinCardState state = checkinCardState(c.loading, c.loaded, status, c.plan, c.busy);
        EXPECT_EQ(state.trailing, c.trailing) << c.subtitle;
        EXPECT_EQ(state.subtitleKey, QString::fromLatin1(c.subtitle));
        EXPECT_EQ(state.enabled, c.enabled);
    }
}

TEST_F(ActivityScreensTest, AnActivePlanNeedsAPlanIdAndAnExpiryNotPassed) {
    UserController& user = *activities().account.user;
    // Has to come before the loop, which publishes subscriptions to the same controller.
    EXPECT_FALSE(hasActivePlan(&user)) << "no subscription";
    struct Case {
        std::optional<qint64> planId;
        std::optional<qint64> expiredAt;
        bool active;
    };
    // An end of 0 means the same as no end, so it must not be read as a time in 1970 that has long
    // passed. An end in the future does not help without a plan id.
    for (const Case& c : QList<Case>{{3, now() - 1, false},
                                     {3, 0, true},
                                     {3, std::nullopt, true},
                                     {3, now() + 60, true},
                                     {std::nullopt, now() + 60, false}}) {
        UserSubscription subscription;
        subscription.planId = c.planId;
        subscription.expiredAt = c.expiredAt;
        user.publishSubscription(subscription);
        EXPECT_EQ(hasActivePlan(&user), c.active) << c.expiredAt.value_or(-1);
    }
}

TEST_F(ActivityScreensTest, TheSheetShowsThreeActivitiesAndViewAllAndItsCheckinCardFollowsTheService) {
    StackNavigator navigator;
    activities().signIn();
    // The account, the activities and the check-in status are loaded before the sheet is built, so
    // its cards start from real data; the check-in card also needs the plan to be tappable.
    activities().drive(activities().account.user->refresh(true));
    activities().drive(activities().activity->refresh());
    activities().drive(activities().checkin->refresh());
    // The limit of three cards and the "view all" button mean something only if there are more
    // than three activities.
    ASSERT_EQ(activities().activity->visibleActivities().size(), 5);
    auto* sheet = new ActivitySheet;
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::sheet;
    new ModalLayer(host, sheet, options);
    advance(500ms);
    EXPECT_EQ(sheet->section()->cardCount(), 3);
    ASSERT_NE(sheet->section()->viewAll(), nullptr);
    EXPECT_TRUE(sheet->checkinCard()->state().enabled);

    // Driven to its end, so the reward dialog is recorded and the card has already changed when
    // the checks run. The two labels are the traffic and the duration of the reward.
    activities().drive(sheet->checkinCard()->checkIn());
    ASSERT_EQ(activities().dialogs.size(), 1);
    EXPECT_EQ(activities().dialogs.first().title, text("activity.checkin.rewardTitle"));
    EXPECT_EQ(activities().dialogs.first().labels.size(), 2);
    EXPECT_EQ(sheet->checkinCard()->state().subtitleKey, QStringLiteral("activity.checkin.doneToday"));
    EXPECT_FALSE(sheet->checkinCard()->state().enabled);

    // "View all" closes the sheet as well as opening the centre, so the modal must be gone and the
    // route must be the last on the stack.
    sheet->section()->viewAll()->tap();
    advance(500ms);
    EXPECT_EQ(host->topModal(), nullptr);
    EXPECT_EQ(navigator.stack.last(), QStringLiteral("/activity-center"));
}

TEST_F(ActivityScreensTest, ACheckinResultAfterTheSheetClosedShowsNoDialogAndAFailureKeepsTheCardTappable) {
    activities().signIn();
    activities().drive(activities().account.user->refresh(true));
    activities().drive(activities().checkin->refresh());
    auto* sheet = new ActivitySheet;
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::sheet;
    auto* layer = new ModalLayer(host, sheet, options);
    advance(500ms);
    // The failure is used up by the first check-in, so the second one below gets the delayed
    // answer.
    activities().failNext(kCheckinPath);
    activities().drive(sheet->checkinCard()->checkIn());
    EXPECT_TRUE(activities().dialogs.isEmpty());
    EXPECT_TRUE(sheet->checkinCard()->state().enabled) << "a failure keeps the card tappable";

    // The delay leaves time to close the sheet while the request is still out. The probe starts
    // the check-in without waiting for it, and `drive` would not return until it was over.
    activities().delayNext(kCheckinPath, FakeAnswer::ok(FakeJson{{"reward_traffic_mb", 100}}), 200ms);
    TaskProbe<void> checking(sheet->checkinCard()->checkIn());
    pump();
    EXPECT_EQ(sheet->checkinCard()->state().trailing, CheckinCardState::Trailing::spinner);
    // From here on the test looks only at the service and the recorded dialogs, not at the sheet
    // or its card, because a closed layer may already have deleted them.
    layer->close();
    advance(500ms);
    // The service finishes the check-in although the sheet is gone. The wait proves that the
    // answer has arrived, so the empty dialog list is not just a matter of timing.
    ASSERT_TRUE(activities().account.waitFor([&] { return !activities().checkin->checkingIn(); }));
    pump();
    EXPECT_TRUE(activities().dialogs.isEmpty());
}

TEST_F(ActivityScreensTest, TheCentreOpensOnTheRequestedTabAndFollowsTheService) {
    EXPECT_EQ(ActivityCenterPage::initialTab(QVariantMap{{"tab", "rewards"}}), 1);
    EXPECT_EQ(ActivityCenterPage::initialTab(QVariantMap{{"tab", "ongoing"}}), 0);
    // A route without arguments passes an invalid QVariant, which must fall back to the first tab.
    EXPECT_EQ(ActivityCenterPage::initialTab(QVariant()), 0);

    activities().signIn();
    // Armed before the page is created, because the page starts its own refresh and that one is
    // meant to fail.
    activities().failNext(kActivityFetchPath);
    auto* page = new ActivityCenterPage(*activities().activity, nullptr, QVariant());
    place(page, 768);
    // Set again after `place`, which limits the height to 700.
    page->setGeometry(0, 0, 768, 720);
    EXPECT_EQ(page->ongoing()->body(), ActivityOngoingView::Body::placeholder) << "it started a refresh";
    ASSERT_TRUE(activities().account.waitFor([&] { return !activities().activity->loading(); }));
    pump();
    EXPECT_EQ(page->ongoing()->body(), ActivityOngoingView::Body::error);
    // A good answer after the failure must replace the error with the cards, without the page
    // being built again.
    activities().drive(activities().activity->refresh());
    pump();
    EXPECT_EQ(page->ongoing()->body(), ActivityOngoingView::Body::cards);
    EXPECT_EQ(page->ongoing()->cards().size(), activities().activity->visibleActivities().size());

    // An answer with no activities is a success, so the body turns to the empty state and not to
    // the error.
    activities().fake().setActivities(FakeJson::array());
    activities().account.envelope.time->advance(31s);
    activities().drive(activities().activity->refresh());
    pump();
    EXPECT_EQ(page->ongoing()->body(), ActivityOngoingView::Body::empty);
}

// Once loaded, a refresh (a pull, the home loads, a reward event) keeps
// what the tab shows: an empty list stays the empty state under the pull
// indicator instead of turning into the loading placeholder.
TEST_F(ActivityScreensTest, ALoadedEmptyOngoingTabStaysUnderThePullWhileItRefreshes) {
    activities().signIn();
    activities().fake().setActivities(FakeJson::array());
    auto* page = new ActivityCenterPage(*activities().activity, nullptr, QVariant());
    place(page, 768);
    page->setGeometry(0, 0, 768, 720);
    // The test starts no refresh itself; it waits for the one the page begins, so that the empty
    // list counts as loaded.
    ASSERT_TRUE(activities().account.waitFor([&] { return activities().activity->loaded(); }));
    pump();
    ActivityOngoingView* ongoing = page->ongoing();
    ASSERT_EQ(ongoing->body(), ActivityOngoingView::Body::empty);

    activities().account.envelope.time->advance(31s);
    // The slow answer keeps the refresh running while the body and the indicator are checked.
    activities().delayNext(kActivityFetchPath, FakeAnswer::ok(FakeJson::array()), 800ms);
    // F5 on the refresh view stands in for the pull gesture and starts the same refresh.
    pressKey(ongoing->refreshView(), Qt::Key_F5);
    pump();
    // Without this guard the check of the body would also pass if the key had started nothing.
    ASSERT_TRUE(activities().activity->loading());
    EXPECT_EQ(ongoing->body(), ActivityOngoingView::Body::empty);
    EXPECT_TRUE(ongoing->refreshView()->isVisible()) << "the pull indicator stays on screen";
    EXPECT_TRUE(ongoing->refreshView()->isRefreshing());
    ASSERT_TRUE(activities().account.waitFor([&] { return !activities().activity->loading(); }));
    pump();
    EXPECT_EQ(ongoing->body(), ActivityOngoingView::Body::empty);
}

TEST_F(ActivityScreensTest, Screenshots) {
    StackNavigator navigator;
    // Set before the sign-in and the first fetch, so that the activities loaded below come from
    // the showcase data.
    activities().fake().showcase = true;
    activities().signIn();
    // Ongoing tab, each state.
    activities().failNext(kActivityFetchPath);
    // The page gets only a raw pointer to this controller. `made` ends with the test body, before
    // TearDown removes widgets, so the page is deleted by hand further down.
    auto made = std::make_shared<ActivityRewardsController>(*activities().activityRepository);
    auto* page = new ActivityCenterPage(*activities().activity, made.get(), QVariant());
    page->setParent(window.get());
    fillParent(page);
    page->show();
    pump();
    shoot(QStringLiteral("ongoing-loading"));
    ASSERT_TRUE(activities().account.waitFor([&] { return !activities().activity->loading(); }));
    advance(100ms);
    shoot(QStringLiteral("ongoing-error"));
    activities().drive(activities().activity->refresh());
    advance(100ms);
    shoot(QStringLiteral("ongoing-cards"));
    page->tabs()->selectIndex(1);
    // The test starts the controller itself and waits for its loaded state; the time after it lets
    // the change of tab finish before the picture.
    made->onInit();
    ASSERT_TRUE(activities().account.waitFor([&] { return made->status() == PageState::loaded; }));
    advance(400ms);
    shoot(QStringLiteral("rewards-list"));
    delete page;
    pump();

    // The detail sheet of each type.
    const QList<Activity> loaded = activities().activity->activities();
    QSet<ActivityType> seen;
    for (const Activity& activity : loaded) {
        // One picture for each type is enough, and a second activity of the same type would use
        // the same file name.
        if (seen.contains(activity.type)) continue;
        seen.insert(activity.type);
        TaskProbe<void> showing(showActivityDetailSheet(activity));
        advance(500ms);
        shoot(QStringLiteral("detail-") + enumValueName(activity.type));
        // Closed and given time within the round, so the next sheet is the only modal in its
        // picture and the probe is not dropped while the sheet is open.
        host->topModal()->close();
        advance(500ms);
    }

    // The activity sheet, check-in ready and done.
    activities().drive(activities().account.user->refresh(true));
    activities().drive(activities().checkin->refresh());
    // Both rounds build a new sheet on the same services. The first takes its picture and then
    // checks in, and that is what puts the second one in the "done" state, so the order of the
    // names matters.
    for (const char* state : {"checkin-ready", "checkin-done"}) {
        auto* sheet = new ActivitySheet;
        ModalLayer::Options options;
        options.kind = ModalLayer::Kind::sheet;
        new ModalLayer(host, sheet, options);
        advance(500ms);
        shoot(QStringLiteral("sheet-") + QString::fromLatin1(state));
        if (QString::fromLatin1(state) == u"checkin-ready") activities().drive(sheet->checkinCard()->checkIn());
        host->topModal()->close();
        advance(500ms);
    }
}
