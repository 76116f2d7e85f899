/*
 * Opens the invite page over a fake service and checks what the commission card, its rate sheet,
 * the partner banner and the build section show and do. A test first shapes the fake data
 * (account, site settings, statistics, codes or queued answers) and then calls open(), because the
 * page loads as it opens. After that it taps widgets, waits with waitFor() or settle(), and reads
 * the outcome from the widgets, the page's controllers or the fake's request counts. A test that
 * opens several pages deletes the old one and pumps before the next.
 */
#include "invite_page_fixture.h"

#include "core/in_flight_guard.h"
#include "core/ui/kit/action_button.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/secondary_button.h"
#include "home/main_shell_interface.h"
#include "referral/invite_build_controller.h"
#include "referral/ui/invite_build_view.h"
#include "referral/ui/invite_view.h"
#include "shop/plan_api.h"
#include "shop/plan_catalog_controller.h"
#include "shop/plan_repository.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>

#include <limits>
#include "support/widget_events.h"

using namespace std::chrono_literals;
using invitepage::json;

// In the statistics array the fourth number is the base rate and the fifth the commission that the
// buttons depend on. So 30 gives the 30 % chip, and 0 leaves both buttons out altogether, as null
// pointers. Without a partner bonus the chip has no bolt.
TEST_F(InvitePageTest, ANonPartnerSeesTheBaseRateAndNoButtonsWithoutCommission) {
    loadUser();
    answerStats("[5, 0, 0, 30, 0]");
    open();
    InviteEarningsCard* card = page->earningsCard();
    EXPECT_EQ(card->rateChip()->text(), appText(QStringLiteral("invite.rate"), {{QStringLiteral("pct"), "30"}}));
    EXPECT_FALSE(card->rateChip()->showsBolt());
    EXPECT_FALSE(card->transferButton());
    EXPECT_FALSE(card->withdrawButton());
    EXPECT_EQ(card->counterTexts(), (QStringList{"5", "¥0.00", "¥0.00"}));

    // The facts are read once and serve both sheets, so the hint that appears in the second sheet
    // can only come from the catalogue loaded in between. The inner scope ends the first sheet
    // before that load.
    const InviteRateFacts facts = InviteRateFacts::current(page->controller());
    {
        CommissionRateSheet sheet(facts);
        EXPECT_EQ(sheet.baseText(), "30%");
        EXPECT_EQ(sheet.bonusText(), "");
        EXPECT_EQ(sheet.totalText(), "30%");
        EXPECT_FALSE(sheet.showsMembershipHint()) << "no catalogue, no partner plan";
    }
    catalogue();
    CommissionRateSheet withPlans(facts);
    EXPECT_TRUE(withPlans.showsMembershipHint());
}

// The total stays within 0 to 100 for extreme inputs too. 90 + 15 = 105 becomes 100; 1 + kMax does
// not fit in a qint64, where plain signed addition is undefined behaviour, and must still give
// 100; kMin + -1 leaves the range at the other end and must give 0.
TEST(InviteRateFactsTest, TheRateIsSummedWithoutWrappingBeforeItIsClamped) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct Case {
        qint64 base;
        qint64 bonus;
        qint64 total;
    };
    const Case cases[] = {{30, 15, 45}, {90, 15, 100}, {1, kMax, 100}, {kMax, kMax, 100}, {kMin, -1, 0}, {-5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " + " << c.bonus);
        UserInfo partner;
        // The user counts as a partner with a plan here, so that the plan's bonus enters the sum.
        // If the bonus were left out, 30 + 15 would come back as 30 instead of 45.
        partner.isPromoter = 1;
        partner.promoterPlanId = 7;
        partner.planBenefitCommissionRate = c.bonus;
        EXPECT_EQ(InviteRateFacts::from(partner, c.base).total, c.total);
    }
}

// The base rate of 90 and the plan's 15 add up to 105, which the chip and the sheet's total show
// as 100 %. The sheet still lists both parts unclamped, as 90 % and +15 %.
TEST_F(InvitePageTest, APartnerSeesTheBoostedRateClampedAt100) {
    account().promoter = true;
    account().promoterPlanId = 7;
    account().planBenefitCommissionRate = 15;
    loadUser();
    // The catalogue is loaded although a partner should see neither hint nor banner: with an empty
    // catalogue both would be missing anyway and the checks below would prove nothing.
    catalogue();
    answerStats("[5, 0, 0, 90, 0]");
    open();
    CommissionRateChip* chip = page->earningsCard()->rateChip();
    EXPECT_EQ(chip->text(), appText(QStringLiteral("invite.rate"), {{QStringLiteral("pct"), "100"}}));
    EXPECT_TRUE(chip->showsBolt());
    CommissionRateSheet sheet(InviteRateFacts::current(page->controller()));
    EXPECT_EQ(sheet.baseText(), "90%");
    EXPECT_EQ(sheet.bonusText(), "+15%");
    EXPECT_EQ(sheet.totalText(), "100%");
    EXPECT_FALSE(sheet.showsMembershipHint());
    EXPECT_FALSE(page->partnerBanner()) << "partners see no banner";

    // The chip opens the sheet once for a double tap.
    chip->tap();
    chip->tap();
    settle();
    EXPECT_TRUE(panel<CommissionRateSheet>());
}

