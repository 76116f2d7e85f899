/*
 * Renders the commission transfer sheet, the code and commission lists and the withdrawal sheet in
 * each screen variant and saves them as images. One test body walks through the states in turn: it
 * fills the fake service, makes a controller that loads from it, shows the widgets and shoots the
 * window. Nothing is compared here; the assertions only make sure that a sheet is open before it
 * is used. Each controller leaves the registry before the next one is made.
 */
#include "invite_ui_fixture.h"

#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/modal_layer.h"
#include "referral/ui/commission_transfer_sheet.h"
#include "referral/ui/invite_code_list.h"
#include "referral/ui/invite_commissions_view.h"
#include "referral/ui/withdraw_view.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// "invite-<theme>-<locale>-<name>.png": the transfer sheet, the two lists
// and the withdrawal sheet.
class InviteScreenshotTest : public InviteUiTest, public ScreenVariantTest {
protected:
    // The base must run first: it creates the window and sets the default theme and en_US, which
    // the variant then replaces.
    void SetUp() override {
        InviteUiTest::SetUp();
        applyScreenVariant(window.get(), variant());
    }
    void shoot(const char* name) {
        // Half a second of fake time lets opening animations and layout come to rest, so that the
        // image shows the final state.
        settle(500ms);
        saveScreenshot(window.get(), shotName(QStringLiteral("invite"), QString::fromLatin1(name)));
    }
    void closeTop() {
        if (ModalLayer* top = overlay()->topModal()) top->close();
        settle(500ms);
    }
    // Both lists of a fresh controller on a page-coloured column.
    void showLists(const char* name) {
        // The controller is made after the caller has filled the fake's lists, because it shows
        // what it loads from them.
        InviteController& invite = stack.makeController();
        // As the invite page holds them: 480 wide at most, in a scrolling column.
        AppScrollArea* board = scrollingBoard(window.get());
        QWidget* column = board->widget();
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(40, 20, 40, 20);
        layout->setSpacing(24);
        // The casts give both elements one type, without which the braced list could not be
        // deduced in the loop.
        for (QWidget* list : {static_cast<QWidget*>(new InviteCodeList(invite)),
                              static_cast<QWidget*>(new InviteCommissionsView(invite))}) {
            list->setMaximumWidth(480);
            layout->addWidget(list);
        }
        layout->addStretch();
        shoot(name);
        // The lists refer to `invite`, so they are deleted before the registry lets go of the
        // controller.
        delete board;
        ServiceRegistry::instance().remove<InviteController>();
    }
};

TEST_P(InviteScreenshotTest, SheetsAndLists) {
    // Lists: empty, short, and cut by their limits.
    stack.invites().codes(stack.currentEmail) = FakeJson::array();
    stack.invites().details(stack.currentEmail) = FakeJson::array();
    showLists("lists-empty");
    stack.invites().codes(stack.currentEmail) = FakeJson::array(
        {{{"id", 1}, {"code", "VESK2024"}, {"reg_count", 12}, {"paid_count", 5}, {"commission_sum", 4680}},
         {{"id", 2}, {"code", nullptr}, {"reg_count", 0}, {"paid_count", 0}, {"commission_sum", 0}}});
    stack.invites().details(stack.currentEmail) =
        FakeJson::array({{{"id", 1}, {"invite_code", "VESK2024"}, {"get_amount", 199}, {"created_at", 1'760'000'000}},
                         {{"id", 2}, {"invite_code", nullptr}, {"get_amount", 2990}, {"created_at", nullptr}}});
    showLists("lists-short");
    // A second fake over the same accounts still has its sample details, while those of the
    // signed-in account were overwritten above. Six codes are enough to be cut, since the box
    // scrolls from five rows on.
    FakeInvites fresh(stack.envelope.service.accounts());
    stack.invites().codes(stack.currentEmail) = FakeJson::array();
    for (int i = 0; i < 6; ++i)
        stack.invites()
            .codes(stack.currentEmail)
            .push_back({{"id", i},
                        {"code", "FRIEND0" + std::to_string(i)},
                        {"reg_count", i * 3},
                        {"paid_count", i},
                        {"commission_sum", i * 1250}});
    stack.invites().details(stack.currentEmail) = fresh.details(QStringLiteral("someone@veskvpn.example"));
    showLists("lists-cut");

    // The transfer sheet, empty and with an error.
    InviteController& invite = stack.makeController();
    fireAndForget(showCommissionTransferSheet(invite));
    shoot("transfer-empty");
    CommissionTransferSheet* transfer = panel<CommissionTransferSheet>();
    ASSERT_TRUE(transfer);
    // The account holds 1000 cents, so 25 is more than the 10.00 available and submitting shows
    // the error.
    typeText(transfer->amountField()->editor(), QStringLiteral("25"));
    fireAndForget(transfer->submit());
    shoot("transfer-error");
    closeTop();
    ServiceRegistry::instance().remove<InviteController>();

    // The withdrawal sheet: normal, read-only below the minimum, both errors.
    fireAndForget([]() -> QCoro::Task<> { co_await openWithdrawSheet(12345); }());
    shoot("withdraw-normal");
    WithdrawView* withdraw = panel<WithdrawView>();
    ASSERT_TRUE(withdraw);
    fireAndForget(withdraw->submit());
    shoot("withdraw-errors");
    closeTop();
    fireAndForget([]() -> QCoro::Task<> { co_await openWithdrawSheet(4200); }());
    shoot("withdraw-readonly");
    closeTop();
}

// A parameterised test has no runs of its own; this line supplies the variants it runs with.
INSTANTIATE_SCREEN_VARIANTS(InviteScreenshotTest);

}  // namespace
