/*
 * Turns the answers of TicketApi into ticket records. The page and conversation calls read the
 * JSON after the wait, while create, reply and close hand back the bool as it is. No record is
 * kept here, so each fetch asks the API again.
 */
#include "support/ticket_repository.h"

#include "shop/shop_json.h"
#include "support/ticket_api.h"

TicketRepository::TicketRepository(TicketApi& api) : m_api(api) {}

QCoro::Task<TicketPage> TicketRepository::fetchPage(int page) {
    QCoro::Task<WireJson> fetching = m_api.fetchPage(page);
    const WireJson body = co_await fetching;
    TicketPage result;
    result.items = readObjectList<Ticket>(jsonMember(body, "data"), "ticket", &Ticket::fromJson);
    result.total = readPageTotal(body, result.items.size());
    co_return result;
}

QCoro::Task<TicketConversation> TicketRepository::fetchConversation(qint64 id) {
    QCoro::Task<WireJson> fetching = m_api.fetchDetail(id);
    const WireJson detail = co_await fetching;
    TicketConversation conversation;
    if (!detail.empty()) {
        // A detail that is no readable ticket costs only the ticket: its messages are still read
        // below.
        try {
            conversation.ticket = Ticket::fromJson(detail);
        } catch (const std::exception&) {
            conversation.ticket.reset();
        }
    }
    // This stands outside the try block, so a failure here reaches the caller instead of giving a
    // conversation with messages missing.
    conversation.messages =
        readObjectList<TicketMessage>(jsonMember(detail, "message"), "ticket message", &TicketMessage::fromJson);
    co_return conversation;
}

QCoro::Task<bool> TicketRepository::create(int level, QString message, QString subject) {
    QCoro::Task<bool> creating = m_api.create(level, std::move(message), std::move(subject));
    co_return co_await creating;
}

QCoro::Task<bool> TicketRepository::reply(qint64 id, QString message) {
    QCoro::Task<bool> replying = m_api.reply(id, std::move(message));
    co_return co_await replying;
}

QCoro::Task<bool> TicketRepository::close(qint64 id) {
    QCoro::Task<bool> closing = m_api.close(id);
    co_return co_await closing;
}
