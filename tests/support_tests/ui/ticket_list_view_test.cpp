/*
 * Tests the ticket list and the form for a new ticket against the same scripted service, by
 * counting requests and reading toasts, cards and recorded navigation. The account starts with one
 * open ticket, which blocks a new one, so tests that create a ticket close it first. The text
 * checks and the double submit build the form directly on the shared list controller, while tests
 * about opening and closing the sheet go through the page. Paging tests move the scroll bar and
 * watch the number of fetches.
 */
#include "tickets_ui_fixture.h"

#include "connection/ui/settings_page_scaffold.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_more_trigger.h"
#include "core/ui/kit/modal_frame.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "support/overlay_panels.h"
#include "support/ui/new_ticket_view.h"
#include "support/ui/ticket_card.h"
#include "support/ui/ticket_level_picker.h"
#include "support/ui/ticket_list_footer.h"
#include "support/ui/ticket_reply_badge.h"
#include "support/widget_events.h"

#include <QScrollBar>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class TicketListViewTest : public TicketsUiTest {
protected:
    // Closes the open ticket on the service's side, so a new one may be opened.
    void closeOpenTicket() {
        // The repository call changes only the service, so the held list needs a refresh of its
        // own. It matters all the more because a page opened with tickets already held does not
        // fetch.
        stack.drive(stack.repository.close(FakeTicketDesk::kOpenTicketId));
        stack.drive(tickets().refresh());
    }
    TicketListController& controller() { return ServiceRegistry::instance().get<TicketListController>(); }
    // A form that still exists but is hidden counts as absent, so null means that the user sees no
    // sheet.
    NewTicketView* sheetForm() const {
        auto* form = window->findChild<NewTicketView*>();
        return form && form->isVisible() ? form : nullptr;
    }
    QScrollBar* bar() const { return listPage->list()->verticalScrollBar(); }
};

TEST_F(TicketListViewTest, ListsTheFirstPageWithTheOpenTicketFirstAndNoAddButton) {
    openList();
    EXPECT_EQ(listPage->scaffold()->title(), text("profile.tickets"));
    EXPECT_EQ(stack.fetches(), 1);
    ASSERT_FALSE(listPage->builtCards().isEmpty());
    TicketCard* first = listPage->builtCards().first();
    EXPECT_EQ(first->ticket().id, FakeTicketDesk::kOpenTicketId);
    EXPECT_TRUE(first->emphasised());
    EXPECT_TRUE(first->replyBadge()) << "its staff answer is unread";
    EXPECT_EQ(first->replyBadge()->text(), text("tickets.reply.newBadge"));
    EXPECT_FALSE(listPage->builtCards().at(1)->replyBadge());
    EXPECT_TRUE(listPage->addButton()->isHidden()) << "one open ticket at a time";
    ASSERT_TRUE(listPage->footer());
    EXPECT_EQ(listPage->footer()->text(), text("tickets.loadMore"));

    // The button is hidden, so the action is called directly: the rule of one open ticket has to
    // hold in the page's method as well.
    stack.drive(listPage->startNewTicket());
    EXPECT_EQ(stack.toasts.shown, QStringList{toast("info", "tickets.oneOpenOnly")});
    EXPECT_FALSE(overlay()->topModal()) << "no form while a ticket is open";

    click(first);
    settle(50ms);
    EXPECT_EQ(navigator.calls, QStringList{"push /tickets/chat/1023"});
}

TEST_F(TicketListViewTest, ClosedTicketsOnlyShowTheAddButtonWhichOpensTheForm) {
    closeOpenTicket();
    openList();
    EXPECT_FALSE(listPage->addButton()->isHidden());
    click(listPage->addButton());
    settle(400ms);
    NewTicketView* form = sheetForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->levelPicker()->level(), 1) << "mid at first";
    // The submit button stays in view under the fields: the sheet's action row.
    ASSERT_TRUE(ModalFrame::enclosing(form));
    // The frame must hold the form's own button, not a copy, because the form drives its loading
    // state.
    EXPECT_EQ(ModalFrame::enclosing(form)->actions(), form->submitButton());
    EXPECT_TRUE(stack.toasts.shown.isEmpty());
}

