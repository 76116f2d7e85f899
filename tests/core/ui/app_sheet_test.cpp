/*
 * Checks bottom sheets, and the focus and key handling they share with dialogs, on an 800 by 600
 * window unless a test resizes it. A TaskProbe holds the sheet's pending answer, settle() lets the
 * layer open or close, and frameOf() reaches the frame on the top modal layer. A sheet answers an
 * optional: closeAppSheet() gives it a value, while the close button, the barrier and a missing
 * window give none. The remaining tests cover the frame's size, where the focus goes, what Escape
 * closes and the action row under a scrolling body.
 */
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/tappable_widget.h"
#include "kit_fixture.h"
#include "support/widget_events.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// Content of a given height that closes its sheet with a value when tapped.
class PickContent final : public QWidget {
public:
    explicit PickContent(int height) : m_height(height) {}
    // Only a hint, so the frame may still stretch it. Tests pick heights well over or under the
    // sheet's limit to choose between a full and a short sheet.
    QSize sizeHint() const override { return QSize(300, m_height); }

private:
    int m_height;
};

// Null when no modal is open and also when the top panel is a dialog, so it can tell the two kinds
// apart.
BottomSheetFrame* frameOf(OverlayHost* host) {
    ModalLayer* layer = host->topModal();
    return layer ? qobject_cast<BottomSheetFrame*>(layer->panel()) : nullptr;
}
}  // namespace

TEST_F(KitTest, SheetBeforeAnyWindowAnswersNoneAndShowsNothing) {
    window.reset();
    // The QPointer turns null when the widget is deleted. showAppSheet() takes the content over
    // even if it shows nothing, so it has to delete it.
    QPointer<QWidget> content(new PickContent(100));
    TaskProbe<std::optional<int>> answer(showAppSheet<int>(content, "Pick"));
    ASSERT_TRUE(answer.isDone());
    EXPECT_EQ(answer.result(), std::nullopt);
    EXPECT_FALSE(content) << "the unused content is not leaked";
}

TEST_F(KitTest, SheetCloseButtonAndBarrierAnswerNoneAndContentAnswersItsValue) {
    TaskProbe<std::optional<int>> closed(showAppSheet<int>(new PickContent(100), "Pick"));
    settle();
    ASSERT_NE(frameOf(host), nullptr);
    click(frameOf(host)->closeButton());
    settle();
    ASSERT_TRUE(closed.isDone());
    EXPECT_EQ(closed.result(), std::nullopt);

    TaskProbe<std::optional<int>> dismissed(showAppSheet<int>(new PickContent(100), "Pick"));
    settle();
    // The sheet sits on the bottom edge, so the layer's top left corner is barrier.
    click(host->topModal(), QPointF(5, 5));
    settle();
    EXPECT_EQ(dismissed.result(), std::nullopt);

    auto* content = new PickContent(100);
    TaskProbe<std::optional<int>> picked(showAppSheet<int>(content, "Pick"));
    settle();
    // The sheet is found from the content inside it; the caller needs no pointer to the frame.
    EXPECT_TRUE(closeAppSheet(content, 7));
    settle();
    // An optional equals 7 only if it holds 7, so an empty answer fails here too.
    EXPECT_EQ(picked.result(), 7);
}

TEST_F(KitTest, SheetIsAtMost480WideCentredAndAtMost85PercentHigh) {
    // 2000 is far more than the window's 600, so the limit and not the content sets the height.
    TaskProbe<std::optional<int>> sheet(showAppSheet<int>(new PickContent(2000), "Long"));
    settle();
    BottomSheetFrame* frame = frameOf(host);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width(), 480);
    EXPECT_EQ(frame->x(), (800 - 480) / 2);
    // 0.85 * 600 is 510, which puts the top edge at 90.
    EXPECT_EQ(frame->height(), static_cast<int>(0.85 * 600));
    // QRect::bottom() is the last row inside the rectangle, 599 here, hence the + 1.
    EXPECT_EQ(frame->geometry().bottom() + 1, 600) << "it sits on the bottom edge";
    EXPECT_TRUE(frame->isScrollable());

    // With a keyboard open it rides above it and stays below the top safe area.
    host->setInsets(ViewInsets{.keyboardBottom = 200, .safeTop = 20});
    settle();
    // 380 is below the 510 of the 85 percent rule, so the free room decides. It is also more than
    // 85 percent of the 400 above the keyboard, so the rule still goes by the whole window.
    EXPECT_EQ(frame->height(), 600 - 200 - 20);
    EXPECT_EQ(frame->geometry().bottom() + 1, 600 - 200);

    host->setInsets({});
    window->resize(400, 600);
    settle();
    // Below 480 the sheet takes the full width, without side margins.
    EXPECT_EQ(frame->width(), 400);
    closeDialog();
}

