/*
 * Exercises the notice detail dialog, the unread popup and the urgent question on a host window,
 * covering their geometry, their buttons and what they return. Showing one starts a task that a
 * TaskProbe holds. A test then settles the animations, takes the panel from the top of the host,
 * clicks, settles again and only then reads isDone() or result(). The popup and the urgent tests
 * build on the fixture of the detail dialog and share its helpers. A panel that a test does not
 * close with a click is closed at its end, so that no task is left waiting.
 */
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_frame.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit_fixture.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/transition_effect.h"
#include "referral/notices_ui_hooks.h"
#include "referral/ui/notice_detail_dialog.h"
#include "referral/ui/notice_html_body.h"
#include "referral/ui/notice_panel_parts.h"
#include "referral/ui/notice_text_document.h"
#include "referral/ui/notices_ui.h"
#include "referral/ui/unread_popup.h"
#include "support/layout_check.h"
#include "support/widget_events.h"

#include <QScrollBar>

#include <optional>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// The last field is always 60 seconds after the creation time. For a creation time of 0 or -5 it
// is still positive, 60 or 55, so a missing date has to be recognised by `createdAt` alone.
Notice noticeWith(qint64 id, const QString& title, const QString& content, qint64 createdAt = 1'741'348'800) {
    return Notice{id, title, content, createdAt, createdAt + 60};
}

// Numbered paragraphs, used to control the height of a body: 2 fit easily, 30 or 40 are taller
// than a panel may grow.
QString paragraphs(int count) {
    QString html;
    for (int i = 1; i <= count; ++i)
        html += QStringLiteral(
                    "<p>Paragraph %1 of a long notice, long enough to wrap across the dialog's width "
                    "at least once or twice.</p>")
                    .arg(i);
    return html;
}

class NoticeDialogsTest : public KitTest {
protected:
    // Null both when nothing is open and when the top panel is of another type, so callers assert
    // on the result before using it.
    template <typename T>
    T* topPanel() const {
        ModalLayer* layer = host->topModal();
        return layer ? qobject_cast<T*>(layer->panel()) : nullptr;
    }
    // The zero wait handles the resize without running time forward, so what is measured next has
    // the new size.
    void resizeWindow(int width, int height) {
        window->resize(width, height);
        settle(0ms);
    }
    // Where `widget` lies inside `panel`.
    static QRect boxIn(const QWidget* panel, const QWidget* widget) {
        // The bottom() of such a box is its last row of pixels, top + height - 1, and not the row
        // after it.
        return QRect(widget->mapTo(panel, QPoint(0, 0)), widget->size());
    }
};

