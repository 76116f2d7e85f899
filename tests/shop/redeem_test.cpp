// Redeeming gift-card codes against the fake service: what is sent, what is
// refused before any request, the reward of each kind, the failures, and
// the wallet refresh of both openers; the reward dialog's motion.
#include "plans_ui_fixture.h"

#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/entrance_and_burst.h"
#include "shop/ui/compact_action_button.h"
#include "shop/ui/coupon_wallet_page.h"
#include "shop/ui/plans_title_bar.h"
#include "shop/ui/redeem_code_dialog.h"
#include "shop/ui/redeem_reward_dialog.h"
#include "shop/ui/reward_row.h"
#include "support/task_runner.h"
#include "support/widget_events.h"

using namespace std::chrono_literals;

namespace {

constexpr char kRedeemPath[] = "/api/v1/app/user/redeemgiftcard";

// Keeps the task of the open sheet in a probe, so that tests can tell the sheet being closed from
// it merely being covered by another panel.
class RedeemTest : public PlansUiTest {
protected:
    RedeemCodeDialog* openSheet() {
        m_sheet = std::make_unique<TaskProbe<void>>(showRedeemCodeDialog());
        settle(400ms);
        auto* dialog = topPanelOf<RedeemCodeDialog>(overlay());
        // ASSERT macros cannot be used in a function that returns a value, so a missing sheet is
        // reported here and returned as null for the caller to check.
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    void submit(RedeemCodeDialog* dialog, const QString& typed) {
        // Goes through the field and the button as a user would, so a disabled button also blocks
        // this path.
        dialog->field()->setText(typed);
        click(dialog->submitButton());
    }
    int redeemRequests() const { return stack.requestsTo(kRedeemPath); }
    // Null unless the topmost panel is a reward dialog, which makes it usable as a condition to
    // wait for.
    RedeemRewardDialog* reward() { return topPanelOf<RedeemRewardDialog>(overlay()); }
    // False as well when no sheet was ever opened.
    bool sheetClosed() const { return m_sheet && m_sheet->isDone(); }
    void closeTopModal() {
        if (ModalLayer* top = overlay()->topModal()) top->close();
        settle(400ms);
    }

private:
    std::unique_ptr<TaskProbe<void>> m_sheet;
};

TEST_F(RedeemTest, ACodeInGroupsIsSentAsOneRunAndARefusalKeepsTheSheetWithItsText) {
    RedeemCodeDialog* dialog = openSheet();
    // The hyphen and the space are dropped from what is sent, giving ABCDEF, while the field keeps
    // the text as it was typed.
    submit(dialog, QStringLiteral("AB-CD EF"));
    // Checked before any time passes: the dialog has to be busy from the click itself, otherwise a
    // quick second click could send again.
    EXPECT_TRUE(dialog->isBusy());
    ASSERT_TRUE(stack.waitFor([&] { return !stack.toasts.shown.isEmpty(); }));
    settle();
    ASSERT_EQ(redeemRequests(), 1);
    EXPECT_EQ(stack.envelope.requestsTo(kRedeemPath).first().opened, (FakeJson{{"giftcard", "ABCDEF"}}));
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: This gift card code does not exist"});
    EXPECT_EQ(topPanelOf<RedeemCodeDialog>(overlay()), dialog) << "still open";
    EXPECT_FALSE(sheetClosed());
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("AB-CD EF"));
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(dialog->submitButton()->isTapEnabled()) << "the user can try again";
    EXPECT_EQ(reward(), nullptr);
}

TEST_F(RedeemTest, ALateAnswerACutOffAnswerAndNoConnectionEachToastAndKeepTheSheet) {
    enum class Failure { late, cutOff, refused };
    const struct {
        const char* name;
        Failure failure;
    } cases[] = {{"the client's time limit", Failure::late},
                 {"the answer is cut off", Failure::cutOff},
                 {"the address refuses", Failure::refused}};
    // The last case points the client at another address, so the original is kept to start each
    // round from it and to restore it at the end.
    const QString base = stack.envelope.api->baseUrl();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stack.toasts.shown.clear();
        // A scripted answer that was never fetched, as happens when the address refuses, must not
        // be left for a later request.
        stack.envelope.service.clearAnswers();
        stack.envelope.api->setBaseUrl(base);
        // The answer itself is a valid reward of 30 days, so the failure can only come from what
        // is done to it below.
        FakeAnswer answer = FakeAnswer::ok(FakeJson{{"type", 1}, {"value", 30}});
        if (c.failure == Failure::late) answer.delay = 30s;
        if (c.failure == Failure::cutOff) answer.cutOffHalfWay = true;
        stack.envelope.service.setAnswer(QString::fromLatin1(kRedeemPath), answer, 1);
        if (c.failure == Failure::refused) {
            FakeEndpoint* closed =
                stack.envelope.service.addEndpoint(FakeEndpoint::Kind::closed, QHostAddress::LocalHost);
            ASSERT_TRUE(closed);
            stack.envelope.api->setBaseUrl(closed->url());
        }
        // Request counts add up over the rounds, so the late case compares with the count at its
        // own start.
        const int before = redeemRequests();
        RedeemCodeDialog* dialog = openSheet();
        ASSERT_TRUE(dialog);
        submit(dialog, QStringLiteral("GIFTDAYS30"));
        if (c.failure == Failure::late) {
            // The request must have reached the service before the clock jumps, so that the time
            // limit applies to a request already under way. The jump then ends 1 s past that
            // limit.
            ASSERT_TRUE(stack.waitFor([&] { return redeemRequests() > before; }));
            stack.envelope.time->advance(ApiClient::kDefaultTimeout + 1s);
        }
        ASSERT_TRUE(stack.waitFor([&] { return !stack.toasts.shown.isEmpty(); }));
        settle(50ms);
        // One failure gives exactly one toast, whichever layer noticed it.
        ASSERT_EQ(stack.toasts.shown.size(), 1);
        EXPECT_TRUE(stack.toasts.shown.first().startsWith(QStringLiteral("error: ")))
            << stack.toasts.shown.first().toStdString();
        EXPECT_EQ(topPanelOf<RedeemCodeDialog>(overlay()), dialog) << "still open";
        EXPECT_EQ(dialog->field()->text(), QStringLiteral("GIFTDAYS30"));
        EXPECT_FALSE(dialog->isBusy());
        EXPECT_TRUE(dialog->submitButton()->isTapEnabled());
        EXPECT_EQ(reward(), nullptr);
        closeTopModal();
    }
    stack.envelope.api->setBaseUrl(base);
}

