/*
 * Opens question and alert dialogs on the fixture's overlay host and checks what each one answers
 * to its caller. A test wraps the task returned by showAppDialog or showAlertDialog in a
 * TaskProbe, lets the opening run with settle(), acts on the panel of the top modal layer, settles
 * again and then reads the probe. Throughout, true comes from a confirm that went through, while
 * cancel, a dismissal, closeDialog() and the loss of the window give false.
 */
#include "core/ui/kit/app_dialog.h"
#include "core/app_toast.h"
#include "core/ui/kit/app_snack_bar.h"
#include "core/ui/kit/app_toast_card.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "kit_fixture.h"
#include "support/widget_events.h"

using namespace std::chrono_literals;

namespace {
// The count goes up before the first co_await. A QCoro task runs at once up to there, so a tap can
// be checked without waiting out the delay. The pointer has to outlive the task.
QCoro::Task<> succeedAfter(std::chrono::milliseconds delay, int* runs) {
    ++*runs;
    co_await TimerService::instance().sleepFor(delay);
}

QCoro::Task<> failAfter(std::chrono::milliseconds delay, int* runs) {
    ++*runs;
    co_await TimerService::instance().sleepFor(delay);
    // Thrown after the delay, so the failure reaches a dialog that is already busy and not the tap
    // itself.
    throw std::runtime_error("confirm failed");
}

class AppDialogTest : public KitTest {
public:
    // Looked up afresh on each call. It is null when no modal is up and also when the top panel is
    // something other than a ConfirmDialog.
    ConfirmDialog* dialog() const {
        ModalLayer* layer = host->topModal();
        return layer ? qobject_cast<ConfirmDialog*>(layer->panel()) : nullptr;
    }
    // A tap on the barrier, beside the dialog.
    void tapBarrier() {
        ModalLayer* layer = host->topModal();
        // A fatal assertion leaves this helper only; the calling test runs on after it.
        ASSERT_NE(layer, nullptr);
        // In the 800 wide window a dialog of at most 360 starts at x = 220 or further right, so
        // (5, 5) hits the layer and not the panel.
        click(layer, QPointF(5, 5));
    }
};
}  // namespace

TEST_F(AppDialogTest, WithoutAWindowTheDialogAnswersFalseAtOnce) {
    window.reset();
    TaskProbe<bool> answer(showAppDialog("Delete?"));
    // There is no settle() before this check: with no window the answer has to be ready when the
    // call returns, or a caller could wait for a dialog that nobody sees.
    EXPECT_TRUE(answer.isDone());
    EXPECT_FALSE(answer.result());
    TaskProbe<void> alert(showAlertDialog("Note", "Nothing to show it on"));
    EXPECT_TRUE(alert.isDone());
}

