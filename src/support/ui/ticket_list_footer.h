#pragma once

#include "shop/ui/load_more_footer.h"

// The ticket list's last entry: "tickets.loadingMore" with a spinner (its
// text pulsing as the reply badge's icon does) while a page loads, else
// "tickets.loadMore" while more exist, else "tickets.noMore"; changes
// cross-fade over 260 ms.
class TicketListFooter : public LoadMoreFooter {
    Q_OBJECT

public:
    explicit TicketListFooter(QWidget* parent = nullptr);
};