TEST_F(RedeemTest, EmptyAndMalformedCodesShowTheirErrorUnderTheFieldAndSendNothing) {
    RedeemCodeDialog* dialog = openSheet();
    const QString sixtyFive = QString(65, u'Z');
    struct Case {
        QString typed;
        QString error;
    };
    // The limit is 64 characters, so 65 are invalid. Separators alone leave nothing and count as
    // empty rather than invalid, and an underscore is not a separator.
    const Case cases[] = {
        {sixtyFive, tr("plans.redeem.invalid")},
        {QStringLiteral(" - -  -"), tr("plans.redeem.empty")},
        {QStringLiteral("GIFT_DAYS"), tr("plans.redeem.invalid")},
    };
    // All cases use the same open sheet, so each submit also has to replace the error of the case
    // before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        submit(dialog, c.typed);
        settle(50ms);
        EXPECT_EQ(dialog->errorText(), c.error);
        EXPECT_EQ(dialog->field()->errorText(), c.error) << "under the field";
        EXPECT_EQ(dialog->field()->text(), c.typed) << "the text stays";
        EXPECT_FALSE(dialog->isBusy());
    }
    // The refusals above happen in the dialog. A request for any of them would show up in this
    // count.
    EXPECT_EQ(redeemRequests(), 0);

    // 64 letters and digits go out (and clear the error).
    submit(dialog, QString(64, u'Z'));
    EXPECT_EQ(dialog->errorText(), std::nullopt);
    ASSERT_TRUE(stack.waitFor([&] { return !stack.toasts.shown.isEmpty(); }));
    EXPECT_EQ(redeemRequests(), 1);
}

TEST_F(RedeemTest, TheButtonSpinsWhileTheRequestRunsAndTakesNoSecondSubmit) {
    FakeAnswer slow = FakeAnswer::error(400, QStringLiteral("APP_GIFTCARD_INVALID"), QStringLiteral("Not valid"));
    // Keeps the request open well past the 50 ms below, so the busy state can be seen.
    slow.delay = 800ms;
    stack.envelope.service.setAnswer(QString::fromLatin1(kRedeemPath), slow, 1);
    RedeemCodeDialog* dialog = openSheet();
    submit(dialog, QStringLiteral("GIFTDAYS30"));
    settle(50ms);
    EXPECT_TRUE(dialog->submitButton()->isBusy());
    EXPECT_FALSE(dialog->submitButton()->isTapEnabled()) << "no action while busy";
    // Calls submit directly, past the disabled button, because the dialog itself has to ignore a
    // second submit. The count of 1 further down proves it.
    stack.drive(dialog->submit());
    ASSERT_TRUE(stack.waitFor([&] { return !dialog->isBusy(); }));
    EXPECT_EQ(redeemRequests(), 1);
    EXPECT_FALSE(dialog->submitButton()->isBusy());
}

