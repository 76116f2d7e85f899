#pragma once

#include "support/ticket.h"

#include <QList>
#include <QString>

#include <optional>

// Where a message stands in its run: consecutive messages of one author on
// one local day, each at most 300 s after the one before it.
struct TicketBubbleGroupFlags {
    bool startsRun = true;
    bool endsRun = true;

    bool operator==(const TicketBubbleGroupFlags&) const = default;
};

// The corner radii of a bubble, in pixels.
struct TicketBubbleCorners {
    qreal topLeft = 16;
    qreal topRight = 16;
    qreal bottomLeft = 16;
    qreal bottomRight = 16;

    bool operator==(const TicketBubbleCorners&) const = default;
};

// How one item of the message list is laid out, top to bottom.
struct TicketMessageItem {
    // A date line for the message's day comes first.
    bool separator = false;
    TicketBubbleGroupFlags flags;
    // The author label stands above the bubble (the run starts here).
    bool authorLabel = false;
    // The time follows the author label (a run of one message).
    bool timeAbove = false;
    // The time stands under the bubble (the last of a longer run).
    bool timeBelow = false;
};

inline constexpr qint64 kTicketRunGapSeconds = 300;

// Both present and on the same local calendar day, or both none.
bool ticketsSameDay(std::optional<qint64> a, std::optional<qint64> b);
// Both present and at most 300 s apart.
bool ticketsCloseInTime(std::optional<qint64> a, std::optional<qint64> b);
// Local "HH:mm"; empty for none or a time of 0 or less.
QString formatTicketTime(std::optional<qint64> time);
// Away from the author 16; on the author's side the top corner is 16 when
// the run starts here, else 6, and the bottom corner 16 only for the last
// of a longer run, else 6.
TicketBubbleCorners ticketBubbleRadius(const TicketMessage& message, const TicketBubbleGroupFlags& flags);
// The layout of item `index` of `messages`.
TicketMessageItem ticketMessageItem(const QList<TicketMessage>& messages, int index);