// Transfer depends on the commission alone, withdrawal on the commission and on the site's
// withdraw_close. With 99 and withdrawals closed only the transfer button is there, with 99 and
// withdrawals open both are, and with 0 there is neither, even though withdrawals are open.
TEST_F(InvitePageTest, EarningsButtonsFollowTheCommissionAndTheSite) {
    struct Case {
        const char* stat;
        bool withdrawClosed;
        bool transfer;
        bool withdraw;
    };
    const Case cases[] = {
        {"[0, 0, 0, 10, 99]", true, true, false},
        {"[0, 0, 0, 10, 99]", false, true, true},
        {"[0, 0, 0, 10, 0]", false, false, false},
    };
    for (const Case& c : cases) {
        // Changing the fake's configuration is not enough: refreshSite() has to bring it to the
        // client, and both must happen before open() builds the card.
        stack.envelope.service.config().site["withdraw_close"] = c.withdrawClosed ? 1 : 0;
        stack.refreshSite();
        answerStats(c.stat);
        open();
        InviteEarningsCard* card = page->earningsCard();
        EXPECT_EQ(card->transferButton() != nullptr, c.transfer) << c.stat << c.withdrawClosed;
        EXPECT_EQ(card->withdrawButton() != nullptr, c.withdraw) << c.stat << c.withdrawClosed;
        // This runs for the first case only. The lone transfer button must be at least as wide as
        // the card less 40 pixels, which leaves room for the card's margins but not for a second
        // button.
        if (c.transfer && !c.withdraw) {
            EXPECT_GE(card->transferButton()->width(), card->width() - 40) << "alone it fills the row";
        }
        // Every case needs a page built from its own answers, so the old one goes first and the
        // pump lets pending events run out before the next open().
        delete page.data();
        pump();
    }
}

// An account without invite builds gets no build controller, and none of the three things that
// could fill the block. The second half changes just the catalogue and opens a new page, so the
// upsell card and the banner are due to the partner plan in it.
TEST_F(InvitePageTest, NoBuildBlockWithoutInviteBuildsOrAPartnerBuildPlan) {
    loadUser();
    open();
    EXPECT_FALSE(page->buildController());
    EXPECT_FALSE(page->buildView());
    EXPECT_FALSE(page->needsCodeCard());
    EXPECT_FALSE(page->buildUpsellCard());
    delete page.data();
    pump();
    catalogue();
    open();
    EXPECT_TRUE(page->buildUpsellCard()) << "the catalogue has a partner plan with invite builds";
    EXPECT_TRUE(page->partnerBanner());
}

// With builds enabled but no invite code, the controller exists while the page shows a card that
// asks for a code instead of the section. Tapping its button creates the code, after which the
// section replaces the card and has that code selected without a further tap.
TEST_F(InvitePageTest, TheNeedCodeCardGivesWayToTheSectionOnceACodeExists) {
    account().inviteBuildEnabled = true;
    loadUser();
    stack.invites().codes(stack.currentEmail) = FakeJson::array();
    stack.invites().builds(stack.currentEmail) = FakeJson::array();
    open();
    ASSERT_TRUE(page->buildController());
    ASSERT_TRUE(page->needsCodeCard());
    EXPECT_FALSE(page->buildView());
    page->needsCodeCard()->button()->tap();
    stack.waitFor([this] { return page->buildView() != nullptr; });
    settle();
    ASSERT_TRUE(page->buildView());
    EXPECT_FALSE(page->needsCodeCard());
    EXPECT_EQ(page->buildController()->selectedCodeId(), page->controller().codes().first().id);
    // The section appears before its build status has arrived, so this second wait is needed
    // before the platform cards are counted. There are four cards even though the account's list
    // of builds was emptied above.
    stack.waitFor([this] { return page->buildController()->info().has_value(); });
    settle();
    EXPECT_EQ(page->buildView()->platformCards().size(), 4);
    EXPECT_FALSE(page->buildView()->codeChip()) << "one code, no chip";
}