TEST_F(AppDialogTest, WithoutAnActionConfirmCancelAndBarrierGiveTrueFalseFalse) {
    struct Case {
        const char* name;
        std::function<void(AppDialogTest&)> act;
        bool expected;
    };
    // The table is built before any dialog is open, so each act takes the fixture and finds its
    // target when it is called.
    const Case cases[] = {
        {"confirm", [](AppDialogTest& t) { click(t.dialog()->confirmButton()); }, true},
        {"cancel", [](AppDialogTest& t) { click(t.dialog()->cancelButton()); }, false},
        {"barrier", [](AppDialogTest& t) { t.tapBarrier(); }, false},
        {"escape", [](AppDialogTest& t) { pressKey(t.host->topModal(), Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        TaskProbe<bool> answer(showAppDialog("Log out?", AppDialogOptions{.message = "You can sign in again."}));
        settle();
        ASSERT_NE(dialog(), nullptr) << c.name;
        c.act(*this);
        settle();
        ASSERT_TRUE(answer.isDone()) << c.name;
        EXPECT_EQ(answer.result(), c.expected) << c.name;
        // The layer has to be gone as well as the answer given, since the next case opens its own
        // dialog on the same host.
        EXPECT_EQ(host->topModal(), nullptr) << c.name;
    }
}

TEST_F(AppDialogTest, DefaultLabelsAreTheTranslationsOfOkAndCancel) {
    TaskProbe<bool> answer(showAppDialog("Title"));
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->confirmButton()->label(), appText("common.ok"));
    EXPECT_EQ(dialog()->cancelButton()->label(), appText("common.cancel"));
    closeDialog();
    settle();
    EXPECT_FALSE(answer.result());
}

TEST_F(AppDialogTest, WithAnActionTheBarrierDoesNotCloseAndSuccessAnswersTrue) {
    int runs = 0;
    AppDialogOptions options;
    // Setting confirmAction changes the rules: confirm now runs this task first, and the barrier
    // no longer dismisses.
    options.confirmAction = [&runs] { return succeedAfter(500ms, &runs); };
    TaskProbe<bool> answer(showAppDialog("Save?", std::move(options)));
    settle();
    tapBarrier();
    pressKey(host->topModal(), Qt::Key_Escape);
    settle();
    ASSERT_NE(dialog(), nullptr) << "the barrier of a dialog with an action keeps it open";

    click(dialog()->confirmButton());
    // Checked without a settle() in between, because the busy state has to be set within the tap.
    // A gap there would let a quick second tap start the action twice.
    EXPECT_TRUE(dialog()->isBusy());
    EXPECT_TRUE(dialog()->confirmButton()->isLoading());
    EXPECT_FALSE(dialog()->cancelButton()->isVisible()) << "no cancel while busy";
    click(dialog()->confirmButton());
    EXPECT_EQ(runs, 1) << "a busy dialog ignores its confirm button";
    // 500 ms is the delay given to succeedAfter, so the action ends within this call and the
    // dialog closes with true.
    settle(500ms);
    ASSERT_TRUE(answer.isDone());
    EXPECT_TRUE(answer.result());
}

TEST_F(AppDialogTest, AThrowingActionKeepsTheDialogOpenUsableAndShowsAnErrorToast) {
    // The toast shows what this hook returns, so its title is the fixed text here and not the
    // exception's own "confirm failed".
    NeighbourServices::setErrorMessage([](const std::exception_ptr&) { return QString("Cannot reach the server"); });
    int runs = 0;
    AppDialogOptions options;
    options.confirmAction = [&runs] { return failAfter(300ms, &runs); };
    TaskProbe<bool> answer(showAppDialog("Pay?", std::move(options)));
    settle();
    click(dialog()->confirmButton());
    // The action throws at 300 ms, within this call; the checks below see the dialog after it has
    // left the busy state.
    settle(300ms);

    ASSERT_NE(dialog(), nullptr) << "a failing action leaves the dialog open";
    EXPECT_FALSE(answer.isDone());
    EXPECT_FALSE(dialog()->isBusy());
    EXPECT_TRUE(dialog()->confirmButton()->isTapEnabled());
    EXPECT_TRUE(dialog()->cancelButton()->isVisible());
    auto* toast = qobject_cast<AppToastCard*>(host->toastCard());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->type(), AppToastType::error);
    EXPECT_EQ(toast->title(), "Cannot reach the server");

    // Both buttons work again: a second try runs the action, cancel answers false.
    click(dialog()->confirmButton());
    EXPECT_EQ(runs, 2);
    // The second run has to fail too before the next line, as the cancel button is hidden while
    // the dialog is busy.
    settle(300ms);
    click(dialog()->cancelButton());
    settle();
    ASSERT_TRUE(answer.isDone());
    EXPECT_FALSE(answer.result());
}

TEST_F(AppDialogTest, AlertClosesOnlyByItsButton) {
    TaskProbe<void> alert(showAlertDialog("Update", "A new version is ready", QString("Got it")));
    settle();
    ASSERT_NE(dialog(), nullptr);
    // An alert has no cancel button at all, so this is null and not a hidden button.
    EXPECT_EQ(dialog()->cancelButton(), nullptr);
    EXPECT_EQ(dialog()->confirmButton()->label(), "Got it");
    tapBarrier();
    settle();
    EXPECT_FALSE(alert.isDone());
    click(dialog()->confirmButton());
    settle();
    EXPECT_TRUE(alert.isDone());
}

TEST_F(AppDialogTest, CloseDialogClosesASnackBarBeforeTheDialog) {
    TaskProbe<bool> answer(showAppDialog("Question"));
    settle();
    showSnackBar("Claim failed", "Please try again later");
    ASSERT_NE(host->snackBar(), nullptr);
    // One call closes one thing. The snack bar lies over the dialog and goes first, at once; the
    // dialog needs the second call below and a settle() to give its answer.
    closeDialog();
    EXPECT_EQ(host->snackBar(), nullptr);
    settle();
    EXPECT_FALSE(answer.isDone());
    closeDialog();
    settle();
    ASSERT_TRUE(answer.isDone());
    EXPECT_FALSE(answer.result());
}

TEST_F(AppDialogTest, ADialogIsAtMost360WideAndCentred) {
    // 400 letters without a space want far more than 360 pixels, so it is the limit that decides
    // the width.
    TaskProbe<bool> answer(showAppDialog("Title", AppDialogOptions{.message = QString(400, u'x')}));
    settle();
    const QRect box = dialog()->geometry();
    EXPECT_EQ(box.width(), 360);
    EXPECT_EQ(box.left(), (800 - 360) / 2);
    EXPECT_LE(box.height(), 600 - 48);
    window->resize(300, 600);
    settle();
    // At 300 the window is narrower than the limit plus its margins, so the width is the window's
    // less 80, which is 220.
    EXPECT_EQ(dialog()->width(), 300 - 80);
    closeDialog();
}

TEST_F(AppDialogTest, TheWindowGoingAwayAnswersAnOpenDialogWithFalse) {
    TaskProbe<bool> answer(showAppDialog("Question"));
    settle();
    window.reset();
    // The pending task has to be resumed with false when its window is destroyed; otherwise the
    // caller would stay suspended.
    pumpEvents();
    ASSERT_TRUE(answer.isDone());
    EXPECT_FALSE(answer.result());
}

TEST_F(AppDialogTest, ServiceTextIsShownAsPlainText) {
    TaskProbe<bool> answer(showAppDialog("<b>Title</b>", AppDialogOptions{.message = "<i>not markup</i>"}));
    settle();
    const auto views = dialog()->findChildren<PlainTextView*>();
    QStringList texts;
    for (const auto* view : views) texts.append(view->text());
    // The tags are still part of the text the view holds, so they are shown as typed and not read
    // as formatting.
    EXPECT_TRUE(texts.contains("<b>Title</b>"));
    EXPECT_TRUE(texts.contains("<i>not markup</i>"));
    closeDialog();
}
