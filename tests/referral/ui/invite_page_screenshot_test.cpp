/*
 * Walks the invite page through its states in one long test and saves a picture of each, once per
 * screen variant. Each stage edits the fake service or account, reloads the user where the account
 * changed, opens a fresh page and shoots it. The stages build on one another: the partner settings
 * made for one stay in force for the next, so they cannot be reordered freely.
 */
#include "invite_page_fixture.h"

#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/modal_layer.h"
#include "referral/invite_build_controller.h"
#include "referral/ui/invite_build_view.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"

#include <QScrollBar>

using namespace std::chrono_literals;
using invitepage::json;

namespace {

// "invite-page-<theme>-<locale>-<name>.png": the invite page in its states,
// the rate sheet, the code picker and the download sheet.
class InvitePageScreenshotTest : public InvitePageTest, public ScreenVariantTest {
protected:
    void SetUp() override {
        InvitePageTest::SetUp();
        applyScreenVariant(window.get(), variant());
    }
    void shoot(const char* name) {
        settle(500ms);
        saveScreenshot(window.get(), shotName(QStringLiteral("invite-page"), QString::fromLatin1(name)));
    }
    void closeTop() {
        if (ModalLayer* top = overlay()->topModal()) top->close();
        settle(500ms);
    }
    void closePage() {
        delete page.data();
        pump();
    }
    // Scrolls the page so that `widget` starts near the top.
    void scrollTo(QWidget* widget) {
        QScrollBar* bar = page->scrollArea()->verticalScrollBar();
        // `widget` must sit inside the scrolled content, because mapTo() needs an ancestor as its
        // target.
        const QPoint at = widget->mapTo(page->scrollArea()->widget(), QPoint(0, 0));
        // A widget at y 500 gives 484, which leaves 16 pixels above it. The scroll bar clamps
        // values outside its range, so a widget near the end may stop lower in the view.
        bar->setValue(at.y() - 16);
        settle(300ms);
    }
};

TEST_P(InvitePageScreenshotTest, PageStatesAndSheets) {
    // Loading and the failed first load.
    stack.answerNext(FakeInvites::kFetchPath, FakeAnswer::ok(json("{}")), 3000ms);
    // The answer is held back for 3000ms while shoot() settles for 500ms, so the picture falls
    // inside the loading state.
    open(false);
    shoot("loading");
    // Lets the delayed answer arrive before the page is deleted and the next answer is queued.
    stack.waitFor([this] { return page->controller().status() != PageState::loading; });
    closePage();
    stack.answerNext(FakeInvites::kFetchPath,
                     FakeAnswer::error(503, QStringLiteral("DOWN"), QStringLiteral("The service is unavailable")));
    open();
    shoot("error");
    closePage();

    // A non-partner with partner plans on offer: banner and build upsell.
    loadUser();
    // Called for its side effect: the catalogue is registered and has finished loading before the
    // page opens.
    catalogue();
    open();
    shoot("non-partner");
    page->earningsCard()->rateChip()->tap();
    shoot("rate-sheet");
    closeTop();
    scrollTo(page->buildUpsellCard());
    shoot("upsell-card");
    closePage();

    // A boosted partner.
    account().promoter = true;
    account().promoterPlanId = 11;
    account().planBenefitCommissionRate = 15;
    // The edits above change only the fake service's account; this refresh brings them to the
    // client before the page opens.
    loadUser();
    open();
    shoot("partner");
    page->earningsCard()->rateChip()->tap();
    shoot("rate-sheet-partner");
    closeTop();
    closePage();

    // Invite builds: no code yet, then the fake's first code.
    account().inviteBuildEnabled = true;
    loadUser();
    // A copy, because the next line empties the fake's own list; it is put back for the code
    // picker.
    const FakeJson codes = stack.invites().codes(stack.currentEmail);
    stack.invites().codes(stack.currentEmail) = FakeJson::array();
    open();
    scrollTo(page->needsCodeCard());
    shoot("need-code");
    closePage();
    stack.invites().codes(stack.currentEmail) = codes;
    // Erasing index 0 twice drops the first two builds, as the second one moves up after the first
    // call.
    stack.invites().builds(stack.currentEmail).erase(0);
    stack.invites().builds(stack.currentEmail).erase(0);
    open();
    // The build view and its info can arrive after open() has returned, and the code below
    // dereferences both the view and the controller.
    stack.waitFor([this] { return page->buildView() && page->buildController()->info().has_value(); });
    settle();
    page->buildView()->codeChip()->tap();
    shoot("code-picker");
    closeTop();
    // The reference is good only while this page is open, so the page stays up until the end of
    // the test.
    InviteBuildController& builds = *page->buildController();
    builds.togglePlatform(QStringLiteral("windows"), true);
    builds.togglePlatform(QStringLiteral("linux"), true);
    stack.drive(builds.trigger());
    stack.waitFor([&] { return !builds.loading() && !builds.triggering(); });
    settle();
    scrollTo(page->buildView());
    shoot("builds-running");
    // The fake clock moves 120 seconds in two steps, with a wait after each so that a reload it
    // sets off can finish before time moves on.
    stack.envelope.time->advance(60s);
    stack.waitFor([&] { return !builds.loading(); });
    stack.envelope.time->advance(60s);
    stack.waitFor([&] { return !builds.loading(); });
    settle();
    scrollTo(page->buildView());
    shoot("builds-completed");
    // Index 2 is the third card, so the view must show at least three platforms.
    page->buildView()->platformCards()[2]->tap();
    shoot("download-sheet");
    closeTop();
}

INSTANTIATE_SCREEN_VARIANTS(InvitePageScreenshotTest);

}  // namespace