TEST_F(InvitePageTest, AFailedFirstLoadShowsTheErrorViewAndOnlyRetryReloads) {
    const FakeAnswer down = FakeAnswer::error(503, QStringLiteral("DOWN"), QStringLiteral("Down"));
    // The error is answered twice: once to the load on opening and once to the first pull below.
    // The retry at the end is then the first fetch that gets the service's normal answer, and it
    // brings up the content.
    stack.envelope.service.setAnswer(QString::fromLatin1(FakeInvites::kFetchPath), down, 2);
    open();
    EXPECT_EQ(page->body(), InviteView::Body::error);
    ASSERT_TRUE(page->errorView());
    const int fetches = stack.requests(FakeInvites::kFetchPath);
    // F5 on the refresh view takes the place of a pull gesture. The helper waits until refreshing
    // has ended, so the request count read after it is final whether or not the pull sent
    // anything.
    auto pull = [this] {
        pressKey(page->refreshView(), Qt::Key_F5);
        stack.waitFor([this] { return !page->refreshView()->isRefreshing(); });
        settle();
    };
    pull();
    EXPECT_EQ(stack.requests(FakeInvites::kFetchPath), fetches + 1) << "the first pull reloads";
    EXPECT_EQ(page->body(), InviteView::Body::error);
    // Half a minute of fake time, plus the little that settling adds, keeps the second pull inside
    // the 60 s window. The count must therefore stay at fetches + 1.
    stack.envelope.time->advance(30s);
    pull();
    EXPECT_EQ(stack.requests(FakeInvites::kFetchPath), fetches + 1) << "a pull within 60 s does nothing";
    ASSERT_TRUE(page->errorView());
    // The retry button is not held back by that window: it is tapped right after the ignored pull
    // and still sends a request, which makes fetches + 2.
    page->errorView()->retryButton()->tap();
    stack.waitFor([this] { return page->body() == InviteView::Body::content; });
    EXPECT_EQ(stack.requests(FakeInvites::kFetchPath), fetches + 2);
    EXPECT_EQ(page->body(), InviteView::Body::content);
}

// The tap has two effects at different times: the shell switches to the plans tab at once, and the
// catalogue gets its focus request after 350 ms. The checks stand on both sides of that delay, at
// about 300 ms and about 400 ms of fake time.
TEST_F(InvitePageTest, ThePartnerBannerOpensTheFirstPartnerPlanAfter350ms) {
    loadUser();
    PlanCatalogController& plans = catalogue();
    // This shell only records which tabs were asked for. It is set up before the page opens, so
    // the banner's tap already finds it.
    invitepage::RecordingShell& tabs = shell();
    open();
    ASSERT_TRUE(page->partnerBanner());
    page->partnerBanner()->tap();
    pump();
    EXPECT_EQ(tabs.tabs, QList<int>{MainShellInterface::kPlansTab});
    EXPECT_FALSE(plans.focusRequest());
    settle(300ms);
    EXPECT_FALSE(plans.focusRequest()) << "not before 350 ms";
    settle(100ms);
    stack.waitFor([&] { return plans.focusRequest().has_value(); });
    EXPECT_EQ(plans.focusRequest(), plans.plansOfKind(PlanKind::partner).first().id);
}

// --- the build section -----------------------------------------------------------

class InviteBuildSectionTest : public InvitePageTest {
protected:
    // Opens the page with builds enabled and returns its build section, or null if the section did
    // not come, so callers assert the result first. A given `status` replaces the answer to the
    // next status request and must be queued before open(), which causes that request. Without it
    // the fake service's own codes and builds are shown.
    InviteBuildView* openSection(const char* status = nullptr) {
        account().inviteBuildEnabled = true;
        loadUser();
        if (status) stack.answerNext(FakeInvites::kBuildStatusPath, FakeAnswer::ok(json(status)));
        open();
        // The view alone is not enough: its cards and button take their state from the info, which
        // arrives separately.
        stack.waitFor([this] { return page->buildView() && page->buildController()->info().has_value(); });
        settle();
        return page->buildView();
    }
};