TEST_F(RedeemTest, EachRewardIsAnnouncedOnceTheUserIsRefreshed) {
    struct Case {
        const char* code;
        GiftcardKind kind;
        QString value;
    };
    // The codes use hyphens, spaces or neither, which all have to work. The balance arrives in
    // hundredths, so 1234 is announced as 12.34.
    const Case cases[] = {
        {"GIFT-BALANCE-1234", GiftcardKind::balance, QStringLiteral("+¥12.34")},
        {"GIFT DATA 50", GiftcardKind::trafficGB, QStringLiteral("+50 GB")},
        {"GIFTPLANFOREVER", GiftcardKind::plan, tr("plans.redeem.reward.planForever")},
        {"GIFTINDATA", GiftcardKind::expireDays, rewardRowFor(GiftcardReward{GiftcardKind::expireDays, 30}).value},
        // An answer that tells no reward anywhere (scripted below).
        {"GIFTDAYS30", GiftcardKind::unknown, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Counted before the sheet opens, so a higher number later proves that this code caused a
        // refresh of its own.
        const int infoRequests = stack.requestsTo("/api/v1/app/user/info");
        if (c.kind == GiftcardKind::unknown)
            stack.envelope.service.setAnswer(QString::fromLatin1(kRedeemPath), FakeAnswer::ok(true), 1);
        RedeemCodeDialog* dialog = openSheet();
        submit(dialog, QString::fromLatin1(c.code));
        ASSERT_TRUE(stack.waitFor([&] { return reward() != nullptr; }));
        // Longer than the 480 ms entrance, so the dialog is at rest before its button is clicked.
        settle(600ms);
        EXPECT_TRUE(sheetClosed());
        EXPECT_GT(stack.requestsTo("/api/v1/app/user/info"), infoRequests) << "the user was refreshed first";
        RedeemRewardDialog* shown = reward();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->reward().kind, c.kind);
        EXPECT_EQ(shown->row()->content().value, c.value);
        if (c.kind == GiftcardKind::unknown) {
            // When the kind is unknown there is no value to show, so the label has to carry the
            // whole message.
            EXPECT_EQ(shown->row()->content().label, tr("plans.redeem.reward.generic"));
        }
        click(shown->okButton());
        settle(400ms);
        EXPECT_EQ(reward(), nullptr);
        // The next refresh must not join this one.
        stack.envelope.time->advance(31s);
    }
    // Compares the client's copy with the service's: the balance must have arrived through the
    // refresh and not just in the dialog.
    EXPECT_EQ(stack.account.user->userInfo()->balance, account().balance);
    EXPECT_EQ(account().balance, 1234);
}

TEST_F(RedeemTest, AFailingUserRefreshDoesNotHideTheReward) {
    // Only the user info fails; the code itself is redeemed, so hiding the reward would leave the
    // user believing that nothing happened.
    stack.envelope.service.setAnswer(
        QStringLiteral("/api/v1/app/user/info"),
        FakeAnswer::error(503, QStringLiteral("MAINTENANCE"), QStringLiteral("Down for a moment")));
    RedeemCodeDialog* dialog = openSheet();
    submit(dialog, QStringLiteral("GIFTDAYS30"));
    ASSERT_TRUE(stack.waitFor([&] { return reward() != nullptr; }, 20s));
    EXPECT_EQ(reward()->reward(), (GiftcardReward{GiftcardKind::expireDays, 30}));
}

