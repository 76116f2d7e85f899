// The plans tab against the fake service: first load, errors, the kinds and
// categories the catalogue has, the delisted notice, the discount pill and
// sheet, the title bar's buttons, and bringing a plan into view.
#include "plans_ui_fixture.h"

#include "api/config_api.h"
#include "api/site_config_service.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/cooldown_refresh_button.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/skeleton_block.h"
#include "shop/ui/delisted_notice.h"
#include "shop/ui/discount_pill.h"
#include "shop/ui/discount_sheet.h"
#include "shop/ui/pack_category_chips.h"
#include "shop/ui/plan_card_header.h"
#include "shop/ui/plan_kind_switch.h"
#include "shop/ui/plan_list.h"
#include "shop/ui/plans_page.h"
#include "shop/ui/plans_pager.h"
#include "shop/ui/plans_title_bar.h"
#include "shop/ui/segment_tap_target.h"
#include "support/widget_events.h"

#include <QScrollBar>

#include <limits>

using namespace std::chrono_literals;

namespace {

// Keeps the order in which the list holds its cards, so comparing the result with a literal list
// checks the sorting as well as which plans are there.
QList<qint64> idsOf(const PlanList* list) {
    QList<qint64> ids;
    for (const PlanCard* card : list->cards()) ids << card->plan().id;
    return ids;
}

// Collects translation keys instead of the shown texts, so a test can tell apart two badges
// without depending on the locale.
QStringList badgeKeys(const PlanCard* card) {
    QStringList keys;
    for (const PlanBadge& badge : card->header()->badges()) keys << badge.labelKey;
    return keys;
}

// The value 1 in plan_type is what sets these apart from the packs below, which leave the field
// out.
constexpr char kOnlyPartners[] = R"([
    {"id": 11, "name": "Partner Plus", "plan_type": 1, "promoter_discount": 20, "month_price": 2500},
    {"id": 12, "name": "Partner Basic", "plan_type": 1, "promoter_discount": 10, "month_price": 1200}])";
// Listed here as 1 then 3, while the tests expect 3 then 1, so a list that merely kept the
// service's order would be noticed.
constexpr char kOnlyPacks[] = R"([
    {"id": 1, "name": "Starter", "month_price": 990},
    {"id": 3, "name": "Pro", "month_price": 1800}])";
// These carry a one-time price and no monthly one, which is what puts them in the lifetime
// category.
constexpr char kAllLifetime[] = R"([
    {"id": 7, "name": "Lifetime 50 GB", "onetime_price": 29900},
    {"id": 8, "name": "Lifetime Unlimited", "onetime_price": 59900}])";

class PlansScreenTest : public PlansUiTest {};

TEST_F(PlansScreenTest, TheFirstLoadShowsTheSkeletonThenThePacks) {
    // The held answer has to be scripted before the screen opens, because opening also creates the
    // catalogue whose first load uses it up.
    holdNextPlans();
    // Passing false skips the wait for the load; the call still plays 300 ms of frames, so the
    // skeleton has been laid out and painted when it returns.
    openScreen({}, false);
    ASSERT_EQ(screen->skeletons().size(), PlansScreen::kSkeletonCount);
    for (SkeletonBlock* block : screen->skeletons()) {
        EXPECT_TRUE(block->isVisible());
        EXPECT_EQ(block->height(), 280);
    }
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a block at y 0 with
    // height 280 ends at row 279, and the next one at y 300 gives 300 - 279 - 1 = 20.
    EXPECT_EQ(screen->skeletons()[1]->y() - screen->skeletons()[0]->geometry().bottom() - 1, 20);
    EXPECT_FALSE(screen->packPage()->isVisible());
    stack.waitFor([&] { return catalogue().status() == PageState::loaded; });
    settle();
    EXPECT_FALSE(screen->skeletons().first()->isVisible());
    EXPECT_TRUE(screen->packPage()->isVisible());
    EXPECT_EQ(screen->titleBar()->title()->text(), tr("plans.title"));
}

