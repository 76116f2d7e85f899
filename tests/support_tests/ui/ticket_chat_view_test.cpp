/*
 * Drives the conversation page of a support ticket against a scripted ticket service. A test first
 * changes the service's stored ticket or queues its next answer, then opens the page, clicks,
 * types, scrolls or drags, and compares the widgets, the controller and the recorded requests. The
 * service state has to be ready before the page opens, because the page loads from it. After an
 * action the tests wait for a flag or a toast and then let the widgets settle, and table-driven
 * tests close the page between cases.
 */
#include "tickets_ui_fixture.h"

#include "core/app_format.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/primary_button.h"
#include "support/overlay_panels.h"
#include "support/ui/ticket_bottom_bar.h"
#include "support/ui/ticket_chat_header.h"
#include "support/ui/ticket_closed_bar.h"
#include "support/ui/ticket_composer.h"
#include "support/ui/ticket_message_list.h"
#include "support/ui/ticket_message_row.h"
#include "support/ui/ticket_resolve_button.h"
#include "support/ui/ticket_send_button.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class TicketChatViewTest : public TicketsUiTest {
protected:
    TicketChatController& controller() { return chatPage->controller(); }
    // Points into the service's own data, so a write through it changes what later fetches return.
    // Callers dereference it unchecked, so the id must exist for the current account.
    FakeJson* serviceTicket(qint64 id) { return stack.desk().ticket(stack.currentEmail, id); }
    // Opens a conversation whose ticket is waiting for staff, so the
    // composer is free: the open ticket with its last message the user's.
    void answerOpenTicketWith(int status, FakeJson replyStatus, FakeJson updatedAt = 1'700'000'000) {
        FakeJson* open = serviceTicket(FakeTicketDesk::kOpenTicketId);
        (*open)["status"] = status;
        (*open)["reply_status"] = std::move(replyStatus);
        (*open)["updated_at"] = std::move(updatedAt);
    }
    QScrollBar* bar() const { return chatPage->messageList()->list()->verticalScrollBar(); }
    // Also true when the content fits the view, as value and maximum are then equal. It proves a
    // scroll position only for a conversation longer than the view.
    bool atEnd() const { return bar()->value() == bar()->maximum(); }
    // The last row that exists as a widget, which is the last message only while the list stands
    // at its end.
    TicketMessageRow* lastBuiltRow() const {
        const QList<TicketMessageRow*> rows = chatPage->messageList()->builtRows();
        return rows.isEmpty() ? nullptr : rows.last();
    }
    // Null when no confirm dialog is on top, which the tests use to check that it has closed.
    ConfirmDialog* dialog() const { return topPanelOf<ConfirmDialog>(overlay()); }
};

TEST_F(TicketChatViewTest, AListedTicketShowsItsSubjectAndStateBeforeTheConversationArrives) {
    // Fills the ticket list first, since the header takes its subject and state from there until
    // the conversation is loaded.
    stack.drive(tickets().refresh());
    // A copy, not the pointer, so the expected values stay fixed whatever happens to the service's
    // ticket.
    const FakeJson detail = *serviceTicket(FakeTicketDesk::kOpenTicketId);
    // The delay keeps the conversation away long enough for the checks below to see the page with
    // list data alone.
    stack.answerNext(FakeTicketDesk::kFetchPath, FakeAnswer::ok(detail), 600ms);
    openChat(QStringLiteral("1023"), false);
    EXPECT_EQ(chatPage->header()->titleText(), QString::fromStdString(fakeDemoTextIn(detail["subject"], FakeLanguage::enUS)));
    EXPECT_EQ(chatPage->header()->statusText(), text("tickets.status.awaitingYou"));
    EXPECT_TRUE(chatPage->messageList()->placeholder()) << "the first load shows the placeholder";
    EXPECT_FALSE(chatPage->resolveButton()->isHidden()) << "resolve shows while loading too";
    ASSERT_TRUE(stack.waitFor([&] { return chatPage->isOpened(); }));
    settle(400ms);
    EXPECT_FALSE(chatPage->messageList()->placeholder());
    EXPECT_EQ(controller().messages().size(), detail["message"].size());
    EXPECT_FALSE(tickets().hasUnreadReplies()) << "opening marks the answer seen";
    // The seen mark of a ticket is its update time, not a plain flag.
    EXPECT_EQ(tickets().seen().value(FakeTicketDesk::kOpenTicketId), detail["updated_at"].get<qint64>());
}

