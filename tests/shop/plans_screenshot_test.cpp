// Pictures of the plans tab, its sheets and the reward dialog in both
// themes and two locales, written to the build's screenshot directory.
#include "plans_ui_fixture.h"

#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/icon_badge_button.h"
#include "shop/ui/compact_action_button.h"
#include "shop/ui/discount_pill.h"
#include "shop/ui/pack_category_chips.h"
#include "shop/ui/plan_card_header.h"
#include "shop/ui/plan_kind_switch.h"
#include "shop/ui/plan_list.h"
#include "shop/ui/plans_page.h"
#include "shop/ui/plans_pager.h"
#include "shop/ui/plans_title_bar.h"
#include "shop/ui/redeem_code_dialog.h"
#include "shop/ui/redeem_reward_dialog.h"
#include "shop/ui/segment_tap_target.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

using namespace std::chrono_literals;

namespace {

// Joins the shop fixture with the variant parameter, so the one test below runs once for each
// combination of look and locale.
class PlansScreenshotTest : public PlansUiTest, public ScreenVariantTest {
protected:
    void SetUp() override {
        // The base goes first: it creates the window and sets en_US, and the variant then applies
        // its own look and locale on top. The other way round there would be no window to apply it
        // to.
        PlansUiTest::SetUp();
        applyScreenVariant(window.get(), variant());
        // The variant's tag is part of every file name, so the runs do not overwrite each other's
        // pictures.
        prefix = QStringLiteral("plans-") + variant().tag() + u'-';
        showDiscountLabel(true);
    }
    void save(const char* name) { saveScreenshot(window.get(), prefix + QString::fromLatin1(name)); }
    // Without an open modal this only lets 400 ms pass. With one, that time covers its closing, so
    // the next picture does not show it fading.
    void closeTopModal() {
        if (ModalLayer* top = overlay()->topModal()) top->close();
        settle(400ms);
    }

    QString prefix;
};

TEST_P(PlansScreenshotTest, TheTabItsSheetsAndTheRewards) {
    holdNextPlans();
    openScreen({}, false);
    // With the 300 ms of openScreen this makes 700 ms, well short of the 1500 ms for which the
    // answer is held, so the skeleton is still there.
    settle(400ms);
    save("skeleton");
    stack.waitFor([&] { return catalogue().status() == PageState::loaded; });
    // Closed before the account changes, so that the next screen is built with the new discounts
    // from the start.
    closeScreen();

    // A partner with a membership discount, a personal one and coupons.
    account().discount = 10;
    account().planBenefitDiscount = 20;
    account().promoterPlanId = 11;
    account().promoter = true;
    loadUser();
    stack.drive(stack.wallet->refresh());
    // A checkout that ends at once: the screen gets a real opener, but no further page can cover
    // the pictures.
    const auto opener = [](Plan, PeriodKey, qint64, QColor) -> QCoro::Task<> { co_return; };
    openScreen(opener);
    save("collapsed");

    PlanList* packs = screen->packPage()->list();
    click(packs->cardFor(3)->header());
    settle(400ms);
    save("expanded");
    click(packs->cardFor(1)->header());
    settle(400ms);
    save("expanded-grid");

    click(screen->packPage()->chips()->tapTarget(PackCategory::lifetime));
    settle(400ms);
    // The list is asked for again after the category change, because the card of plan 7 belongs to
    // the lifetime list.
    click(screen->packPage()->list()->cardFor(7)->header());
    settle(400ms);
    save("lifetime");

    click(screen->kindSwitch()->tapTarget(PlanKind::partner));
    settle(400ms);
    click(screen->partnerPage()->list()->cardFor(11)->header());
    settle(400ms);
    save("partner");

    click(screen->titleBar()->discountPill());
    settle(500ms);
    save("discount");
    closeTopModal();

    click(screen->titleBar()->redeemButton());
    settle(500ms);
    auto* redeem = topPanelOf<RedeemCodeDialog>(overlay());
    ASSERT_NE(redeem, nullptr);
    // The underscore is neither a letter, a digit nor a separator, so the code is refused under
    // the field without a request, and the picture does not depend on an answer.
    redeem->field()->setText(QStringLiteral("GIFT_CARD-01"));
    click(redeem->submitButton());
    settle(300ms);
    save("redeem-error");
    closeTopModal();
    closeScreen();

    // The delisted notice over the packs.
    account().plan.id = 2;
    account().plan.name = QStringLiteral("Classic 60 GB");
    loadUser();
    openScreen(opener);
    save("delisted");
    closeScreen();

    // The balance is in hundredths, so 1234 reads 12.34. For the plan kind 0 stands for no end,
    // while 7 is a number of days.
    const std::pair<const char*, GiftcardReward> rewards[] = {
        {"balance", {GiftcardKind::balance, 1234}}, {"days", {GiftcardKind::expireDays, 30}},
        {"traffic", {GiftcardKind::trafficGB, 50}}, {"reset", {GiftcardKind::trafficReset, 0}},
        {"plan-days", {GiftcardKind::plan, 7}},     {"plan-forever", {GiftcardKind::plan, 0}},
        {"generic", {GiftcardKind::unknown, 0}},
    };
    for (const auto& [name, reward] : rewards) {
        // The dialog's task ends only when the dialog is closed, so waiting for it here would
        // never reach the picture.
        fireAndForget(showRedeemRewardDialog(reward));
        // The entrance takes 480 ms and the burst runs to 1200 ms. At 500 ms the balance picture
        // still has its particles, while at 1400 ms the others show the resting dialog.
        settle(std::string(name) == "balance" ? 500ms : 1400ms);
        save((std::string("reward-") + name).c_str());
        closeTopModal();
    }

    // A loaded catalogue would keep its plans and only toast, so a new controller has to fail its
    // first load to get the error view. The screen that used the old one is already closed.
    ServiceRegistry::instance().remove<PlanCatalogController>();
    failNextPlans();
    ServiceRegistry::instance().put<PlanCatalogController>(PlanCatalogController::fromRegistry());
    // Registering directly bypasses the fixture's helpers, but they find the new controller all
    // the same, since they look it up in the registry each time.
    stack.waitFor([&] { return catalogue().status() != PageState::loading; });
    openScreen();
    save("error");
}

INSTANTIATE_SCREEN_VARIANTS(PlansScreenshotTest);

}  // namespace
