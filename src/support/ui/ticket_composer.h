#pragma once

#include "support/ticket.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppTextField;
class PlainTextView;
class TicketSendButton;

// The reply composer: a multi-line input (one line growing to four) and
// the send button beside it. While the user's last message waits for
// staff (a ticket with reply status 0 and at least one message) a line
// above says so, the input shows the waiting hint and both are disabled:
// two replies in a row cannot be sent. Only the button sends.
class TicketComposer : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 12;
    static constexpr int kMaxLength = 2000;

    // `reply` sends a trimmed text and answers whether it went; `onSent`
    // runs after a successful reply, once the input is empty.
    TicketComposer(std::function<QCoro::Task<bool>(QString)> reply, std::function<void()> onSent,
                   QWidget* parent = nullptr);

    void setState(const std::optional<Ticket>& ticket, const QList<TicketMessage>& messages, bool sending);
    bool isWaiting() const { return m_waiting; }
    AppTextField* input() const { return m_input; }
    TicketSendButton* sendButton() const { return m_send; }
    // The waiting line; hidden unless waiting.
    QWidget* waitingLine() const { return m_waitingLine; }

    // Sends the input's trimmed text when it is not empty and at most 2000
    // UTF-16 code units; on success clears the input and runs `onSent`,
    // otherwise the input keeps the text.
    QCoro::Task<> send();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<> runSend(QPointer<TicketComposer> self);
    void place();
    void applyHint();
    void followLines();

    std::function<QCoro::Task<bool>(QString)> m_reply;
    std::function<void()> m_onSent;
    QWidget* m_waitingLine;
    AppTextField* m_input;
    TicketSendButton* m_send;
    bool m_waiting = false;
    bool m_sending = false;
};