TEST_F(PlansScreenTest, AFailedFirstLoadShowsTheErrorWhoseRetryLoads) {
    // Scripts one failing answer only, so the retry further down reaches the ordinary plans
    // without any reset.
    failNextPlans();
    openScreen();
    ASSERT_NE(screen->errorView(), nullptr);
    EXPECT_EQ(screen->errorView()->messageView()->text(), QStringLiteral("Plans are being updated"));
    // A failed first load is told by the error view alone; the toast belongs to a failed reload,
    // when plans are already on the screen.
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
    click(screen->errorView()->retryButton());
    stack.waitFor([&] { return catalogue().status() == PageState::loaded; });
    settle();
    EXPECT_EQ(screen->errorView(), nullptr);
    EXPECT_FALSE(screen->packPage()->list()->cards().isEmpty());
    // One request for the failed load and one for the retry.
    EXPECT_EQ(stack.requestsTo(kPlanFetchPath), 2);
}

TEST_F(PlansScreenTest, AFailedReloadKeepsThePlansAndToasts) {
    openScreen();
    // Taken before the failure is scripted, so the later comparison proves that the reload neither
    // dropped nor reordered the cards.
    const QList<qint64> shown = idsOf(screen->packPage()->list());
    ASSERT_FALSE(shown.isEmpty());
    failNextPlans();
    click(screen->titleBar()->refreshButton());
    // The toast marks the end of the failed reload; the plans and the error view are looked at
    // only after it.
    stack.waitFor([&] { return !stack.toasts.shown.isEmpty(); });
    settle();
    EXPECT_EQ(lastToast(), QStringLiteral("error: Plans are being updated"));
    EXPECT_EQ(idsOf(screen->packPage()->list()), shown);
    EXPECT_EQ(screen->errorView(), nullptr);
    // The button waits a minute before the next refresh.
    click(screen->titleBar()->refreshButton());
    settle();
    // The first load and the failed reload make 2. A third request would mean that the second
    // click got past the button's waiting time, of which only a few frames have gone by.
    EXPECT_EQ(stack.requestsTo(kPlanFetchPath), 2);
}

