/*
 * Reads tickets and their messages from JSON and maps a ticket's two state numbers to a label key
 * and a tone.
 */
#include "support/ticket.h"

#include "account/account_json.h"

Ticket Ticket::fromJson(const WireJson& object) {
    Ticket ticket;
    ticket.id = jsonInt(object, "id");
    ticket.subject = textOrEmpty(object, "subject");
    ticket.status = jsonInt(object, "status");
    ticket.replyStatus = jsonInt(object, "reply_status");
    ticket.updatedAt = jsonIntOrNull(object, "updated_at");
    return ticket;
}

TicketMessage TicketMessage::fromJson(const WireJson& object) {
    TicketMessage message;
    message.message = textOrEmpty(object, "message");
    message.isMe = isTrueOrOne(jsonMember(object, "is_me"));
    message.createdAt = jsonIntOrNull(object, "created_at");
    return message;
}

TicketStatusLabel ticketStatusLabel(const Ticket& ticket) {
    // Tested first, so a closed ticket with replyStatus 1 still reads as closed. Status 2 with
    // replyStatus 0 falls through to awaitingStaff.
    if (ticket.status == 1) return {QStringLiteral("tickets.status.closed"), TicketStatusTone::secondary};
    if (ticket.replyStatus == 1) return {QStringLiteral("tickets.status.awaitingYou"), TicketStatusTone::brand};
    return {QStringLiteral("tickets.status.awaitingStaff"), TicketStatusTone::accent};
}

bool ticketIsClosed(const std::optional<Ticket>& ticket) {
    // No ticket counts as not closed.
    return ticket && ticket->status == 1;
}
