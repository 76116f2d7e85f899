/*
 * Opens the close dialog and checks that each way of leaving it gives the right optional bool:
 * true to keep running, false to quit, empty when dismissed. The table test asks through the
 * DesktopShellUi hook, which needs installDesktopShellUi first, while the others call
 * showCloseDialog directly or compare both. A TaskProbe holds the pending question while the test
 * settles, acts on the dialog and then reads the result.
 */
#include "home/ui/close_dialog.h"

#include "core/app_translations.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit_fixture.h"
#include "home/desktop_shell_ui_hooks.h"
#include "support/overlay_panels.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
class CloseDialogTest : public KitTest {
public:
    // Null when no ConfirmDialog is on top, which the table test uses to tell that the dialog has
    // gone.
    ConfirmDialog* shown() const { return topPanelOf<ConfirmDialog>(host); }
};

class CloseDialogScreenshotTest : public CloseDialogTest, public ScreenVariantTest {};
}  // namespace

TEST_F(CloseDialogTest, ItAnswersKeepRunningQuitOrNothingWhenDismissed) {
    struct Case {
        const char* what;
        std::function<void(CloseDialogTest&)> act;
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {"the background button", [](CloseDialogTest& t) { click(t.shown()->confirmButton()); }, true},
        {"the quit button", [](CloseDialogTest& t) { click(t.shown()->cancelButton()); }, false},
        {"a tap beside it", [](CloseDialogTest& t) { clickAt(t.window.get(), QPoint(5, 5)); }, std::nullopt},
        {"Escape", [](CloseDialogTest& t) { pressKey(t.topModal(), Qt::Key_Escape); }, std::nullopt},
    };
    // Without a presenter the hook answers true and shows nothing, so there would be no dialog to
    // click.
    installDesktopShellUi();
    for (const Case& c : cases) {
        TaskProbe<std::optional<bool>> asking(DesktopShellUi::showCloseDialog());
        settle();
        ConfirmDialog* dialog = shown();
        ASSERT_NE(dialog, nullptr) << c.what;
        EXPECT_EQ(dialog->confirmButton()->label(), appText("tray.close_dialog.background"));
        ASSERT_NE(dialog->cancelButton(), nullptr);
        EXPECT_EQ(dialog->cancelButton()->label(), appText("tray.close_dialog.quit"));
        EXPECT_LE(dialog->width(), 360);
        EXPECT_GT(dialog->cancelButton()->geometry().top(), dialog->confirmButton()->geometry().bottom())
            << "the quit button sits below";
        c.act(*this);
        settle();
        ASSERT_TRUE(asking.isDone()) << c.what;
        EXPECT_EQ(asking.result(), c.answer) << c.what;
        EXPECT_EQ(shown(), nullptr) << c.what;
    }
    // Takes the presenter away again, because the next test expects the hook to answer without
    // one.
    DesktopShellUi::resetForTesting();
}

TEST_F(CloseDialogTest, WithoutAWindowItAnswersKeepRunningAtOnce) {
    // With the window gone there is nothing to show the dialog in. The probe is read without
    // settling, so the answer has to be there at once.
    window.reset();
    TaskProbe<std::optional<bool>> asking(showCloseDialog());
    EXPECT_TRUE(asking.isDone());
    EXPECT_EQ(asking.result(), std::optional<bool>(true));
    // Without a presenter the shell's hook answers the same.
    TaskProbe<std::optional<bool>> hook(DesktopShellUi::showCloseDialog());
    EXPECT_EQ(hook.result(), std::optional<bool>(true));
}

TEST_P(CloseDialogScreenshotTest, Screenshots) {
    applyScreenVariant(window.get(), variant());
    window->setAutoFillBackground(true);
    TaskProbe<std::optional<bool>> asking(showCloseDialog());
    settle(600ms);
    ASSERT_NE(shown(), nullptr);
    saveScreenshot(window.get(), QStringLiteral("close-dialog-") + variant().tag());
    // Dismisses the dialog so that the question ends while the probe and the window still exist.
    topModal()->close();
    settle(600ms);
}

INSTANTIATE_SCREEN_VARIANTS(CloseDialogScreenshotTest);
