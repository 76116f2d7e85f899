// Pictures of the ticket list, the new-ticket sheet and the conversation in
// both themes and two locales, written to the build's screenshot directory.
#include "tickets_ui_fixture.h"

#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/primary_button.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/ui/new_ticket_view.h"
#include "support/ui/ticket_composer.h"
#include "support/ui/ticket_message_list.h"
#include "support/ui/ticket_send_button.h"
#include "support/widget_events.h"

#include <QScrollBar>

using namespace std::chrono_literals;

namespace {

// The ticket fixture crossed with the screen variants: the test body runs once per variant, and
// the prefix keeps the pictures of one variant apart from those of another.
class TicketsScreenshotTest : public TicketsUiTest, public ScreenVariantTest {
protected:
    void SetUp() override {
        // The base makes the window and picks en_US, so the variant's look and size can only be
        // applied after it.
        TicketsUiTest::SetUp();
        applyScreenLook(window.get(), variant());
        resize(variant().size.width(), variant().size.height());
        prefix = QStringLiteral("tickets-") + variant().tag() + u'-';
    }
    // The base SetUp() asks this while it runs; with false it leaves the overlay finder alone, so
    // toasts are drawn in the window and get into the pictures.
    bool recordsToasts() const override { return false; }
    void save(const char* name) { saveScreenshot(window.get(), prefix + QString::fromLatin1(name)); }

    QString prefix;
};

TEST_P(TicketsScreenshotTest, TheListTheFormAndTheConversation) {
    // The answer is held back for 1500 ms of fake time and only 300 ms pass before the picture, so
    // the list is still loading in it.
    stack.answerNext(FakeTicketDesk::kFetchPath, FakeTicketDesk::pageAnswer(FakeJson::array(), FakeJson(0)), 1500ms);
    openList(false);
    settle(300ms);
    save("list-loading");
    idle();
    closePage();

    // The first page, the open ticket's unread answer badged.
    tickets().reset();
    openList();
    save("list");
    closePage();

    openChat(QString::number(FakeTicketDesk::kOpenTicketId));
    save("chat-answered");
    chatPage->composer()->input()->setText(QStringLiteral("Thanks! It works again on Tokyo 05."));
    click(chatPage->composer()->sendButton());
    ASSERT_TRUE(stack.waitFor([&] { return !chatPage->controller().sending(); }));
    settle(600ms);
    save("chat-waiting");
    closePage();

    openChat(QStringLiteral("1005"));
    save("chat-closed");
    closePage();

    openChat(QString::number(FakeTicketDesk::kLongTicketId));
    save("chat-long");
    closePage();

    openList();
    QScrollBar* bar = listPage->list()->verticalScrollBar();
    // Each jump to the bottom lets the list ask for its next page; the cap of five rounds ends the
    // loop even if hasMore() stays true.
    for (int round = 0; round < 5 && tickets().hasMore(); ++round) {
        bar->setValue(bar->maximum());
        idle();
    }
    // The last page may have lengthened the list, so the old maximum need not be the end any more.
    bar->setValue(bar->maximum());
    settle(400ms);
    save("list-end");

    stack.drive(stack.repository.close(FakeTicketDesk::kOpenTicketId));
    stack.drive(tickets().refresh());
    settle(100ms);
    // Started without waiting for its result, because the form has to be filled in and submitted
    // while it is open.
    fireAndForget(listPage->startNewTicket());
    settle(400ms);
    auto* form = window->findChild<NewTicketView*>();
    ASSERT_TRUE(form);
    form->messageField()->setText(QStringLiteral("The app asks for my password every time it starts."));
    click(form->submitButton());
    settle(400ms);
    save("new-ticket-warning");
    if (ModalLayer* top = overlay()->topModal()) top->close();
    // Until the warning has gone.
    settle(5s);
    closePage();

    stack.desk().setTickets(stack.currentEmail, FakeJson::array());
    tickets().reset();
    openList();
    save("list-empty");
}

INSTANTIATE_SCREEN_VARIANTS(TicketsScreenshotTest);

}  // namespace
