#pragma once

#include "support/ticket.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

class TicketApi;

// A ticket's messages and the ticket itself as the detail answer gives them.
struct TicketConversation {
    QList<TicketMessage> messages;
    // None when the detail was empty or could not be read as a ticket.
    std::optional<Ticket> ticket;
};

// The ticket records from TicketApi's answers; the other requests pass
// their results and failures on.
class TicketRepository {
public:
    explicit TicketRepository(TicketApi& api);

    // The tickets of "data" when it is a list; "total" truncated when it is
    // a number, else the number of items. An element that is no object
    // fails (WireTypeError).
    QCoro::Task<TicketPage> fetchPage(int page);
    // The detail's messages ("message" when it is a list, in order; an
    // element that is no object fails the call) and the detail as a ticket.
    QCoro::Task<TicketConversation> fetchConversation(qint64 id);
    QCoro::Task<bool> create(int level, QString message, QString subject);
    QCoro::Task<bool> reply(qint64 id, QString message);
    QCoro::Task<bool> close(qint64 id);

private:
    TicketApi& m_api;
};