TEST_F(KitTest, AShortSheetTakesItsContentsHeight) {
    // The false turns scrolling off, so the frame has to fit its content instead.
    TaskProbe<std::optional<int>> sheet(showAppSheet<int>(new PickContent(120), "Short", false));
    settle();
    BottomSheetFrame* frame = frameOf(host);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isScrollable());
    // A range and not an exact number, because the frame adds its own parts around the 120 of the
    // content.
    EXPECT_LT(frame->height(), 300);
    EXPECT_GE(frame->height(), 120);
    closeDialog();
}

TEST_F(KitTest, ModalLayerKeepsTabFocusInsideAndRestoresItAfter) {
    auto* outside = new LinkButton(
        "Outside", [] {}, window.get());
    outside->show();
    // The focus is put outside before the sheet opens, so that there is something to give it back
    // to.
    outside->setFocus();
    auto* body = new QWidget;
    auto* first = new LinkButton(
        "First", [] {}, body);
    auto* second = new LinkButton(
        "Second", [] {}, body);
    // The body has no layout, so the second link is moved down by hand and the minimum height
    // leaves room for both.
    second->move(0, 40);
    body->setMinimumHeight(80);
    TaskProbe<std::optional<int>> sheet(showAppSheet<int>(body, "Focus", false));
    settle();
    ModalLayer* layer = host->topModal();
    ASSERT_TRUE(layer->isAncestorOf(QApplication::focusWidget()));
    // Six presses are more than the two links and the close button together, so the focus has to
    // wrap round inside the layer at least once.
    for (int i = 0; i < 6; ++i) {
        QWidget* focus = QApplication::focusWidget();
        pressKey(focus, Qt::Key_Tab);
        EXPECT_TRUE(layer->isAncestorOf(QApplication::focusWidget())) << i;
    }
    closeDialog();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), outside);
    Q_UNUSED(first);
    Q_UNUSED(second);
}

namespace {
// A form of two fields over a button, made in the order a form is read.
QWidget* twoFieldForm(AppTextField** first = nullptr, AppTextField** second = nullptr) {
    // The layout belongs to the form, so addWidget() makes the fields and the link its children
    // and they live as long as it does. Callers that do not need a field leave its pointer null.
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    auto* name = new AppTextField(AppTextField::Fields{.label = "Name"});
    auto* code = new AppTextField(AppTextField::Fields{.label = "Code"});
    column->addWidget(name);
    column->addWidget(code);
    column->addWidget(new LinkButton("Help", [] {}));
    if (first) *first = name;
    if (second) *second = code;
    return form;
}
}  // namespace

TEST_F(KitTest, ASheetOrDialogWithFieldsOpensWithTheFocusInItsFirstFieldAndTypingGoesThere) {
    for (const bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "dialog" : "sheet");
        AppTextField* first = nullptr;
        QWidget* form = twoFieldForm(&first);
        // The two calls answer different types, so there is a probe for each and only one is made
        // per pass. It lives out here because it has to outlast the if.
        std::unique_ptr<TaskProbe<bool>> asked;
        std::unique_ptr<TaskProbe<std::optional<int>>> shown;
        if (dialog)
            asked = std::make_unique<TaskProbe<bool>>(showAppDialog("Rename", AppDialogOptions{.content = form}));
        else
            shown = std::make_unique<TaskProbe<std::optional<int>>>(showAppSheet<int>(form, "Rename"));
        settle();
        // The key target is the editor inside the field, not the AppTextField around it.
        EXPECT_EQ(QApplication::focusWidget(), first->editor()) << "the close button or a button took the focus";
        // A space typed goes into the field and closes nothing.
        typeKey(QApplication::focusWidget(), Qt::Key_Space, QStringLiteral(" "));
        settle();
        // Space presses a button that has the focus, so a sheet that had focused its close button
        // would be gone by now.
        EXPECT_NE(host->topModal(), nullptr);
        EXPECT_EQ(first->text(), " ");
        closeDialog();
        settle();
    }
}