TEST_F(TicketChatViewTest, AnUnlistedTicketShowsTheGenericTitleUntilItArrives) {
    // The ticket list is not refreshed here, so the page knows nothing but the id and has to fall
    // back to a general title and an empty state.
    const FakeJson detail = *serviceTicket(1005);
    stack.answerNext(FakeTicketDesk::kFetchPath, FakeAnswer::ok(detail), 600ms);
    openChat(QStringLiteral("1005"), false);
    EXPECT_EQ(chatPage->header()->titleText(), text("profile.tickets"));
    EXPECT_TRUE(chatPage->header()->statusText().isEmpty());
    ASSERT_TRUE(stack.waitFor([&] { return chatPage->isOpened(); }));
    EXPECT_EQ(chatPage->header()->titleText(), QString::fromStdString(fakeDemoTextIn(detail["subject"], FakeLanguage::enUS)));
}

TEST_F(TicketChatViewTest, TheStatusDecidesTheResolveActionAndTheBottomBar) {
    struct Case {
        const char* name;
        int status;
        FakeJson updatedAt;
        bool closed;
    };
    // Status 2 proves that the page tests for closed, not for "anything but open": that ticket
    // keeps its resolve button and its composer.
    const Case cases[] = {
        {"closed with an update time", 1, 1'700'000'000, true},
        {"closed without one", 1, nullptr, true},
        {"neither open nor closed", 2, 1'700'000'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerOpenTicketWith(c.status, 1, c.updatedAt);
        openChat(QStringLiteral("1023"));
        EXPECT_EQ(chatPage->resolveButton()->isHidden(), c.closed);
        EXPECT_EQ(chatPage->bottomBar()->isClosed(), c.closed);
        EXPECT_EQ(chatPage->closedBar()->isVisible(), c.closed);
        EXPECT_EQ(chatPage->composer()->isVisible(), !c.closed);
        if (c.closed) {
            EXPECT_EQ(chatPage->closedBar()->titleText(), text("tickets.closedBar.title"));
            // Without an update time the subtitle must be empty. Formatting the null would instead
            // put a dash into the sentence.
            const QString subtitle =
                c.updatedAt.is_null()
                    ? QString()
                    : appText(QStringLiteral("tickets.closedBar.subtitle"),
                              {{QStringLiteral("time"), formatDateTimeOrDash(c.updatedAt.get<qint64>())}});
            EXPECT_EQ(chatPage->closedBar()->subtitleText(), subtitle);
        } else {
            EXPECT_TRUE(chatPage->composer()->input()->editor()->isEnabled());
        }
        // The next case opens the same ticket again and needs a new page that loads the changed
        // state.
        closePage();
    }
}

TEST_F(TicketChatViewTest, TheComposerSendsTrimmedRepliesOfAtMost2000Characters) {
    struct Case {
        const char* name;
        QString typed;
        bool sent;
    };
    // The limit counts trimmed text: the first case types 2 + 2000 + 1 = 2003 characters and still
    // sends 2000. The second has nothing to trim and stays one over, and the third trims to
    // nothing.
    const Case cases[] = {
        {"2000 after trimming", QStringLiteral("  ") + QString(2000, u'a') + QStringLiteral("\n"), true},
        {"2001", QString(2001, u'b'), false},
        {"spaces only", QStringLiteral("   \n "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, so that a reply sent by an earlier one cannot leave the
        // composer waiting for staff.
        answerOpenTicketWith(0, 1);
        openChat(QStringLiteral("1023"));
        // The request counter runs on through all cases, so each compares with its own starting
        // value.
        const int replies = stack.requestsTo(FakeTicketDesk::kReplyPath);
        chatPage->composer()->input()->setText(c.typed);
        click(chatPage->composer()->sendButton());
        // For a refused text nothing is being sent and this returns at once; the settle after it
        // gives a wrongly sent request time to be counted.
        ASSERT_TRUE(stack.waitFor([&] { return !controller().sending(); }));
        settle(300ms);
        ASSERT_EQ(stack.requestsTo(FakeTicketDesk::kReplyPath), replies + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_EQ(stack.bodiesTo(FakeTicketDesk::kReplyPath).last()["message"], c.typed.trimmed().toStdString());
            EXPECT_TRUE(chatPage->composer()->input()->text().isEmpty());
        } else {
            EXPECT_EQ(chatPage->composer()->input()->text(), c.typed) << "the input keeps what was typed";
        }
        EXPECT_TRUE(stack.toasts.shown.isEmpty());
        closePage();
    }
}

TEST_F(TicketChatViewTest, TwoSendTapsSendOneReplyAndTheListEndsAtIt) {
    answerOpenTicketWith(0, 1);
    openChat(QStringLiteral("1023"));
    ASSERT_TRUE(atEnd()) << "the conversation opens at its end";
    // Leaves the end on purpose. Without this the later check would pass even if the reply did not
    // move the list.
    bar()->setValue(0);
    // Holds the answer back so that the further taps fall into the running send.
    stack.answerNext(FakeTicketDesk::kReplyPath, FakeAnswer::ok(true), 300ms);
    // The queued answer only says yes and stores nothing, so the test adds the message to the
    // service's ticket itself. The page can show it only by loading the conversation again, and
    // the reply status 0 set here is what then locks the composer.
    FakeJson* open = serviceTicket(FakeTicketDesk::kOpenTicketId);
    (*open)["message"].push_back(
        {{"id", 1}, {"ticket_id", 1023}, {"message", "My new reply"}, {"is_me", 1}, {"created_at", 1'800'000'000}});
    (*open)["reply_status"] = 0;
    chatPage->composer()->input()->setText(QStringLiteral("My new reply"));
    click(chatPage->composer()->sendButton());
    EXPECT_TRUE(controller().sending());
    EXPECT_TRUE(chatPage->composer()->sendButton()->isSending());
    EXPECT_FALSE(chatPage->composer()->sendButton()->isTapEnabled());
    click(chatPage->composer()->sendButton());
    // Calls the send directly, past the disabled button, so the guard against a second request
    // cannot rest on the button alone.
    stack.drive(chatPage->composer()->send());
    ASSERT_TRUE(stack.waitFor([&] { return !controller().sending(); }));
    settle(700ms);
    EXPECT_EQ(stack.requestsTo(FakeTicketDesk::kReplyPath), 1);
    EXPECT_TRUE(chatPage->composer()->input()->text().isEmpty());
    EXPECT_TRUE(atEnd()) << "after a reply the list ends at the new message";
    ASSERT_TRUE(lastBuiltRow());
    EXPECT_EQ(lastBuiltRow()->message().message, QStringLiteral("My new reply"));
    EXPECT_TRUE(chatPage->composer()->isWaiting()) << "the reply waits for staff";
    EXPECT_FALSE(chatPage->composer()->input()->editor()->isEnabled());
    EXPECT_FALSE(chatPage->composer()->sendButton()->isTapEnabled());
    EXPECT_FALSE(chatPage->composer()->waitingLine()->isHidden());
}

TEST_F(TicketChatViewTest, AFailingReplyKeepsTheTextAndFreesTheComposer) {
    answerOpenTicketWith(0, 1);
    openChat(QStringLiteral("1023"));
    stack.failNext(FakeTicketDesk::kReplyPath);
    chatPage->composer()->input()->setText(QStringLiteral("Are you there?"));
    click(chatPage->composer()->sendButton());
    // Waits for both the end of the send and the toast, so the checks do not depend on which comes
    // first.
    ASSERT_TRUE(stack.waitFor([&] { return !controller().sending() && !stack.toasts.shown.isEmpty(); }));
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: Desk is resting"});
    EXPECT_EQ(chatPage->composer()->input()->text(), QStringLiteral("Are you there?"));
    EXPECT_TRUE(chatPage->composer()->input()->editor()->isEnabled());
    EXPECT_TRUE(chatPage->composer()->sendButton()->isTapEnabled());
}

TEST_F(TicketChatViewTest, ACancelledCloseMakesNoRequestAndAFailingOneKeepsTheDialog) {
    openChat(QStringLiteral("1023"));
    click(chatPage->resolveButton());
    settle(400ms);
    ASSERT_TRUE(dialog());
    click(dialog()->cancelButton());
    settle(400ms);
    EXPECT_FALSE(dialog());
    // Counted after the dialog has gone, so a request started while it was closing would show up
    // too.
    EXPECT_EQ(stack.requestsTo(FakeTicketDesk::kClosePath), 0);

    settle(50ms);
    click(chatPage->resolveButton());
    settle(400ms);
    ASSERT_TRUE(dialog());
    // Fails one request only. The dialog that stays open can therefore be confirmed a second time
    // below, and that close succeeds.
    stack.failNext(FakeTicketDesk::kClosePath);
    click(dialog()->confirmButton());
    ASSERT_TRUE(stack.waitFor([&] { return !stack.toasts.shown.isEmpty(); }));
    settle(400ms);
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: Desk is resting"});
    ASSERT_TRUE(dialog()) << "the dialog stays open";
    EXPECT_FALSE(dialog()->isBusy());
    EXPECT_FALSE(chatPage->bottomBar()->isClosed());

    click(dialog()->confirmButton());
    ASSERT_TRUE(stack.waitFor([&] { return chatPage->bottomBar()->isClosed(); }));
    settle(400ms);
    EXPECT_FALSE(dialog());
    EXPECT_EQ(stack.bodiesTo(FakeTicketDesk::kClosePath).last(), (FakeJson{{"id", 1023}}));
    EXPECT_TRUE(chatPage->resolveButton()->isHidden());
    EXPECT_TRUE(chatPage->closedBar()->isVisible());
    // This was the account's only open ticket, so a refreshed list has none left.
    EXPECT_FALSE(tickets().firstOpenTicket()) << "the list was refreshed";
}

TEST_F(TicketChatViewTest, ALongConversationOpensAtItsLastMessageWithAFewRowsBuilt) {
    openChat(QString::number(FakeTicketDesk::kLongTicketId));
    ASSERT_EQ(controller().messages().size(), FakeTicketDesk::kLongConversation);
    EXPECT_TRUE(atEnd());
    ASSERT_TRUE(lastBuiltRow());
    // Compares the whole message with the controller's last one, since the last built row alone
    // would not prove that the end is in view.
    EXPECT_EQ(lastBuiltRow()->message(), controller().messages().last());
    EXPECT_LT(chatPage->messageList()->builtRows().size(), 40) << "only the rows in view exist";
}

TEST_F(TicketChatViewTest, AReloadOfTheSameConversationKeepsItsRowsAndStillEndsAtTheLast) {
    openChat(QString::number(FakeTicketDesk::kLongTicketId));
    // Guarded pointers turn null when a row is destroyed. Plain pointers could not tell a kept row
    // from one that was deleted and built anew.
    QList<QPointer<TicketMessageRow>> before;
    for (TicketMessageRow* row : chatPage->messageList()->builtRows()) before.append(row);
    ASSERT_FALSE(before.isEmpty());
    // The load flag goes on and off around the fetch: neither that nor the
    // unchanged messages measure the conversation again.
    stack.drive(controller().refresh());
    settle(400ms);
    for (const QPointer<TicketMessageRow>& row : std::as_const(before))
        EXPECT_TRUE(row) << "the rows in view were kept";
    // Together with the surviving pointers, the equal count shows that no rows were added or
    // dropped by the reload.
    EXPECT_EQ(chatPage->messageList()->builtRows().size(), before.size());
    EXPECT_TRUE(atEnd());
}

TEST_F(TicketChatViewTest, BubblesSitOnTheirAuthorsSideWithinTheirWidths) {
    openChat(QString::number(FakeTicketDesk::kLongTicketId));
    const QList<TicketMessageRow*> rows = chatPage->messageList()->builtRows();
    ASSERT_FALSE(rows.isEmpty());
    const qreal widest = TicketMessageRow::maxBubbleWidth(window->width());
    EXPECT_EQ(widest, 560) << "768 × 0.78 is more than 560";
    // The width is 0.78 of the view, held between 220 and 560: 200 gives 156 and is raised to 220,
    // while 600 gives 468 and is used as it is.
    EXPECT_EQ(TicketMessageRow::maxBubbleWidth(200), 220);
    EXPECT_NEAR(TicketMessageRow::maxBubbleWidth(600), 468, 0.01);
    for (TicketMessageRow* row : rows) {
        // The rectangle is in the row's own coordinates, so the user's bubbles end at the row's
        // width and staff bubbles begin at 0. Half a pixel is allowed for rounding.
        const QRectF bubble = row->bubbleRect();
        EXPECT_LE(bubble.width(), widest + 0.5);
        if (row->message().isMe)
            EXPECT_NEAR(bubble.right(), row->width(), 0.5);
        else
            EXPECT_NEAR(bubble.left(), 0, 0.5);
    }
}

TEST_F(TicketChatViewTest, ABubblesTextCanBeSelectedAndCopied) {
    openChat(QString::number(FakeTicketDesk::kLongTicketId));
    TicketMessageRow* row = lastBuiltRow();
    ASSERT_TRUE(row);
    const QRectF bubble = row->bubbleRect();
    // Starts just inside the padding, on the first line of text, and ends close to the bottom
    // right corner, behind the last character, so the drag covers the full message.
    const QPointF start = bubble.topLeft() + QPointF(TicketMessageRow::kPaddingX, TicketMessageRow::kPaddingY + 4);
    drag(row, start, bubble.bottomRight() - QPointF(2, 2));
    EXPECT_EQ(row->selectedText(), row->message().message) << "a drag over the whole bubble selects its text";
    row->setFocus();
    pressKey(row, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), row->message().message);
}

// The whole text has to be a number: "12x" gives 0, not 12. Zero stands for no ticket, so a bad
// link never opens some other conversation.
TEST(TicketRouteParameterTest, AMissingOrUnreadableIdIsTicketZero) {
    EXPECT_EQ(ticketIdOfRouteParameter(QVariant()), 0);
    EXPECT_EQ(ticketIdOfRouteParameter(QStringLiteral("abc")), 0);
    EXPECT_EQ(ticketIdOfRouteParameter(QStringLiteral("12x")), 0);
    EXPECT_EQ(ticketIdOfRouteParameter(QStringLiteral("1023")), 1023);
}

}  // namespace