TEST_F(TicketListViewTest, TheFormChecksItsTrimmedTextsInOrderBeforeSending) {
    closeOpenTicket();
    openList();
    const QString s200(200, u's');
    const QString m2000(2000, u'm');
    struct Case {
        const char* name;
        QString subject;
        QString message;
        const char* toastKey;
        bool sent;
    };
    // The second case breaks two rules and expects the missing text to be reported before the long
    // subject. Limits are inclusive, at 200 and 2000, and count trimmed text: the last case types
    // 204 and 2003 characters and is still sent.
    const Case cases[] = {
        {"a subject of spaces", QStringLiteral("    "), QStringLiteral("Help"), "tickets.requiredFields", false},
        {"no message, too long a subject", QString(201, u's'), QStringLiteral("  "), "tickets.requiredFields", false},
        {"a subject of 201", QString(201, u's'), QStringLiteral("Help"), "tickets.subject.tooLong", false},
        {"a message of 2001", QStringLiteral("Help"), QString(2001, u'm'), "tickets.message.tooLong", false},
        {"a subject of 200", s200, QStringLiteral("Help"), "tickets.created", true},
        {"a message of 2000", QStringLiteral("Help"), m2000, "tickets.created", true},
        {"outer spaces neither sent nor counted", QStringLiteral("  ") + s200 + QStringLiteral(" \n"),
         QStringLiteral("\t") + m2000 + QStringLiteral("  "), "tickets.created", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the first toast read below belongs to this case. If none came, the read
        // gives an empty string and the comparison fails without a crash.
        stack.toasts.shown.clear();
        const int saves = stack.requestsTo(FakeTicketDesk::kSavePath);
        // The service takes it without opening a ticket, so the next case may send again.
        stack.answerNext(FakeTicketDesk::kSavePath, FakeAnswer::ok(true));
        NewTicketView form(controller());
        form.subjectField()->setText(c.subject);
        form.messageField()->setText(c.message);
        // Differs from the form's initial level 1, so the sent body shows that the picker was
        // read.
        form.levelPicker()->setLevel(2);
        stack.drive(form.submit());
        EXPECT_EQ(stack.toasts.shown.value(0), toast(c.sent ? "success" : "warning", c.toastKey));
        ASSERT_EQ(stack.requestsTo(FakeTicketDesk::kSavePath), saves + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_EQ(stack.bodiesTo(FakeTicketDesk::kSavePath).last(),
                      (FakeJson{{"subject", c.subject.trimmed().toStdString()},
                                {"message", c.message.trimmed().toStdString()},
                                {"level", 2}}));
        }
        // Lets work started by the submit finish while the form still exists.
        stack.settle();
        // The answer was queued for refused cases too, where nothing used it. Left in place, it
        // would be added to those of the next case.
        stack.envelope.service.clearAnswers();
    }
}

TEST_F(TicketListViewTest, ASecondSubmitWhileTheFirstRunsSendsNothing) {
    closeOpenTicket();
    openList();
    // The slow answer keeps the first submit running while the other two attempts are made.
    stack.answerNext(FakeTicketDesk::kSavePath, FakeAnswer::ok(true), 300ms);
    NewTicketView form(controller());
    form.subjectField()->setText(QStringLiteral("Slow"));
    form.messageField()->setText(QStringLiteral("Very slow"));
    // Started without waiting, so the creating flag and the loading button can be seen in the
    // middle of the request.
    TaskProbe<void> first(form.submit());
    EXPECT_TRUE(controller().creating());
    EXPECT_TRUE(form.submitButton()->isLoading());
    TaskProbe<void> second(form.submit());
    click(form.submitButton());
    // The second submit must finish too: it is turned away, not left hanging.
    ASSERT_TRUE(stack.waitFor([&] { return first.isDone() && second.isDone() && !controller().creating(); }));
    stack.settle();
    EXPECT_EQ(stack.requestsTo(FakeTicketDesk::kSavePath), 1);
    EXPECT_FALSE(form.submitButton()->isLoading());
}

TEST_F(TicketListViewTest, ARefusedCreateKeepsTheSheetAndItsTexts) {
    closeOpenTicket();
    openList();
    // Not waited for, because the test goes on to work in the sheet that this call opens.
    fireAndForget(listPage->startNewTicket());
    settle(400ms);
    NewTicketView* form = sheetForm();
    ASSERT_TRUE(form);
    form->subjectField()->setText(QStringLiteral("VPN drops"));
    form->messageField()->setText(QStringLiteral("Every ten minutes"));
    // Used up by the first submit. The second one reaches the service itself, which accepts it
    // because the open ticket was closed at the start.
    stack.answerNext(FakeTicketDesk::kSavePath,
                     FakeAnswer::error(422, QStringLiteral("APP_VALIDATION_FAILED"),
                                       QString::fromLatin1(FakeTicketDesk::kOneOpenMessage)));
    click(form->submitButton());
    ASSERT_TRUE(stack.waitFor([&] { return !stack.toasts.shown.isEmpty() && !controller().creating(); }));
    settle(400ms);
    EXPECT_EQ(stack.toasts.shown, QStringList{QStringLiteral("error: ") + FakeTicketDesk::kOneOpenMessage});
    // The same pointer shows that the form was kept, not rebuilt with its texts copied over.
    ASSERT_EQ(sheetForm(), form) << "the sheet stays";
    EXPECT_EQ(form->subjectField()->text(), QStringLiteral("VPN drops"));
    EXPECT_EQ(form->messageField()->text(), QStringLiteral("Every ten minutes"));
    EXPECT_FALSE(form->submitButton()->isLoading());

    click(form->submitButton());
    // The toasts are not cleared in between, so the second one is the answer to this submit.
    ASSERT_TRUE(stack.waitFor([&] { return !controller().creating() && stack.toasts.shown.size() == 2; }));
    settle(500ms);
    EXPECT_EQ(stack.toasts.shown.last(), toast("success", "tickets.created"));
    EXPECT_FALSE(sheetForm()) << "a successful create closes the sheet";
    EXPECT_EQ(tickets().tickets().first().subject, QStringLiteral("VPN drops")) << "the list was refreshed";
    EXPECT_TRUE(listPage->addButton()->isHidden());
}

TEST_F(TicketListViewTest, AScrollWithin240PixelsOfTheEndLoadsTheNextPageOnce) {
    openList();
    // With a shorter scroll range the view would already lie within the trigger distance and the
    // check one pixel before it would mean nothing.
    ASSERT_GT(bar()->maximum(), LoadMoreTrigger::kEndDistance) << "the first page fills the view";
    EXPECT_EQ(stack.fetches(), 1);
    // One pixel more than the trigger distance is left, so no page may be loaded yet.
    bar()->setValue(bar()->maximum() - LoadMoreTrigger::kEndDistance - 1);
    settle(50ms);
    EXPECT_EQ(stack.fetches(), 1);
    bar()->setValue(bar()->maximum() - LoadMoreTrigger::kEndDistance);
    // A second move inside the trigger zone, made at once after the first, must not ask for
    // another page: two fetches in all, 20 tickets held.
    bar()->setValue(bar()->maximum() - LoadMoreTrigger::kEndDistance + 10);
    idle();
    EXPECT_EQ(stack.fetches(), 2);
    EXPECT_EQ(tickets().tickets().size(), 20);
}

TEST_F(TicketListViewTest, AShortFirstPageInATallWindowAsksForTheNextAtOnce) {
    FakeJson three = FakeJson::array();
    for (int i = 0; i < 3; ++i) {
        // Copied out of the service's list, so removing the conversation does not touch the stored
        // ticket.
        FakeJson listed = stack.serviceTickets()[std::size_t(i)];
        listed.erase("message");
        three.push_back(listed);
    }
    // Three rows with a total of 23 tell the list that more tickets exist, although there is
    // nothing to scroll.
    stack.answerNext(FakeTicketDesk::kFetchPath, FakeTicketDesk::pageAnswer(three, FakeJson(23)));
    openList();
    // A lower bound, since how many further pages are needed depends on how many rows fill the
    // window.
    EXPECT_GE(stack.fetches(), 2) << "rows that do not fill the view cannot be scrolled to their end";
    EXPECT_GT(tickets().tickets().size(), 3);
}

TEST_F(TicketListViewTest, OpeningWithTicketsHeldMakesNoRequest) {
    stack.drive(tickets().refresh());
    ASSERT_EQ(stack.fetches(), 1);
    openList();
    EXPECT_EQ(stack.fetches(), 1);
    EXPECT_FALSE(listPage->builtCards().isEmpty());
}

TEST_F(TicketListViewTest, AnOpenedReplyKeepsItsOutlineButLosesItsBadge) {
    openList();
    TicketCard* first = listPage->builtCards().first();
    ASSERT_TRUE(first->replyBadge());
    stack.drive(tickets().markSeen(first->ticket()));
    settle(50ms);
    // The cards are read again, because the change may have replaced the widget that the old
    // pointer names.
    first = listPage->builtCards().first();
    EXPECT_FALSE(first->replyBadge());
    EXPECT_TRUE(first->emphasised());
    QColor outline = AppPalette::of(first).brand;
    // The seen answer keeps the brand colour at 0.22 opacity, while a ticket without one has the
    // plain tint. Emphasis therefore follows the staff answer and the badge follows whether it was
    // read.
    outline.setAlphaF(0.22);
    EXPECT_EQ(first->outlineColor(), outline);
    EXPECT_EQ(listPage->builtCards().at(1)->outlineColor(), AppPalette::of(first).brandTint);
}

TEST_F(TicketListViewTest, NoTicketsShowThePlaceholderWhileLoadingThenTheEmptyStateWithItsButton) {
    // Empties the stored tickets as well as the queued answer, so any later fetch finds none
    // either.
    stack.desk().setTickets(stack.currentEmail, FakeJson::array());
    stack.answerNext(FakeTicketDesk::kFetchPath, FakeTicketDesk::pageAnswer(FakeJson::array(), FakeJson(0)), 400ms);
    // Returns while the delayed answer is still on its way, so the placeholder can be seen.
    openList(false);
    EXPECT_TRUE(listPage->placeholder());
    idle();
    EXPECT_FALSE(listPage->placeholder());
    IllustratedEmptyState* empty = listPage->emptyState();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->titleView()->text(), text("tickets.empty.title"));
    ASSERT_TRUE(empty->action());
    EXPECT_FALSE(listPage->addButton()->isHidden());
    click(empty->action());
    settle(400ms);
    EXPECT_TRUE(sheetForm());
}

}  // namespace