TEST_F(RedeemTest, BothOpenersRefreshTheWalletOnceTheSheetCloses) {
    openScreen();
    // Lets a load that is still running finish first, otherwise its request could be taken for the
    // one that closing the sheet causes.
    stack.waitFor([&] { return !stack.wallet->loading(); });
    int before = stack.requestsTo(kCouponMinePath);
    click(screen->titleBar()->redeemButton());
    settle(400ms);
    ASSERT_NE(topPanelOf<RedeemCodeDialog>(overlay()), nullptr);
    EXPECT_EQ(stack.requestsTo(kCouponMinePath), before) << "not while the sheet is open";
    closeTopModal();
    // Closing without redeeming anything is enough to cause the refresh.
    ASSERT_TRUE(stack.waitFor([&] { return stack.requestsTo(kCouponMinePath) == before + 1; }));
    closeScreen();

    auto* page = qobject_cast<CouponWalletPage*>(createCouponWalletPage());
    ASSERT_NE(page, nullptr);
    // The wallet page gets a frame of its own next to the fixture's, so closeScreen does not cover
    // it and it is deleted by hand below.
    auto* wallet = new AppContentFrame(page, 1.0, window.get());
    wallet->setGeometry(window->rect());
    wallet->show();
    stack.waitFor([&] { return !stack.wallet->loading(); });
    settle();
    ASSERT_NE(page->redeemButton(), nullptr);
    // Counted anew, because opening the wallet page may itself have asked for the coupons.
    before = stack.requestsTo(kCouponMinePath);
    click(page->redeemButton());
    settle(400ms);
    ASSERT_NE(topPanelOf<RedeemCodeDialog>(overlay()), nullptr);
    closeTopModal();
    ASSERT_TRUE(stack.waitFor([&] { return stack.requestsTo(kCouponMinePath) == before + 1; }));
    delete wallet;
    pump();
}

TEST_F(RedeemTest, TheRewardDialogGrowsInOver480MsAndBurstsEighteenParticles) {
    TaskProbe<void> shown(showRedeemRewardDialog(GiftcardReward{GiftcardKind::balance, 1234}));
    // Handles events without moving the clock, so the dialog is seen at the very start of its
    // entrance: scale 0.85 and fully transparent.
    pump();
    RedeemRewardDialog* dialog = reward();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NEAR(dialog->entranceScale(), 0.85, 0.01);
    EXPECT_NEAR(dialog->entranceOpacity(), 0.0, 0.01);
    // The effect provides the fading and is needed only until the entrance ends; further down it
    // has to be gone.
    EXPECT_NE(dialog->graphicsEffect(), nullptr);
    EXPECT_LE(dialog->cardRect().width(), RedeemRewardDialog::kCardWidth);

    // Kept as a list of its own for the comparison with the second dialog at the end.
    const QList<BurstParticle> particles = dialog->motion().particles();
    ASSERT_EQ(particles.size(), 18);
    for (const BurstParticle& particle : particles) {
        EXPECT_GE(particle.distance, 60);
        EXPECT_LE(particle.distance, 130);
        EXPECT_GE(particle.radius, 4);
        EXPECT_LE(particle.radius, 9);
        EXPECT_LE(particle.delay, 0.15);
    }
    // Half of the 480 ms entrance, so the opacity has to lie strictly between its ends.
    settle(240ms);
    EXPECT_GT(dialog->entranceOpacity(), 0.0);
    EXPECT_LT(dialog->entranceOpacity(), 1.0);
    // 540 ms have now passed: the entrance is over, but the burst, which lasts 1200 ms, is not.
    // The 800 ms below bring the total to 1340 and end it too.
    settle(300ms);
    EXPECT_EQ(dialog->entranceScale(), 1.0);
    EXPECT_EQ(dialog->entranceOpacity(), 1.0);
    EXPECT_EQ(dialog->graphicsEffect(), nullptr) << "drawn directly once in";
    EXPECT_LT(dialog->motion().burst()->value(), 1.0) << "the burst runs on to 1200 ms";
    settle(800ms);
    EXPECT_EQ(dialog->motion().burst()->value(), 1.0);

    // Another dialog draws other particles (an unseeded source).
    TaskProbe<void> second(showRedeemRewardDialog(GiftcardReward{GiftcardKind::balance, 1}));
    pump();
    // Both dialogs are open now and the newer one is on top, so the lookup has to return a
    // different one.
    RedeemRewardDialog* other = reward();
    ASSERT_NE(other, dialog);
    EXPECT_NE(other->motion().particles().first().angle, particles.first().angle);

    // Closed from the top down. Each task must end with its own dialog, so the first is checked
    // only after its own button was clicked.
    click(other->okButton());
    settle(400ms);
    EXPECT_TRUE(second.isDone());
    click(dialog->okButton());
    settle(400ms);
    EXPECT_TRUE(shown.isDone());
}

}  // namespace