TEST_F(NoticeDialogsTest, WithoutACreationTimeTheTitleStandsAloneAboveTheDivider) {
    // Zero and a negative time both mean that no creation time is known.
    for (const qint64 createdAt : {qint64{0}, qint64{-5}}) {
        TaskProbe<void> shown(
            showNoticeDialog(noticeWith(1, QStringLiteral("No date"), QStringLiteral("<p>b</p>"), createdAt)));
        settle();
        auto* dialog = topPanel<NoticeDetailDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->heading()->dateView(), nullptr);
        const int titleBottom =
            dialog->heading()->mapTo(dialog, QPoint(0, 0)).y() + dialog->heading()->titleView()->height();
        // With no date the heading is exactly as tall as its title, so no space is kept for the
        // missing line.
        EXPECT_EQ(dialog->heading()->height(), dialog->heading()->titleView()->height()) << "no gap, no dash";
        EXPECT_EQ(static_cast<int>(dialog->dividerRect().top()), titleBottom + NoticeDetailDialog::kDividerGap);
        click(dialog->okButton());
        settle();
        EXPECT_TRUE(shown.isDone());
    }
    // The counterpart with a date, which shows that the missing view above comes from the time and
    // not from the heading.
    TaskProbe<void> dated(showNoticeDialog(noticeWith(2, QStringLiteral("Dated"), QStringLiteral("<p>b</p>"))));
    settle();
    auto* dialog = topPanel<NoticeDetailDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->heading()->dateView(), nullptr);
    // Both sides turn the seconds into a date in local time, so the check holds in whatever time
    // zone the tests run.
    EXPECT_EQ(dialog->heading()->dateView()->text(),
              QDateTime::fromSecsSinceEpoch(1'741'348'800).toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(dialog->heading()->dateView()->y(), dialog->heading()->titleView()->height() + NoticeHeading::kDateGap);
    closeDialog();
    settle();
}

TEST_F(NoticeDialogsTest, AShortNoticeIsAsTallAsItsContentAndDoesNotScroll) {
    TaskProbe<void> shown(showNoticeDialog(noticeWith(1, QStringLiteral("Short"), QStringLiteral("<p>One line.</p>"))));
    settle();
    auto* dialog = topPanel<NoticeDetailDialog>();
    ASSERT_NE(dialog, nullptr);
    // The height follows from the content at the width actually given, which only holds while it
    // stays below the 78 % limit checked next.
    EXPECT_EQ(dialog->height(), dialog->heightForWidth(dialog->width()));
    EXPECT_LT(dialog->height(), static_cast<int>(0.78 * window->height()));
    EXPECT_EQ(dialog->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(dialog->scrollArea()->verticalScrollBar()->isVisible());
    closeDialog();
    settle();
}

TEST_F(NoticeDialogsTest, ABodyTallerThanTheWindowStopsAtSeventyEightPercentAndScrolls) {
    TaskProbe<void> shown(showNoticeDialog(noticeWith(1, QStringLiteral("Long"), paragraphs(40))));
    settle();
    auto* dialog = topPanel<NoticeDetailDialog>();
    ASSERT_NE(dialog, nullptr);
    // The limit is rounded down to whole pixels, and here the body is tall enough to reach it.
    EXPECT_EQ(dialog->height(), static_cast<int>(std::floor(0.78 * window->height())));
    QScrollBar* bar = dialog->scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(bar->isVisible());
    // Title and button stay inside the dialog.
    EXPECT_GE(boxIn(dialog, dialog->heading()).top(), 0);
    EXPECT_LE(boxIn(dialog, dialog->okButton()).bottom(), dialog->height());
    // The button sits below the scroll area and not in it, so it stays reachable however long the
    // text is.
    EXPECT_GT(boxIn(dialog, dialog->okButton()).top(), boxIn(dialog, dialog->scrollArea()).bottom());
    // A resized window limits it again.
    resizeWindow(800, 400);
    // The open dialog has to take on the new limit, 312 pixels for a height of 400, without being
    // shown again.
    EXPECT_EQ(dialog->height(), static_cast<int>(std::floor(0.78 * 400)));
    EXPECT_LE(boxIn(dialog, dialog->okButton()).bottom(), dialog->height());
    closeDialog();
    settle();
}

TEST_F(NoticeDialogsTest, TheDialogIsAtMost560WideCentredAndKeeps20FromTheEdges) {
    struct Case {
        int windowWidth;
        int width;
    };
    // 1200 is wide enough for the full 560, which puts the dialog at x = 320. With an edge of 20
    // on either side, a window of 600 is just where both rules give 560, and one of 560 leaves
    // 520.
    for (const Case c :
         {Case{1200, 560}, Case{600, 600 - 2 * kNoticePanelEdge}, Case{560, 560 - 2 * kNoticePanelEdge}}) {
        SCOPED_TRACE(c.windowWidth);
        resizeWindow(c.windowWidth, 700);
        TaskProbe<void> shown(showNoticeDialog(noticeWith(1, QStringLiteral("Wide"), paragraphs(2))));
        settle();
        auto* dialog = topPanel<NoticeDetailDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->width(), c.width);
        EXPECT_EQ(dialog->x(), (c.windowWidth - c.width) / 2);
        closeDialog();
        settle();
    }
}

TEST_F(NoticeDialogsTest, OkClosesOnlyTheNoticeDialog) {
    TaskProbe<bool> beneath(showAppDialog(QStringLiteral("Beneath"), {.message = QStringLiteral("stays")}));
    settle();
    // Kept so that the checks below can tell that the very same layer is on top again, and not
    // merely some layer.
    ModalLayer* below = host->topModal();
    TaskProbe<void> shown(showNoticeDialog(noticeWith(1, QStringLiteral("Top"), QStringLiteral("<p>x</p>"))));
    settle();
    auto* dialog = topPanel<NoticeDetailDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->okButton()->label(), appText(QStringLiteral("common.ok")));
    click(dialog->okButton());
    settle();
    EXPECT_TRUE(shown.isDone());
    EXPECT_FALSE(beneath.isDone());
    EXPECT_EQ(host->topModal(), below);
    // A tap beside the notice dialog closes it as well.
    TaskProbe<void> again(showNoticeDialog(noticeWith(1, QStringLiteral("Top"), QStringLiteral("<p>x</p>"))));
    settle();
    // Near the layer's corner, outside the centred panel, so the click lands on the barrier. It
    // belongs to the top layer and must not reach the dialog beneath.
    click(host->topModal(), QPointF(3, 3));
    settle();
    EXPECT_TRUE(again.isDone());
    EXPECT_EQ(host->topModal(), below);
    // The dialog beneath has stayed open until now; closing it lets its task finish before the
    // probe goes.
    closeDialog();
    settle();
}

