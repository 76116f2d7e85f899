// Pictures of the plan checkout, its questions and the plan sheets in both
// themes and two locales, written to the build's screenshot directory.
#include "plan_checkout_fixture.h"

#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "shop/plan_catalog_interface.h"
#include "shop/ui/compact_action_button.h"
#include "shop/ui/plan_sheets.h"
#include "shop/ui/plans_help_sheet.h"
#include "shop/ui/promo_code_field.h"
#include "shop/ui/renew_sheet.h"
#include "shop/ui/reset_pack_sheet.h"
#include "shop/ui/traffic_depleted_sheet.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"

namespace {

// Walks one long checkout session and saves a picture at each stage, once per screen variant. The
// test changes the fake account, site settings or scripted answers, opens a sheet or dialog, waits
// for the state it wants and calls save, which puts the variant's tag into the file name. Account
// and site changes pile up, so the order of the stages matters. Each stage closes its modals
// before the next one opens, and the last dialog is left to TearDown.
class PlanSheetsScreenshotTest : public PlanCheckoutTest, public ScreenVariantTest {
protected:
    void SetUp() override {
        PlanCheckoutTest::SetUp();
        applyScreenVariant(window.get(), variant());
        prefix = QStringLiteral("checkout-") + variant().tag() + u'-';
    }
    void TearDown() override {
        closeModals();
        // The modals are closed first, while the probe still holds the task that waits for them.
        // The fixture underneath goes last.
        m_shown.reset();
        PlanCheckoutTest::TearDown();
    }
    void save(const char* name) {
        settle(400ms);
        saveScreenshot(window.get(), prefix + QString::fromLatin1(name));
    }
    void show(QCoro::Task<> opening) {
        // Holds the opening task for as long as the sheet is up. A new call drops the previous
        // task, so close the modals before showing another sheet.
        m_shown = std::make_unique<TaskProbe<void>>(std::move(opening));
        settle(400ms);
    }
    // Taken by value: the coroutine outlives the call, and the test goes on to edit its own
    // subscription.
    static QCoro::Task<> depleted(UserSubscription subscription) {
        QCoro::Task<std::optional<QVariant>> sheet = showAppSheet<QVariant>(
            new TrafficDepletedSheet(subscription, nullptr), appText("home.sub.depleted.sheet.title"));
        co_await sheet;
    }

    QString prefix;

private:
    std::unique_ptr<TaskProbe<void>> m_shown;
};

TEST_P(PlanSheetsScreenshotTest, TheCheckoutItsQuestionsAndThePlanSheets) {
    account().discount = 10;
    account().balance = 300;
    loadUser();

    // The price alone: the preview is refused twice.
    stack.envelope.service.setAnswer(QString::fromLatin1(kPreviewPath),
                                     FakeAnswer::error(503, QStringLiteral("BUSY"), QStringLiteral("busy")), 2);
    open(3, PeriodKey::year);
    // Both refusals must have been asked for, or the picture could show a sheet that is still
    // waiting for its preview.
    stack.waitFor([&] { return stack.requestsTo(kPreviewPath) == 2; });
    save("sheet-price-only");
    closeModals();
    stack.envelope.service.clearAnswers();

    open(3, PeriodKey::year);
    stack.waitFor([&] { return sheet() && sheet()->preview(); });
    save("sheet-preview");
    PromoCodeField* field = sheet()->promoField();
    field->field()->setText(QStringLiteral("NOPE42"));
    click(field->applyButton());
    stack.waitFor([&] { return field->errorText().has_value(); });
    save("sheet-promo-error");
    field->field()->setText(QStringLiteral("PRO15"));
    click(field->applyButton());
    stack.waitFor([&] { return field->appliedCode().has_value(); });
    save("sheet-promo-applied");
    closeModals();

    setSite("surplus_enable", 1);
    open(4, PeriodKey::year);
    save("change-dialog");
    closeModals();
    account().promoter = true;
    account().promoterPlanId = 11;
    account().planBenefitDiscount = 10;
    account().planBenefitCommissionRate = 40;
    // The partner fields were set on the fake account, so the user is loaded again before plan 11
    // is opened.
    loadUser();
    open(11, PeriodKey::month);
    save("mixed-change-dialog");
    closeModals();

    show(openRenewSheet(planOf(3)));
    save("renew-grid");
    closeModals();
    show(openRenewSheet(planOf(11)));
    save("renew-tiles");
    closeModals();

    show(openResetPackSheet(planOf(3), 12));
    stack.waitFor([&] {
        auto* pack = topPanelOf<ResetPackSheet>(overlay());
        return pack && pack->preview();
    });
    save("reset-pack");
    closeModals();

    show(showPlansHelpSheet());
    if (auto* help = topPanelOf<PlansHelpSheet>(overlay())) {
        help->tap(1);
    }
    save("help");
    closeModals();

    const qint64 now = stack.envelope.time->epochSeconds();
    // A copy, so the edits below shape the depleted sheets without touching the stored
    // subscription.
    UserSubscription subscription = *stack.account.user->subscription();
    subscription.renewOrderEventId = 1;
    subscription.allowNewPeriod = 1;
    subscription.expiredAt = now + 20 * 86'400;
    show(depleted(subscription));
    save("depleted-all");
    closeModals();
    subscription.renewOrderEventId = 0;
    subscription.allowNewPeriod = 0;
    // With renewal, the new period and the reset price all gone, buying a new plan is the one way
    // out left to show.
    subscription.plan->resetPrice.reset();
    show(depleted(subscription));
    save("depleted-buy-new");
    closeModals();
    show(runNewPeriodFlow({}));
    save("new-period-dialog");
}

INSTANTIATE_SCREEN_VARIANTS(PlanSheetsScreenshotTest);

}  // namespace
