#pragma once

#include "support/ticket.h"

#include <QWidget>

#include <optional>

// The conversation's title: the ticket's subject (17 pt semibold, one line
// with an ellipsis; "profile.tickets" without a ticket or subject) and,
// with a ticket, a 6 × 6 dot and its state's label in the state's colour
// (12 pt semibold) under it.
class TicketChatHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kDot = 6;
    static constexpr qreal kLineGap = 2;

    explicit TicketChatHeader(QWidget* parent = nullptr);

    void setTicket(const std::optional<Ticket>& ticket);
    QString titleText() const;
    // Empty without a ticket.
    QString statusText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<Ticket> m_ticket;
};