TEST_F(NoticeDialogsTest, WithoutAWindowNothingIsShown) {
    // With no window there is nothing to show a panel on. Both tasks must still finish, or a
    // caller waiting for them would hang; the popup then returns its default result.
    window.reset();
    TaskProbe<void> shown(showNoticeDialog(noticeWith(1, QStringLiteral("x"), QStringLiteral("<p>x</p>"))));
    TaskProbe<UnreadPopupResult> popup(showUnreadPopup({noticeWith(1, QStringLiteral("x"), QString())}));
    settle(0ms);
    EXPECT_TRUE(shown.isDone());
    ASSERT_TRUE(popup.isDone());
    EXPECT_EQ(popup.result(), UnreadPopupResult{});
}

TEST_F(NoticeDialogsTest, OverALongNoticeBothPanelsKeepTheirHeaderAndEveryButtonInViewAtBothSizes) {
    const QString longTitle = QStringLiteral("A title long enough to take two lines in the narrower of the panels");
    struct Case {
        const char* name;
        bool popup;
        QSize window;
    };
    // Each panel once in a large and once in a small window. At a height of 448 only about 349
    // pixels are allowed, which is where a header of several lines and the buttons could squeeze
    // each other.
    for (const Case c : {Case{"detail, large", false, {768, 720}}, Case{"detail, small", false, {576, 448}},
                         Case{"popup, large", true, {768, 720}}, Case{"popup, small", true, {576, 448}}}) {
        SCOPED_TRACE(c.name);
        resizeWindow(c.window.width(), c.window.height());
        const Notice notice = noticeWith(1, longTitle, paragraphs(40));
        // One of the two tasks is started in each round. The optionals live outside the branch, so
        // the probe is still there when it is checked at the end.
        std::optional<TaskProbe<void>> detail;
        std::optional<TaskProbe<UnreadPopupResult>> popup;
        if (c.popup)
            popup.emplace(
                showUnreadPopup({notice, noticeWith(2, QStringLiteral("Short"), QStringLiteral("<p>x</p>"))}));
        else
            detail.emplace(showNoticeDialog(notice));
        settle();
        // Both panels are a ModalFrame, so the order of header, body and actions can be checked
        // once for the two of them. The casts below only fetch the parts that go by different
        // accessors.
        auto* frame = qobject_cast<ModalFrame*>(host->topModal()->panel());
        ASSERT_NE(frame, nullptr);
        NoticeHeading* heading = nullptr;
        QWidget* body = nullptr;
        QRectF divider;
        QList<QWidget*> buttons;
        if (auto* dialog = qobject_cast<NoticeDetailDialog*>(frame)) {
            heading = dialog->heading();
            body = dialog->bodyPane();
            divider = dialog->dividerRect();
            buttons = {dialog->okButton()};
        } else if (auto* unread = qobject_cast<UnreadPopup*>(frame)) {
            heading = unread->heading();
            body = unread->bodyPane();
            divider = unread->dividerRect();
            // In the order they are expected from top to bottom, which the loop below relies on.
            buttons = {unread->gotItButton(), unread->viewAllButton()};
            EXPECT_TRUE(frame->header()->isAncestorOf(unread->nextButton())) << "the pager is in the header";
        }
        ASSERT_NE(heading, nullptr);
        // Heading and divider in the header, the body in the frame's scroll
        // area, the buttons in its action row, in order.
        EXPECT_TRUE(frame->header()->isAncestorOf(heading));
        ASSERT_NE(frame->scrollArea(), nullptr);
        EXPECT_EQ(frame->scrollArea()->widget(), body);
        ASSERT_NE(frame->actions(), nullptr);
        // Starts above any valid position, so the first button passes. After that each button has
        // to begin lower than the one before, which means they are stacked and not side by side.
        int lastTop = -1;
        for (QWidget* button : buttons) {
            EXPECT_TRUE(frame->actions()->isAncestorOf(button));
            EXPECT_GT(boxIn(frame, button).top(), lastTop);
            lastTop = boxIn(frame, button).top();
        }
        EXPECT_GT(frame->scrollArea()->verticalScrollBar()->maximum(), 0) << "the body scrolls";
        // From here the parts are checked downwards: heading, divider, body, actions, none
        // reaching into the next.
        EXPECT_LT(boxIn(frame, heading).bottom(), divider.top());
        EXPECT_LE(divider.bottom(), boxIn(frame, frame->scrollArea()).top());
        EXPECT_LT(boxIn(frame, frame->scrollArea()).bottom(), boxIn(frame, frame->actions()).top());
        // Every button whole in the window without scrolling, nothing cut.
        expectSoundLayout(window.get(), QString::fromLatin1(c.name));
        closeDialog();
        settle();
        EXPECT_TRUE(c.popup ? popup->isDone() : detail->isDone());
    }
}

