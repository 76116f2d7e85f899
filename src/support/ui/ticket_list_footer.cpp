/*
 * Supplies the ticket list's three translation keys to LoadMoreFooter, which does the rest, and
 * sets the object name.
 */
#include "support/ui/ticket_list_footer.h"

TicketListFooter::TicketListFooter(QWidget* parent)
    : LoadMoreFooter(Keys{QStringLiteral("tickets.loadingMore"), QStringLiteral("tickets.loadMore"),
                          QStringLiteral("tickets.noMore")},
                     parent) {
    setObjectName(QStringLiteral("TicketListFooter"));
}

#include "moc_ticket_list_footer.cpp"
