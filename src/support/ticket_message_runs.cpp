/*
 * Works out how one message of a ticket stands among its neighbours: whether a date line comes
 * first, whether it continues a run, and which label, time and corners follow. ticketMessageItem
 * compares it with the messages directly before and after it, so neighbours in the list must be
 * neighbours on screen. Its flags are what ticketBubbleRadius takes; nothing is kept between
 * calls.
 */
#include "support/ticket_message_runs.h"

#include "core/saturating_math.h"

#include <QDateTime>

namespace {
QDate localDay(qint64 time) {
    return QDateTime::fromSecsSinceEpoch(time).date();
}
}  // namespace

// Two messages without a time share a day, so no date line parts them, yet ticketsCloseInTime
// keeps them in separate runs.
bool ticketsSameDay(std::optional<qint64> a, std::optional<qint64> b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    return localDay(*a) == localDay(*b);
}

bool ticketsCloseInTime(std::optional<qint64> a, std::optional<qint64> b) {
    if (!a || !b) return false;
    // Times from the two ends of the range are further apart than a qint64
    // holds: their gap stops at a bound, far outside the run's.
    const qint64 gap = saturatingSub(*a, *b);
    return gap >= -kTicketRunGapSeconds && gap <= kTicketRunGapSeconds;
}

QString formatTicketTime(std::optional<qint64> time) {
    if (!time || *time <= 0) return {};
    return QDateTime::fromSecsSinceEpoch(*time).toString(QStringLiteral("HH:mm"));
}

TicketBubbleCorners ticketBubbleRadius(const TicketMessage& message, const TicketBubbleGroupFlags& flags) {
    const qreal top = flags.startsRun ? 16 : 6;
    const qreal bottom = flags.endsRun && !flags.startsRun ? 16 : 6;
    TicketBubbleCorners corners;
    if (message.isMe) {
        corners.topRight = top;
        corners.bottomRight = bottom;
    } else {
        corners.topLeft = top;
        corners.bottomLeft = bottom;
    }
    return corners;
}

TicketMessageItem ticketMessageItem(const QList<TicketMessage>& messages, int index) {
    const TicketMessage& message = messages.at(index);
    const TicketMessage* previous = index > 0 ? &messages.at(index - 1) : nullptr;
    const TicketMessage* next = index + 1 < messages.size() ? &messages.at(index + 1) : nullptr;
    TicketMessageItem item;
    item.separator = !previous || !ticketsSameDay(previous->createdAt, message.createdAt);
    const bool joinsPrevious = previous && !item.separator && previous->isMe == message.isMe &&
                               ticketsCloseInTime(previous->createdAt, message.createdAt);
    // The same tests as for the previous pair, seen from the other side, so one item ends its run
    // exactly when the next starts one. With one author, one day and times 1000, 1300 and 1601,
    // the first two join and the third stands alone.
    const bool joinsNext = next && next->isMe == message.isMe && ticketsSameDay(next->createdAt, message.createdAt) &&
                           ticketsCloseInTime(message.createdAt, next->createdAt);
    item.flags = {!joinsPrevious, !joinsNext};
    item.authorLabel = item.flags.startsRun;
    item.timeAbove = item.flags.startsRun && item.flags.endsRun;
    item.timeBelow = item.flags.endsRun && !item.flags.startsRun;
    return item;
}