// --- Unread popup ----------------------------------------------------------------

class UnreadPopupTest : public NoticeDialogsTest {
protected:
    // The three differ on purpose: the second has no creation time, so its date has to disappear,
    // and the third is long enough to scroll.
    QList<Notice> three() const {
        return {noticeWith(11, QStringLiteral("First"), QStringLiteral("<p>one</p>")),
                noticeWith(12, QStringLiteral("Second"), QStringLiteral("<p>two</p>"), 0),
                noticeWith(13, QStringLiteral("Third"), paragraphs(30))};
    }
    UnreadPopup* popup() const { return topPanel<UnreadPopup>(); }
    // Reduces a result to its ids but keeps order and repeats, so a notice returned twice would
    // show in the comparison.
    static QList<qint64> idsOf(const QList<Notice>& notices) {
        QList<qint64> ids;
        for (const Notice& notice : notices) ids << notice.id;
        return ids;
    }
};

TEST_F(UnreadPopupTest, OneNoticeHasNoPagerAndEitherButtonReturnsIt) {
    const Notice only = noticeWith(7, QStringLiteral("Only one"), QStringLiteral("<p>x</p>"));
    struct Case {
        const char* button;
        UnreadPopupAction action;
    };
    // Both buttons return the same notice and differ only in the action, which is how the caller
    // learns what to do next.
    for (const Case c : {Case{"gotIt", UnreadPopupAction::acknowledged}, Case{"viewAll", UnreadPopupAction::viewAll}}) {
        SCOPED_TRACE(c.button);
        TaskProbe<UnreadPopupResult> shown(showUnreadPopup({only}));
        settle();
        ASSERT_NE(popup(), nullptr);
        // With a single notice the pager is left out altogether, not just disabled.
        EXPECT_EQ(popup()->positionText(), nullptr);
        EXPECT_EQ(popup()->previousButton(), nullptr);
        EXPECT_EQ(popup()->nextButton(), nullptr);
        EXPECT_NE(popup()->tagPill(), nullptr);
        EXPECT_EQ(popup()->gotItButton()->label(), appText(QStringLiteral("notice.popup.gotIt")));
        EXPECT_EQ(popup()->viewAllButton()->label(), appText(QStringLiteral("notice.popup.viewAll")));
        // Wrapped in a QByteArray so that the characters are compared and not the pointers. The
        // casts give both branches of the choice one type.
        click(QByteArray(c.button) == "gotIt" ? static_cast<QWidget*>(popup()->gotItButton())
                                              : static_cast<QWidget*>(popup()->viewAllButton()));
        settle();
        ASSERT_TRUE(shown.isDone());
        EXPECT_EQ(shown.result().action, c.action);
        EXPECT_EQ(idsOf(shown.result().notices), QList<qint64>{7});
    }
}