// The cards come in a fixed order, Android, macOS, Windows, Linux, and the tests of this class
// address them by index. The second half ticks Windows, starts the build and follows the card
// until it shows a running build.
TEST_F(InviteBuildSectionTest, TheFakeServicesFirstCodeShowsItsBuilds) {
    InviteBuildView* view = openSection();
    ASSERT_TRUE(view);
    const QList<InviteBuildPlatformCard*> cards = view->platformCards();
    ASSERT_EQ(cards.size(), 4);
    // Android: newer than the client, nothing to tick.
    EXPECT_FALSE(cards[0]->choice().triggerable);
    EXPECT_EQ(cards[0]->versionText(), "v5.3.0");
    // macOS: the client's own version, tickable.
    EXPECT_TRUE(cards[1]->showsTick());
    // Windows: an older completed build beside the tick.
    EXPECT_TRUE(cards[2]->olderDownloads());
    EXPECT_TRUE(cards[2]->showsTick());
    // Linux: failed, yet tickable.
    EXPECT_TRUE(cards[3]->showsFailedChip());
    EXPECT_TRUE(cards[3]->choice().triggerable);
    EXPECT_EQ(view->actionButton()->label(), text("invite.build.trigger"));
    EXPECT_FALSE(view->actionButton()->isTapEnabled()) << "nothing ticked";
    ASSERT_TRUE(view->codeChip()) << "three codes";
    EXPECT_FALSE(view->codeChip()->hasTapAction()) << "the code has builds: locked";

    cards[2]->tap();
    settle();
    EXPECT_EQ(page->buildController()->selectedPlatforms(), QStringList{"windows"});
    // The cards are read from the view again rather than taken from `cards`, so the check does not
    // rely on the old widgets outliving the change.
    EXPECT_TRUE(view->platformCards()[2]->isTinted());
    EXPECT_TRUE(view->actionButton()->isTapEnabled());
    view->actionButton()->tap();
    stack.waitFor([this] { return !page->buildController()->triggering(); });
    settle();
    EXPECT_EQ(view->platformCards()[2]->trailing(), InviteBuildPlatformCard::Trailing::building);
    EXPECT_TRUE(view->etaHint());
}

// Each tap changes the section's contents, which could make the page jump or drop the focus. The
// test compares the scroll value, the control's place on the page and the focus widget before and
// after each of four taps.
TEST_F(InviteBuildSectionTest, TapsInTheSectionKeepTheScrollPositionAndTheFocus) {
    InviteBuildView* view = openSection();
    ASSERT_TRUE(view);
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    // Both assertions protect the test's meaning: on a page that does not scroll, or one still at
    // the top, an unchanged scroll value would say little.
    ASSERT_GT(bar->maximum(), 0) << "the page scrolls at this size";
    page->scrollArea()->ensureWidgetVisible(view->actionButton(), 0, 24);
    settle();
    const int position = bar->value();
    ASSERT_GT(position, 0) << "scrolled down to the section";
    struct Step {
        const char* name;
        // Functions instead of pointers, because the target is looked up twice, before and after
        // the tap, and the section may hold a different widget the second time.
        std::function<QWidget*()> target;
        std::function<bool()> done;
        // The running builds' hint goes above the button: only then it moves.
        bool staysUnderThePointer = true;
    };
    // The steps build on each other: Windows, then Windows and macOS, then macOS alone, which the
    // last step generates. Changing their order breaks the conditions in `done`.
    const Step steps[] = {
        {"tick Windows", [&] { return page->buildView()->platformCards()[2]; },
         [&] { return page->buildController()->selectedPlatforms() == QStringList{"windows"}; }},
        {"tick macOS", [&] { return page->buildView()->platformCards()[1]; },
         [&] { return page->buildController()->selectedPlatforms().size() == 2; }},
        {"untick Windows", [&] { return page->buildView()->platformCards()[2]; },
         [&] { return page->buildController()->selectedPlatforms() == QStringList{"macos_developerid"}; }},
        {"generate", [&] { return page->buildView()->actionButton(); },
         [&] { return !page->buildController()->triggering() && page->buildView()->etaHint(); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QWidget* target = step.target();
        ASSERT_TRUE(target);
        const QPoint before = target->mapTo(page.data(), QPoint(0, 0));
        // A press from the window system focuses the control first.
        target->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(target->hasFocus());
        click(target);
        stack.waitFor(step.done);
        settle();
        // The result of waitFor() is not looked at, so the condition is asserted here, after
        // settling, before anything is compared.
        ASSERT_TRUE(step.done());
        EXPECT_EQ(bar->value(), position) << "the page stays where the user is";
        QWidget* again = step.target();
        if (step.staysUnderThePointer) {
            EXPECT_EQ(again->mapTo(page.data(), QPoint(0, 0)), before) << "the tapped control stays under the pointer";
        }
        QWidget* focused = QApplication::focusWidget();
        // The focus may also sit on a child inside the tapped control, and a null focus widget
        // fails the check instead of being dereferenced.
        EXPECT_TRUE(focused == again || (focused && again->isAncestorOf(focused)))
            << "the focus stays on the tapped control, not on "
            << (focused ? focused->metaObject()->className() : "nothing");
    }
}

TEST_F(InviteBuildSectionTest, StatesOfTheActionAndTheCards) {
    struct Case {
        const char* name;
        const char* status;
        const char* label;
        bool anyTick;
    };
    const Case cases[] = {
        {"no versions", R"({"can_build": true})", "invite.build.allBuilt", false},
        {"maintenance", R"({"global_enabled": false, "can_build": true, "buildable_versions": {"windows": "5.2.1"}})",
         "invite.build.maintenance", false},
        {"cannot build", R"({"can_build": false, "buildable_versions": {"windows": "5.2.1"}})", "invite.build.trigger",
         false},
        {"update", R"({"can_build": true, "buildable_versions": {"windows": "5.9.0"},
           "builds": [{"id": 1, "platform": "windows", "version": "5.0.0", "status": "completed", "download_url": "u"}]})",
         "invite.build.updateRequired", false},
    };
    for (const Case& c : cases) {
        InviteBuildView* view = openSection(c.status);
        ASSERT_TRUE(view) << c.name;
        EXPECT_EQ(view->actionButton()->label(), text(c.label)) << c.name;
        EXPECT_FALSE(view->actionButton()->isTapEnabled()) << c.name;
        bool tick = false;
        for (InviteBuildPlatformCard* card : view->platformCards()) tick = tick || card->showsTick();
        EXPECT_EQ(tick, c.anyTick) << c.name;
        // Comparing through a string view compares the characters; `==` on the bare `const char*`
        // would compare addresses.
        if (QLatin1StringView(c.name) == u"no versions") {
            for (InviteBuildPlatformCard* card : view->platformCards()) EXPECT_EQ(card->versionText(), "");
        }
        if (QLatin1StringView(c.name) == u"update") {
            EXPECT_TRUE(view->platformCards()[2]->olderDownloads()) << "older builds stay downloadable";
        }
        delete page.data();
        pump();
    }
}

