/*
 * Shows the invite-code question through the static deep-link hooks and answers it by clicking,
 * once for each screen variant. The fixture joins a widget host with a variant parameter. The test
 * installs the hooks, asks twice, saves a picture of the first dialog, and checks that confirm
 * gives true and cancel gives false.
 */
#include "support/ui/invite_bind_dialog.h"
#include "core/app_translations.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit_fixture.h"
#include "support/deep_link_ui_hooks.h"
#include "support/overlay_panels.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/task_runner.h"
#include "support/widget_events.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// The bind question as the deep-link service asks it, in both themes and
// the two reference locales.
class InviteBindDialogScreenshotTest : public KitTest, public ScreenVariantTest {
protected:
    void TearDown() override {
        // The hooks are reached through static calls and would outlast the test, so they are reset
        // before the base fixture goes.
        DeepLinkUi::resetForTesting();
        KitTest::TearDown();
    }
};
}  // namespace

TEST_P(InviteBindDialogScreenshotTest, ShowsTheMessageAndTheCodeAndAnswersTheChoice) {
    applyScreenVariant(window.get(), variant());
    installDeepLinkUi();
    ASSERT_TRUE(DeepLinkUi::hasScreen());

    // The probe holds the pending answer, which has a result only after a button is clicked.
    TaskProbe<bool> confirmed(DeepLinkUi::confirmBind(QStringLiteral("FRIEND2024")));
    settle(600ms);
    auto* dialog = topPanelOf<ConfirmDialog>(host);
    ASSERT_NE(dialog, nullptr);
    auto* code = dialog->findChild<PlainTextView*>(QStringLiteral("InviteBindCode"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->text(), "FRIEND2024");
    saveScreenshot(window.get(), QStringLiteral("invite-bind-") + variant().tag());
    click(dialog->confirmButton());
    settle();
    ASSERT_TRUE(confirmed.isDone());
    EXPECT_TRUE(confirmed.result());

    // The first question must be done before this one, and the dialog is looked up again because
    // the earlier pointer belonged to the answered question.
    TaskProbe<bool> declined(DeepLinkUi::confirmBind(QStringLiteral("FRIEND2024")));
    settle(600ms);
    ASSERT_NE(topPanelOf<ConfirmDialog>(host), nullptr);
    click(topPanelOf<ConfirmDialog>(host)->cancelButton());
    settle();
    ASSERT_TRUE(declined.isDone());
    EXPECT_FALSE(declined.result());
}

INSTANTIATE_SCREEN_VARIANTS(InviteBindDialogScreenshotTest);
