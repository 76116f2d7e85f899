// The support tickets' readers: a page of "/api/v1/app/ticket/fetch" and the
// conversation of a ticket's detail read by the real
// TicketApi and TicketRepository, and the conversation laid out in runs as
// the chat shows it. Invariants: a page or a conversation fails exactly for
// a list element that is no object or a text member of another type; one
// ticket or message per element, in order; a page's total follows the
// answer; in the runs a message starts one exactly when the one before
// ends one, a date line only where the day changes, and the bubble corners
// and time labels follow the run.

#include "fuzz_app.h"
#include "support/ticket.h"
#include "support/ticket_api.h"
#include "support/ticket_message_runs.h"
#include "support/ticket_repository.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>

namespace {

struct Stack {
    std::shared_ptr<FuzzAnswer> answer = std::make_shared<FuzzAnswer>();
    std::unique_ptr<ApiClient> client = fuzzApiClient(answer);
    TicketApi api{*client};
    TicketRepository repository{api};
};

Stack* g_stack = nullptr;

QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

bool textOrNull(const WireJson& object, const char* member) {
    const WireJson& value = jsonMember(object, member);
    return value.is_null() || value.is_string();
}

// Every element an object whose `member` is a text or null.
bool objectsWithText(const WireJson& list, const char* member) {
    if (!list.is_array()) return true;
    return std::all_of(list.begin(), list.end(),
                       [&](const WireJson& element) { return element.is_object() && textOrNull(element, member); });
}

qsizetype elementsOf(const WireJson& list) {
    return list.is_array() ? qsizetype(list.size()) : 0;
}

void checkPage(const WireJson& body) {
    TicketPage page;
    const bool read = readsOrFailsCleanly("TicketRepository::fetchPage", [&] {
        page = finishTask(g_stack->repository.fetchPage(1), "a ticket page");
    });
    const WireJson& data = jsonMember(body, "data");
    FUZZ_CHECK(read == objectsWithText(data, "subject"), "a ticket page read or failed against its answer");
    if (!read) return;
    FUZZ_CHECK(page.items.size() == elementsOf(data), "one ticket per element");
    const WireJson& total = jsonMember(body, "total");
    if (!total.is_number()) FUZZ_CHECK(page.total == page.items.size(), "a total that is no number");
    for (qsizetype i = 0; i < page.items.size(); ++i) {
        const Ticket& ticket = page.items.at(i);
        FUZZ_CHECK(ticket.subject == jsonString(data.at(size_t(i)), "subject"), "a subject that is not the element's");
        const TicketStatusLabel label = ticketStatusLabel(ticket);
        FUZZ_CHECK((label.key == u"tickets.status.closed") == (ticket.status == 1), "the closed label");
        FUZZ_CHECK(ticketIsClosed(ticket) == (ticket.status == 1), "the closed state");
    }
}

void checkRuns(const QList<TicketMessage>& messages) {
    std::optional<TicketMessageItem> previous;
    for (int i = 0; i < int(messages.size()); ++i) {
        const TicketMessage& message = messages.at(i);
        const TicketMessageItem item = ticketMessageItem(messages, i);
        if (i == 0) FUZZ_CHECK(item.separator && item.flags.startsRun, "the first message opens the list");
        if (previous) {
            FUZZ_CHECK(item.flags.startsRun == previous->flags.endsRun, "a run that ends where the next does not start");
            FUZZ_CHECK(item.separator == !ticketsSameDay(messages.at(i - 1).createdAt, message.createdAt),
                       "a date line where the day does not change");
            if (item.separator) FUZZ_CHECK(item.flags.startsRun, "a run across a date line");
            if (messages.at(i - 1).isMe != message.isMe) FUZZ_CHECK(item.flags.startsRun, "a run of two authors");
        }
        FUZZ_CHECK(item.authorLabel == item.flags.startsRun, "the author label");
        FUZZ_CHECK(!(item.timeAbove && item.timeBelow), "a time above and below");
        const TicketBubbleCorners corners = ticketBubbleRadius(message, item.flags);
        const qreal authorTop = message.isMe ? corners.topRight : corners.topLeft;
        const qreal awayTop = message.isMe ? corners.topLeft : corners.topRight;
        FUZZ_CHECK(awayTop == 16 && authorTop == (item.flags.startsRun ? 16 : 6), "the bubble's corners");
        formatTicketTime(message.createdAt);
        previous = item;
    }
}

void checkConversation(const WireJson& answer) {
    TicketConversation conversation;
    const bool read = readsOrFailsCleanly("TicketRepository::fetchConversation", [&] {
        conversation = finishTask(g_stack->repository.fetchConversation(7), "a conversation");
    });
    const WireJson& detail = jsonMember(answer, "data");
    const WireJson& list = jsonMember(detail, "message");
    FUZZ_CHECK(read == objectsWithText(list, "message"), "a conversation read or failed against its answer");
    if (!read) return;
    const bool ticket = detail.is_object() && !detail.empty() && textOrNull(detail, "subject");
    FUZZ_CHECK(conversation.ticket.has_value() == ticket, "the conversation's ticket against its detail");
    FUZZ_CHECK(conversation.messages.size() == elementsOf(list), "one message per element");
    for (qsizetype i = 0; i < conversation.messages.size(); ++i) {
        const WireJson& element = list.at(size_t(i));
        const WireJson& isMe = jsonMember(element, "is_me");
        const bool mine = isMe == WireJson(true) || (isMe.is_number() && isMe.get<double>() == 1);
        FUZZ_CHECK(conversation.messages.at(i).isMe == mine, "a message's author");
        FUZZ_CHECK(conversation.messages.at(i).message == jsonString(element, "message"), "a message's text");
    }
    checkRuns(conversation.messages);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    g_stack = new Stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QByteArray page = bytesOf(input.ConsumeRandomLengthString(4096));
    const QByteArray detail = bytesOf(input.ConsumeRemainingBytesAsString());
    g_stack->answer->setBytes(page);
    checkPage(decodeLikeTheTransport(page));
    g_stack->answer->setBytes(detail);
    checkConversation(decodeLikeTheTransport(detail));
    return 0;
}