TEST_F(PlansScreenTest, TheKindsShownFollowTheCatalogue) {
    struct Case {
        const char* name;
        const char* plans;
        bool kindSwitch;
        PlanKind shown;
        QList<qint64> listed;
    };
    // Each catalogue holds a single kind, so there is nothing to switch or swipe between: neither
    // the kind switch nor the pager may exist, and the one page is shown directly.
    const Case cases[] = {
        {"only partner plans", kOnlyPartners, false, PlanKind::partner, {11, 12}},
        {"only packs", kOnlyPacks, false, PlanKind::pack, {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usePlans(c.plans);
        loadUser();
        // The catalogue controller outlives the screen of the previous round, so changing the
        // service's plans is not enough; without the reload the second case would still list the
        // partner plans.
        stack.drive(catalogue().reload());
        openScreen();
        EXPECT_EQ(screen->kindSwitch() != nullptr, c.kindSwitch);
        EXPECT_EQ(screen->view().shownKind, c.shown);
        PlansPage* page = screen->shownPage();
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(idsOf(page->list()), c.listed);
        EXPECT_EQ(screen->pager(), nullptr);
        // Each round needs a new screen, and the old one has to be gone before openScreen
        // overwrites the pointers to it.
        closeScreen();
    }
}

TEST_F(PlansScreenTest, AnEmptyCatalogueShowsTheEmptyStateOnThePartnerPage) {
    // Set before the catalogue exists, so the very first load already comes back empty and no
    // reload is needed.
    usePlans("[]");
    openScreen();
    // With no plan of either kind the screen falls back to the partner page, so the empty state
    // must be looked for there and not on the pack page.
    EXPECT_EQ(screen->view().shownKind, PlanKind::partner);
    IllustratedEmptyState* empty = screen->partnerPage()->list()->emptyState();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->titleView()->text(), tr("plans.empty"));
    EXPECT_EQ(screen->kindSwitch(), nullptr);
}

TEST_F(PlansScreenTest, CategoryChipsShowOnlyForMixedPacksWithTheirCounts) {
    // With lifetime packs alone there is no choice to offer: the chips are left out and the shown
    // category becomes lifetime by itself, without a click.
    usePlans(kAllLifetime);
    openScreen();
    EXPECT_EQ(screen->packPage()->chips(), nullptr);
    EXPECT_EQ(screen->view().shownCategory, PackCategory::lifetime);
    EXPECT_EQ(idsOf(screen->packPage()->list()), (QList<qint64>{7, 8}));
    EXPECT_EQ(screen->packPage()->list()->listKey(), QStringLiteral("pack-lifetime"));
    closeScreen();

    // The dumped string is a temporary that lives until the end of this statement, which is long
    // enough because usePlans parses it within the call.
    usePlans(FakeShop::defaultPlans().dump().c_str());
    // From here the catalogue is already loaded with the lifetime packs, so the new plans have to
    // be fetched explicitly.
    stack.drive(catalogue().reload());
    openScreen();
    PackCategoryChips* chips = screen->packPage()->chips();
    ASSERT_NE(chips, nullptr);
    // The counts cover packs only, 1, 3 and 4 as subscriptions and 7 and 8 as lifetime; the
    // partner plans are left out of both.
    EXPECT_EQ(chips->count(PackCategory::subscription), 3);
    EXPECT_EQ(chips->count(PackCategory::lifetime), 2);
    EXPECT_EQ(chips->shown(), PackCategory::subscription);
    click(chips->tapTarget(PackCategory::lifetime));
    settle();
    EXPECT_EQ(screen->selectedPackCategory(), PackCategory::lifetime);
    EXPECT_EQ(idsOf(screen->packPage()->list()), (QList<qint64>{7, 8}));
    // Gives the highlight a whole move duration on top of the settle above, so it must rest
    // exactly on its end value and an exact comparison is possible.
    settle(PackCategoryChips::kMoveDuration);
    EXPECT_EQ(chips->highlight(), 1.0);
}

TEST_F(PlansScreenTest, TheCurrentPackComesFirstWithItsBadgeAndPartnersWithTheirs) {
    // Plan 4 would not lead the list by itself; being the account's own plan moves it in front of
    // 3 and 1.
    account().plan.id = 4;
    account().promoterPlanId = 11;
    // The lines above change only the service's account. The screen reads the user controller,
    // which learns of them through this refresh.
    loadUser();
    openScreen();
    PlanList* packs = screen->packPage()->list();
    EXPECT_EQ(idsOf(packs), (QList<qint64>{4, 3, 1}));
    EXPECT_EQ(badgeKeys(packs->cardFor(4)), QStringList{"plans.badge.current"});
    EXPECT_EQ(badgeKeys(packs->cardFor(3)), QStringList{"plans.badge.hot"});
    PlanList* partners = screen->partnerPage()->list();
    // Being a partner of plan 11 replaces the general membership badge on that card; plan 12 keeps
    // the general one.
    EXPECT_EQ(badgeKeys(partners->cardFor(11)), QStringList{"plans.badge.current_membership"});
    EXPECT_EQ(badgeKeys(partners->cardFor(12)), QStringList{"plans.membership.badge"});
}

TEST_F(PlansScreenTest, ADelistedCurrentPlanGetsTheNoticeNamedWhenItHasAName) {
    // The catalogue now holds plans 1 and 3 only, so an account on plan 7 has a plan that is no
    // longer offered.
    usePlans(kOnlyPacks);
    struct Case {
        const char* name;
        QString planName;
        QString text;
    };
    const Case cases[] = {
        {"named", QStringLiteral("Classic 60 GB"), tr("plans.current.delisted.named", "name", "Classic 60 GB")},
        {"unnamed", QString(), tr("plans.current.delisted")},
    };
    account().plan.id = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account().plan.name = c.planName;
        // The user is loaded before the screen opens, so the notice is checked as it is first
        // built from the new name.
        loadUser();
        openScreen();
        DelistedNotice* notice = screen->packPage()->notice();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->textView()->text(), c.text);
        closeScreen();
    }
    // The plan name is still empty from the last case, so the id alone decides here: plan 3 is in
    // the catalogue and the notice must go.
    account().plan.id = 3;
    loadUser();
    openScreen();
    EXPECT_EQ(screen->packPage()->notice(), nullptr);
}