// Escape pressed where the focus is (a field of the form) closes a sheet
// or dialog the user may close: a sheet, a question with a cancel control
// (as the cancel does, a question with a confirm action too); not a message
// that only its button closes.
TEST_F(KitTest, EscapeFromInsideAFieldClosesWhatTheUserMayClose) {
    enum class Kind { sheet, question, questionWithAction, alert };
    struct Case {
        const char* what;
        Kind kind;
        bool closes;
    };
    for (const Case c :
         {Case{"sheet", Kind::sheet, true}, Case{"question", Kind::question, true},
          Case{"question with an action", Kind::questionWithAction, true}, Case{"alert", Kind::alert, false}}) {
        SCOPED_TRACE(c.what);
        AppTextField* first = nullptr;
        std::unique_ptr<TaskProbe<bool>> asked;
        std::unique_ptr<TaskProbe<std::optional<int>>> shown;
        std::unique_ptr<TaskProbe<void>> told;
        switch (c.kind) {
            case Kind::sheet:
                shown =
                    std::make_unique<TaskProbe<std::optional<int>>>(showAppSheet<int>(twoFieldForm(&first), "Rename"));
                break;
            case Kind::question:
            case Kind::questionWithAction: {
                AppDialogOptions options{.content = twoFieldForm(&first)};
                // Having an action is what matters here. Escape must not run it, so an empty one
                // will do.
                if (c.kind == Kind::questionWithAction) options.confirmAction = []() -> QCoro::Task<> { co_return; };
                asked = std::make_unique<TaskProbe<bool>>(showAppDialog("Rename", std::move(options)));
                break;
            }
            case Kind::alert:
                told = std::make_unique<TaskProbe<void>>(showAlertDialog("Saved", "The name is saved."));
                break;
        }
        settle();
        // An alert has no field, so first stays null and Escape goes to whatever has the focus
        // there.
        if (first) {
            ASSERT_EQ(QApplication::focusWidget(), first->editor());
        }
        // A QPointer, because the layer may be deleted during the settle() below.
        QPointer<ModalLayer> layer = host->topModal();
        ASSERT_TRUE(layer);
        pressKey(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        // Closed can mean two things at this point: the layer is already deleted, or it still
        // exists and is on its way out.
        EXPECT_EQ(!layer || layer->isClosing(), c.closes);
        if (asked) {
            EXPECT_TRUE(asked->isDone());
            // EXPECT does not stop the test, so the result is read only when there is one.
            if (asked->isDone()) {
                EXPECT_FALSE(asked->result()) << "Escape is the cancel, not the confirm";
            }
        }
        // Closes what Escape left open, so that no layer stays over the next case.
        if (layer && !layer->isClosing()) closeDialog();
        settle();
    }
}

TEST_F(KitTest, TheFrameKeepsTheActionRowInViewUnderABodyThatScrollsAndFollowsTheBodysHeight) {
    window->resize(576, 448);
    auto* body = new PickContent(1200);
    // A fixed height and not just the hint, so the layout cannot squeeze the body to fit and has
    // to scroll it.
    body->setFixedHeight(1200);
    auto* actions = new ActionColumn;
    auto* pay = new PrimaryButton("Pay", [] {});
    pay->setFullWidth(true);
    actions->addAction(pay);
    auto* later = new LinkButton("Later", [] {});
    actions->addAction(later, Qt::AlignHCenter);
    auto* frameBody = new QWidget;
    auto* column = new QVBoxLayout(frameBody);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body);
    // The actions are handed over apart from the body, which keeps them out of the scroll area.
    TaskProbe<std::optional<int>> sheet(showAppSheet<int>(frameBody, "Long", true, actions));
    settle();
    BottomSheetFrame* frame = frameOf(host);
    ASSERT_NE(frame, nullptr);
    // 0.85 * 448 is 380.8, cut to 380.
    EXPECT_LE(frame->height(), static_cast<int>(0.85 * 448));
    // Each button's whole rectangle, in window coordinates, has to lie inside the window, so both
    // can be reached without scrolling.
    for (QWidget* action : QList<QWidget*>{pay, later})
        EXPECT_TRUE(window->rect().contains(QRect(action->mapTo(window.get(), QPoint()), action->size())));
    ASSERT_NE(frame->scrollArea(), nullptr);
    EXPECT_GT(frame->scrollArea()->verticalScrollBar()->maximum(), 0) << "the body scrolls, not the actions";

    // The body shrinks: the sheet shrinks with it, the actions under it.
    body->setFixedHeight(80);
    settle();
    EXPECT_LT(frame->height(), 300);
    // A body of 80 fits, so there is nothing left to scroll and the range falls to 0.
    EXPECT_EQ(frame->scrollArea()->verticalScrollBar()->maximum(), 0);
    // Both values are in the frame's coordinates: the button starts below the last row of the
    // scroll area.
    EXPECT_GT(pay->mapTo(frame, QPoint()).y(), frame->scrollArea()->geometry().bottom());
    // An action row that empties takes no room.
    const int withActions = frame->height();
    later->hide();
    pay->hide();
    settle();
    // The drop has to exceed the height of one button, so an empty row that kept its space would
    // fail.
    EXPECT_LT(frame->height(), withActions - ActionButton::kHeight);
    closeDialog();
}
