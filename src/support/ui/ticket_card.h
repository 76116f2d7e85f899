#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "support/ticket.h"

#include <functional>

class TicketReplyBadge;
class TicketStatusChip;

// One ticket of the list, a card (radius 16, surface colour): the subject
// (17 pt semibold, two lines at most, "—" when empty) with the state chip
// after it; the new-reply badge while the ticket has an unread reply; the
// update time ("yyyy-MM-dd HH:mm") after a clock icon, and a forward arrow.
// A ticket that waits for the user is outlined in the brand colour at 22 %,
// the others in the brand tint. A tap runs `onTap`.
class TicketCard : public TappableWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 16;
    static constexpr qreal kPadding = 16;
    static constexpr qreal kRowGap = 10;
    static constexpr qreal kChipGap = 10;
    static constexpr qreal kIcon = 15;

    TicketCard(Ticket ticket, bool unread, std::function<void()> onTap, QWidget* parent = nullptr);

    const Ticket& ticket() const { return m_ticket; }
    QString subjectText() const;
    QString timeText() const;
    TicketStatusChip* statusChip() const { return m_chip; }
    // Null while the ticket has no unread reply.
    TicketReplyBadge* replyBadge() const { return m_badge; }
    QColor outlineColor() const;
    bool emphasised() const { return m_ticket.status == 0 && m_ticket.replyStatus == 1; }

    static int heightFor(const Ticket& ticket, bool unread, int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(m_ticket, m_badge != nullptr, width); }
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeChildren();

    Ticket m_ticket;
    TicketStatusChip* m_chip;
    TicketReplyBadge* m_badge = nullptr;
};