// Of three completed builds only the Linux one has an address to offer. Build 2 has no
// download_url at all and build 3 has an empty one, and both are left out, so one row remains.
TEST_F(InviteBuildSectionTest, TheDownloadListSkipsBuildsWithoutAUrlAndCopies) {
    const QList<InviteBuild> builds{
        InviteBuild::fromJson(json(R"({"id": 1, "platform": "linux", "version": "5.2.1", "status": "completed",
                                       "download_url": "https://dl.example/l.deb"})")),
        InviteBuild::fromJson(json(R"({"id": 2, "platform": "windows", "version": "5.2.1", "status": "completed"})")),
        InviteBuild::fromJson(json(R"({"id": 3, "platform": "windows", "version": "5.0.0", "status": "completed",
                                       "download_url": ""})")),
    };
    InviteBuildDownloadList list(builds);
    ASSERT_EQ(list.rows().size(), 1);
    EXPECT_EQ(list.labels(), QStringList{QString::fromUtf8("Linux x64.deb · v5.2.1")});
    list.rows().first()->tap();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://dl.example/l.deb");
    EXPECT_TRUE(stack.toasts.shown.contains("success: " + text("invite.build.linkCopied")));
}

// The queued status contains no builds, which leaves the code open to change. With the fake's own
// builds, in the first test of this class, the same chip has no tap action.
TEST_F(InviteBuildSectionTest, TheCodeChipPicksAnotherCodeWhileUnlocked) {
    InviteBuildView* view = openSection(R"({"can_build": true, "buildable_versions": {"windows": "5.2.1"}})");
    ASSERT_TRUE(view->codeChip());
    ASSERT_TRUE(view->codeChip()->hasTapAction());
    view->codeChip()->tap();
    settle();
    auto* picker = panel<InviteBuildCodePicker>();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->rows().size(), 3);
    EXPECT_TRUE(picker->rows()[0]->isTinted()) << "the selected code";
    // Picking a code loads the status for that code, so its answer has to be queued before the tap
    // on the second row. 502 is the id of the fake account's second code.
    stack.answerNext(FakeInvites::kBuildStatusPath, FakeAnswer::ok(json(R"({"can_build": true})")));
    picker->rows()[1]->tap();
    stack.waitFor([this] { return !page->buildController()->loading(); });
    settle();
    EXPECT_EQ(page->buildController()->selectedCodeId(), 502);
}
