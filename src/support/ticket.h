#pragma once

#include "core/wire_json.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One support ticket as the service lists it. "level" and "created_at" are
// not kept.
struct Ticket {
    qint64 id = 0;
    QString subject;
    // 0 open, 1 closed; any other value is neither.
    qint64 status = 0;
    // 1: staff has answered and the ticket waits for the user; anything
    // else: it waits for staff.
    qint64 replyStatus = 0;
    std::optional<qint64> updatedAt;

    // Numbers are read leniently (0 when unreadable); a "subject" that is
    // neither text nor null fails with WireTypeError.
    static Ticket fromJson(const WireJson& object);

    bool operator==(const Ticket&) const = default;
};

// One message of a conversation. "id" and "ticket_id" are not kept.
struct TicketMessage {
    QString message;
    // Only the JSON true or the number 1 mean the user wrote it; anything
    // else (the text "1" too) is staff.
    bool isMe = false;
    std::optional<qint64> createdAt;

    static TicketMessage fromJson(const WireJson& object);

    bool operator==(const TicketMessage&) const = default;
};

// One page of the ticket list and the service's count of all tickets.
struct TicketPage {
    QList<Ticket> items;
    qint64 total = 0;
};

// The colour role a ticket's state is drawn in.
enum class TicketStatusTone { secondary, brand, accent };

struct TicketStatusLabel {
    QString key;
    TicketStatusTone tone = TicketStatusTone::secondary;
};

// Closed first, then waiting for the user, else waiting for staff.
TicketStatusLabel ticketStatusLabel(const Ticket& ticket);
bool ticketIsClosed(const std::optional<Ticket>& ticket);

// The urgency levels of a new ticket.
inline constexpr int kTicketLevelLow = 0;
inline constexpr int kTicketLevelMid = 1;
inline constexpr int kTicketLevelHigh = 2;

Q_DECLARE_METATYPE(Ticket)
Q_DECLARE_METATYPE(TicketMessage)