TEST_F(UnreadPopupTest, OnlyTheNoticesPagedToAreReturnedEachOnceInTheOrderFirstShown) {
    struct Case {
        const char* name;
        QList<int> steps;  // +1 next, -1 previous, 10 + i jumps to i
        QList<qint64> viewed;
    };
    // The result lists the pages really shown. Jumping from 11 to the third page skips 12; going
    // there and back adds nothing twice; and from the third page back to the second gives 11, 13,
    // 12. In the last row goTo(5) is beyond three notices and is ignored, and going back from the
    // first page does nothing either.
    const Case cases[] = {
        {"straight to the third", {12}, {11, 13}},
        {"there and back with the buttons", {1, 1, -1, -1, 1, 1}, {11, 12, 13}},
        {"back from the third", {12, -1}, {11, 13, 12}},
        {"nothing paged", {}, {11}},
        {"out of range", {10 + 5, -1}, {11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskProbe<UnreadPopupResult> shown(showUnreadPopup(three()));
        settle();
        ASSERT_NE(popup(), nullptr);
        // 1 and -1 are clicks on the pager, anything else is a direct jump, for which 10 is taken
        // off again: 12 goes to index 2.
        for (const int step : c.steps) {
            if (step == 1)
                click(popup()->nextButton());
            else if (step == -1)
                click(popup()->previousButton());
            else
                popup()->goTo(step - 10);
            settle(50ms);
        }
        click(popup()->gotItButton());
        settle();
        ASSERT_TRUE(shown.isDone());
        EXPECT_EQ(shown.result().action, UnreadPopupAction::acknowledged);
        EXPECT_EQ(idsOf(shown.result().notices), c.viewed);
    }
}

TEST_F(UnreadPopupTest, ThePagerShowsThePositionAndGreysOutWhatItCannotDo) {
    TaskProbe<UnreadPopupResult> shown(showUnreadPopup(three()));
    settle();
    UnreadPopup* shownPopup = popup();
    ASSERT_NE(shownPopup, nullptr);
    EXPECT_EQ(shownPopup->positionText()->text(), QStringLiteral("1/3"));
    EXPECT_FALSE(shownPopup->previousButton()->isTapEnabled());
    EXPECT_TRUE(shownPopup->nextButton()->isTapEnabled());
    // Clicked although it is disabled, to show that the greyed look also stops the tap.
    click(shownPopup->previousButton());
    settle(50ms);
    EXPECT_EQ(shownPopup->index(), 0) << "a greyed-out button does nothing";
    click(shownPopup->nextButton());
    settle(50ms);
    EXPECT_EQ(shownPopup->positionText()->text(), QStringLiteral("2/3"));
    EXPECT_EQ(shownPopup->heading()->titleView()->text(), QStringLiteral("Second"));
    // The first page had a date and this notice has none, so paging has to remove the view and not
    // leave the old date standing.
    EXPECT_EQ(shownPopup->heading()->dateView(), nullptr);
    EXPECT_EQ(shownPopup->bodyPane()->body()->html(), QStringLiteral("<p>two</p>"));
    click(shownPopup->nextButton());
    settle(50ms);
    EXPECT_EQ(shownPopup->positionText()->text(), QStringLiteral("3/3"));
    EXPECT_TRUE(shownPopup->previousButton()->isTapEnabled());
    EXPECT_FALSE(shownPopup->nextButton()->isTapEnabled());
    // The long third notice keeps the popup within 78 % of the window, its buttons in view.
    EXPECT_LE(shownPopup->height(), static_cast<int>(std::floor(0.78 * window->height())));
    EXPECT_LE(boxIn(shownPopup, shownPopup->viewAllButton()).bottom(), shownPopup->height());
    EXPECT_GT(shownPopup->scrollArea()->verticalScrollBar()->maximum(), 0);
    closeDialog();
    settle();
}

TEST_F(UnreadPopupTest, ThePagerAndTheButtonsStayInPlaceFromPageToPage) {
    // Pages of different length: a short one, a long title over a middling
    // body, one taller than the popup may grow.
    const QList<Notice> notices{
        noticeWith(21, QStringLiteral("Short"), QStringLiteral("<p>one line</p>")),
        noticeWith(22, QStringLiteral("A title long enough to take two lines or more in a popup of this width"),
                   paragraphs(4), 0),
        noticeWith(23, QStringLiteral("Long"), paragraphs(30))};
    // The popup opens on the shortest page, and the positions are taken there. If it grew with a
    // longer page, the controls would move away from them.
    TaskProbe<UnreadPopupResult> shown(showUnreadPopup(notices));
    settle();
    ASSERT_NE(popup(), nullptr);
    // Measured in the window and not in the popup. A popup that grew and was centred again could
    // keep its buttons in place within itself while they moved under the pointer.
    auto placeOf = [this](QWidget* widget) { return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()); };
    const QRect next = placeOf(popup()->nextButton());
    const QRect previous = placeOf(popup()->previousButton());
    const QRect gotIt = placeOf(popup()->gotItButton());
    for (int page = 1; page < 3; ++page) {
        SCOPED_TRACE(page);
        click(popup()->nextButton());
        settle(50ms);
        ASSERT_EQ(popup()->index(), page);
        EXPECT_EQ(placeOf(popup()->nextButton()), next);
        EXPECT_EQ(placeOf(popup()->previousButton()), previous);
        EXPECT_EQ(placeOf(popup()->gotItButton()), gotIt);
    }
    // The way back matters as well: shrinking from the long page to the short one must not move
    // the pager either.
    for (int page = 1; page >= 0; --page) {
        click(popup()->previousButton());
        settle(50ms);
        ASSERT_EQ(popup()->index(), page);
        EXPECT_EQ(placeOf(popup()->previousButton()), previous) << page;
    }
    EXPECT_FALSE(shown.isDone()) << "no click landed on the barrier";
    closeDialog();
    settle();
}

TEST_F(UnreadPopupTest, ATapOnTheBarrierIsADismissalWithNoNotices) {
    TaskProbe<UnreadPopupResult> shown(showUnreadPopup(three()));
    settle();
    ASSERT_NE(popup(), nullptr);
    // Two notices have been seen by now, yet dismissing the popup must return none of them, so the
    // caller cannot take them as acknowledged.
    click(popup()->nextButton());
    settle(50ms);
    click(host->topModal(), QPointF(3, 3));
    settle();
    ASSERT_TRUE(shown.isDone());
    EXPECT_EQ(shown.result(), UnreadPopupResult{});
    // An empty list finishes at once, which is why nothing is settled before the check.
    TaskProbe<UnreadPopupResult> none(showUnreadPopup({}));
    ASSERT_TRUE(none.isDone());
    EXPECT_EQ(none.result(), UnreadPopupResult{});
}

TEST_F(UnreadPopupTest, ItEntersIn300msFadingAndGrowingFrom92PercentOnTheEaseOutCubic) {
    // Wide enough for the popup to reach its full width, which is checked at the end.
    resizeWindow(1200, 800);
    TaskProbe<UnreadPopupResult> shown(showUnreadPopup(three()));
    // Read without settling first, since the first frame of the entrance is what the next checks
    // are about.
    ModalLayer* layer = host->topModal();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->routeAnimation()->duration(), 300ms);
    auto* effect = dynamic_cast<TransitionEffect*>(layer->panel()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_NEAR(effect->scale(), 0.92, 1e-6);
    EXPECT_NEAR(effect->opacity(), 0, 1e-6);
    // Half of the 300 ms, so the curve is asked for its value at 0.5.
    time->advance(150ms);
    // About 0.875 at the halfway point, so the popup is already 87 % opaque and its scale is near
    // 0.99; a linear entrance would give 0.5 and 0.96.
    const double expected = cubicCurve(0.215, 0.61, 0.355, 1.0).valueForProgress(0.5);
    EXPECT_NEAR(effect->opacity(), expected, 0.03);
    // The tolerance is that of the opacity scaled to the 0.08 the size covers, or 0.0024. The
    // plain 0.03 would accept almost half of the whole range.
    EXPECT_NEAR(effect->scale(), 0.92 + 0.08 * expected, 0.03 * 0.08);
    settle();
    EXPECT_EQ(layer->panel()->graphicsEffect(), nullptr) << "fully shown, drawn directly";
    EXPECT_EQ(layer->panel()->width(), UnreadPopup::kMaxWidth);
    closeDialog();
    settle();
}

// --- Urgent notice ---------------------------------------------------------------

class UrgentNoticeUiTest : public NoticeDialogsTest {
protected:
    void SetUp() override {
        // The base comes first, so that its setup is in place before the hooks that NoticesUi
        // calls are installed.
        NoticeDialogsTest::SetUp();
        installNoticesUi();
    }
    void TearDown() override {
        // Undone in the opposite order, so that the installed hooks do not carry over into other
        // tests.
        NoticesUi::resetForTesting();
        NoticeDialogsTest::TearDown();
    }
    ConfirmDialog* dialog() const { return topPanel<ConfirmDialog>(); }
};

TEST_F(UrgentNoticeUiTest, TheUrgentNoticeIsAQuestionWithTheNoticeBody) {
    struct Case {
        const char* name;
        std::optional<bool> answer;
    };
    // A click on the barrier gives the same answer as the button that asks not to be shown again;
    // only the confirm button returns true.
    for (const Case c : {Case{"ok", true}, Case{"dontShowAgain", false}, Case{"barrier", false}}) {
        SCOPED_TRACE(c.name);
        TaskProbe<std::optional<bool>> shown(NoticesUi::showUrgentNotice(
            QStringLiteral("Payment channel maintenance"), QStringLiteral("<p>Cards are <b>paused</b>.</p>")));
        settle();
        ASSERT_NE(dialog(), nullptr);
        auto* body = dialog()->findChild<NoticeHtmlBody*>();
        ASSERT_NE(body, nullptr);
        // The tags are gone from the plain text, so the content was read as markup and not printed
        // as it came.
        EXPECT_EQ(body->document()->toPlainText(), QStringLiteral("Cards are paused."));
        EXPECT_EQ(dialog()->confirmButton()->label(), appText(QStringLiteral("common.ok")));
        EXPECT_EQ(dialog()->cancelButton()->label(), appText(QStringLiteral("common.dontShowAgain")));
        if (QByteArray(c.name) == "ok")
            click(dialog()->confirmButton());
        else if (QByteArray(c.name) == "dontShowAgain")
            click(dialog()->cancelButton());
        else
            click(host->topModal(), QPointF(3, 3));
        settle();
        ASSERT_TRUE(shown.isDone());
        EXPECT_EQ(shown.result(), c.answer);
    }
    // The third outcome: without a window the optional stays empty, and a caller can tell that the
    // user was never asked from a user who said no.
    window.reset();
    TaskProbe<std::optional<bool>> nowhere(NoticesUi::showUrgentNotice(QStringLiteral("t"), QStringLiteral("c")));
    settle(0ms);
    ASSERT_TRUE(nowhere.isDone());
    EXPECT_EQ(nowhere.result(), std::nullopt) << "nothing shown: not a dismissal";
}

}  // namespace