TEST_F(PlansScreenTest, TheDiscountPillShowsTheClampedTotalAndOpensItsSheet) {
    struct Case {
        const char* name;
        qint64 discount;
        qint64 benefit;
        std::optional<qint64> promoterPlan;
        std::optional<int> pill;
        CardGradient gradient;
    };
    // Expected whenever no positive membership discount takes part; with one, the colours come
    // from the partner plan, or from id 0 when the account has no such plan.
    const CardGradient fallback{QColor(0xD8, 0x87, 0x59), QColor(0xC4, 0x39, 0x45)};
    // The pill shows the sum of both discounts limited to 100, and is left out when nothing
    // positive remains: 10 + 95 = 105 gives 100, 10 + 0 gives 10, and 0 + 0 gives no pill. The
    // last two rows sit at the ends of qint64, where a plain addition would overflow.
    const Case cases[] = {
        {"10 + 95", 10, 95, 11, 100, cardGradientFor(11, true)},
        {"none", 0, 0, std::nullopt, std::nullopt, fallback},
        {"personal only", 10, 0, std::nullopt, 10, fallback},
        {"membership without a plan", 0, 20, std::nullopt, 20, cardGradientFor(0, true)},
        // The two numbers of the service are summed without wrapping around.
        {"the largest discount and one more", std::numeric_limits<qint64>::max(), 1, std::nullopt, 100,
         cardGradientFor(0, true)},
        {"the most negative discount and one less", std::numeric_limits<qint64>::min(), -1, std::nullopt, std::nullopt,
         fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account().discount = c.discount;
        account().planBenefitDiscount = c.benefit;
        account().promoterPlanId = c.promoterPlan;
        loadUser();
        openScreen();
        DiscountPill* pill = screen->titleBar()->discountPill();
        // Checks both directions: a pill that is missing and a pill that should not be there. It
        // also makes the block below run exactly for the cases that expect a number.
        ASSERT_EQ(pill != nullptr, c.pill.has_value());
        if (pill) {
            EXPECT_EQ(pill->percent(), *c.pill);
            EXPECT_EQ(pill->text(), tr("plans.discount.total", "pct", QString::number(*c.pill)));
            EXPECT_EQ(pill->gradient(), c.gradient);
        }
        closeScreen();
    }

    // 10 personal and 95 from the partner plan 11 of the catalogue.
    account().discount = 10;
    account().planBenefitDiscount = 95;
    account().promoterPlanId = 11;
    loadUser();
    openScreen();
    click(screen->titleBar()->discountPill());
    settle();
    auto* sheet = topPanelOf<DiscountSheet>(overlay());
    ASSERT_NE(sheet, nullptr);
    // Only the total is limited to 100. The rows below keep the service's own numbers, 10 and 95,
    // although they add up to 105.
    EXPECT_EQ(sheet->totalView()->text(), QStringLiteral("100%"));
    // The total takes the end colour of the same gradient that the pill has for plan 11.
    EXPECT_EQ(sheet->totalColor(), cardGradientFor(11, true).to);
    ASSERT_EQ(sheet->rows().size(), 2);
    EXPECT_EQ(sheet->rows()[0].label, tr("plans.discount.personal"));
    EXPECT_EQ(sheet->rows()[0].value, QStringLiteral("10%"));
    // A personal discount has no plan behind it, so its row has no second line, unlike the
    // membership row that names the catalogue's plan 11.
    EXPECT_EQ(sheet->rows()[0].subLabel, std::nullopt);
    EXPECT_EQ(sheet->rows()[1].label, tr("plans.discount.membership"));
    EXPECT_EQ(sheet->rows()[1].subLabel, tr("plans.discount.membership.from", "plan", "Partner Plus"));
    EXPECT_EQ(sheet->rows()[1].value, QStringLiteral("95%"));
}

TEST_F(PlansScreenTest, TheCouponsButtonCountsTheUsableItemsAndOpensTheWallet) {
    // The wallet is filled before the screen opens, so the badge has to be right from the start
    // and not only after a later change.
    stack.drive(stack.wallet->refresh());
    openScreen();
    IconBadgeButton* coupons = screen->titleBar()->couponsButton();
    ASSERT_NE(coupons, nullptr);
    // Three available coupons and three available gift cards.
    EXPECT_TRUE(coupons->showsBadge());
    EXPECT_EQ(stack.wallet->wallet().usableCount(), 6);
    click(coupons);
    // QList::value gives an empty string for an index outside the list, so if nothing was pushed
    // this fails as a comparison instead of stopping the run.
    EXPECT_EQ(stack.account.navigator.calls.value(stack.account.navigator.calls.size() - 1),
              QStringLiteral("push /coupon-wallet"));

    stack.serviceWallet().coupons = FakeJson::array();
    stack.serviceWallet().giftcards = FakeJson::array();
    // The screen stays open during this refresh: the same button object has to follow the wallet
    // and drop its badge.
    stack.drive(stack.wallet->refresh());
    EXPECT_FALSE(coupons->showsBadge()) << "no badge below 1";

    // The title bar offers the button only when a wallet controller is registered at the time the
    // screen is built, hence the closing and reopening.
    ServiceRegistry::instance().remove<CouponWalletController>();
    closeScreen();
    openScreen();
    EXPECT_EQ(screen->titleBar()->couponsButton(), nullptr);
    // Puts back the registration made in SetUp, which TearDown is going to remove.
    ServiceRegistry::instance().put<CouponWalletController>(stack.wallet);
}

TEST_F(PlansScreenTest, TheRedeemButtonFollowsTheSitesGiftCardSwitch) {
    ConfigApi configApi(*stack.envelope.api);
    auto site = std::make_shared<SiteConfigService>(configApi, *stack.account.storage);
    ServiceRegistry::instance().put<SiteConfigService>(site);
    openScreen();
    EXPECT_NE(screen->titleBar()->redeemButton(), nullptr) << "on while the site says so";
    // This changes the service's side only; the button goes once the refresh has brought the new
    // setting in, while the screen remains open.
    stack.envelope.service.config().site["is_giftcard_enable"] = 0;
    stack.drive(site->refresh());
    settle();
    EXPECT_EQ(screen->titleBar()->redeemButton(), nullptr);
    // The registry is a singleton that outlives the test, so the local service is taken out before
    // it and configApi go out of scope.
    ServiceRegistry::instance().remove<SiteConfigService>();
}

TEST_F(PlansScreenTest, TheKindSwitchMovesThePagerAndASwipeSelectsTheKind) {
    openScreen();
    ASSERT_NE(screen->kindSwitch(), nullptr);
    ASSERT_NE(screen->pager(), nullptr);
    // Page 0 is the pack page and page 1 the partner page; position runs between the same two
    // numbers while the pager moves.
    EXPECT_EQ(screen->pager()->page(), 0);
    click(screen->kindSwitch()->tapTarget(PlanKind::partner));
    EXPECT_EQ(screen->selectedKind(), PlanKind::partner);
    // Stops halfway to prove that the pager really slides: a jump would already read 1.0 here.
    settle(PlansPager::kMoveDuration / 2);
    EXPECT_GT(screen->pager()->position(), 0.0);
    EXPECT_LT(screen->pager()->position(), 1.0);
    // Together with the half above this is one and a half durations, so the move is over and the
    // pack page must be hidden again.
    settle(PlansPager::kMoveDuration);
    EXPECT_EQ(screen->pager()->position(), 1.0);
    EXPECT_TRUE(screen->partnerPage()->isVisible());
    EXPECT_FALSE(screen->packPage()->isVisible());
    click(screen->kindSwitch()->tapTarget(PlanKind::partner));
    EXPECT_EQ(screen->pager()->page(), 1) << "the same kind does nothing";

    // A swipe to the right shows the pack page again.
    QWidget* viewport = screen->partnerPage()->scrollArea()->viewport();
    // Two wheel steps of 80 pixels to the right stand for the swipe. They go to the viewport of
    // the visible page, so the pager has to pick up horizontal movement that starts over a
    // scrolling list.
    wheel(viewport, QRectF(viewport->rect()).center(), QPoint(80, 0));
    wheel(viewport, QRectF(viewport->rect()).center(), QPoint(80, 0));
    settle(PlansPager::kMoveDuration + 50ms);
    EXPECT_EQ(screen->selectedKind(), PlanKind::pack);
    EXPECT_EQ(screen->pager()->position(), 0.0);
    // The selection must travel back from the pager to the switch, the opposite way to the click
    // at the start.
    EXPECT_EQ(screen->kindSwitch()->shown(), PlanKind::pack);
}

TEST_F(PlansScreenTest, AFocusRequestForALifetimePackBringsItIntoViewFromThePartnerPage) {
    // Lower than the fixture's 720, so less of the list fits into the viewport when the card is
    // brought into view.
    window->resize(768, 480);
    frame = nullptr;
    openScreen();
    frame->setGeometry(window->rect());
    // Starts from the wrong page, and the category is still subscription, so the request for plan
    // 8 has to change both before its card can be reached.
    click(screen->kindSwitch()->tapTarget(PlanKind::partner));
    settle(PlansPager::kMoveDuration + 50ms);
    ASSERT_EQ(screen->view().shownKind, PlanKind::partner);
    ASSERT_EQ(screen->selectedPackCategory(), PackCategory::subscription);

    PlanCatalogController& plans = catalogue();
    EXPECT_TRUE(stack.drive(plans.focusPlan(8)));
    EXPECT_EQ(plans.focusRequest(), std::nullopt) << "consumed";
    EXPECT_EQ(screen->selectedKind(), PlanKind::pack);
    EXPECT_EQ(screen->selectedPackCategory(), PackCategory::lifetime);
    EXPECT_EQ(screen->packPage()->chips()->shown(), PackCategory::lifetime);
    // The selection is kept per list, under the same key that PlanList::listKey returns, so the
    // other lists can keep their own.
    EXPECT_EQ(plans.selectedByTab().value("pack-lifetime"), 8);
    PlanCard* card = screen->packPage()->list()->cardFor(8);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isExpanded());

    // The trace also plays the frames that the pager and the scrolling need, so their results can
    // be checked after it. Checking them before would catch them still moving.
    const FlashTrace trace = traceFlash(card, 3500ms);
    EXPECT_EQ(trace.peaks, 2) << "flashed twice";
    EXPECT_EQ(plans.flashRequest(), 8);
    EXPECT_EQ(screen->pager()->position(), 0.0);
    QWidget* viewport = screen->packPage()->scrollArea()->viewport();
    // The card's top edge in the viewport's own coordinates: a negative value would be above the
    // visible part, and one from the viewport's height on would be below it.
    const int top = card->mapTo(viewport, QPoint(0, 0)).y();
    EXPECT_GE(top, 0) << "scrolled to";
    EXPECT_LT(top, viewport->height());
}

TEST_F(PlansScreenTest, AFocusRequestForAPlanTheTabCannotShowStays) {
    openScreen();
    PlanCatalogController& plans = catalogue();
    // Sets the request directly, without focusPlan. The catalogue has no plan 99, so the screen
    // must leave the request pending and must not change the kind.
    plans.setFocusRequest(99);
    settle();
    EXPECT_EQ(plans.focusRequest(), 99);
    EXPECT_EQ(screen->selectedKind(), PlanKind::pack);
}

}  // namespace
