#pragma once

#include "core/service_registry.h"
#include "support/ticket.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class RouteScope;
class TicketRepository;
class TicketsService;

// One conversation screen's controller: the ticket as last known, its
// messages and the load and send flags. Every load that yields a ticket
// moves its seen mark and refreshes the ticket list.
class TicketChatController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)

public:
    // The longest reply the composer sends (UTF-16 code units, trimmed).
    static constexpr int kMaxReplyLength = 2000;

    TicketChatController(TicketRepository& repository, TicketsService& tickets, QObject* parent = nullptr);

    qint64 ticketId() const { return m_ticketId; }
    const std::optional<Ticket>& ticket() const { return m_ticket; }
    const QList<TicketMessage>& messages() const { return m_messages; }
    bool busy() const { return m_busy; }
    bool sending() const { return m_sending; }
    // runWhileBusy's hook.
    void setBusy(bool busy);

    // Shows the listed ticket at once (title and state before the load),
    // then waits for refresh.
    QCoro::Task<> open(qint64 id);
    // Loads the conversation, marks the ticket seen and refreshes the list;
    // a failing step shows its error toast and skips the rest. Never fails.
    QCoro::Task<> refresh();
    // Sends the trimmed text and reloads; false for an empty text, while a
    // reply is being sent, or when sending fails (its error toast shown).
    QCoro::Task<bool> reply(QString text);
    // The close request (the confirmation dialog runs it); fails as the
    // request does.
    QCoro::Task<> close();

signals:
    void ticketChanged();
    void messagesChanged();
    void busyChanged(bool busy);
    void sendingChanged(bool sending);

private:
    static QCoro::Task<> runRefresh(QPointer<TicketChatController> self);
    static QCoro::Task<> load(QPointer<TicketChatController> self);
    static QCoro::Task<bool> runReply(QPointer<TicketChatController> self, QString text);
    void setTicket(std::optional<Ticket> ticket);
    void setMessages(QList<TicketMessage> messages);
    void setSending(bool sending);

    TicketRepository& m_repository;
    TicketsService& m_tickets;
    qint64 m_ticketId = 0;
    std::optional<Ticket> m_ticket;
    QList<TicketMessage> m_messages;
    bool m_busy = false;
    bool m_sending = false;
};

// The route parameter "id" as a ticket id: 0 when missing or no whole number.
qint64 ticketIdOfRouteParameter(const QVariant& value);

// The "/tickets/chat/:id" route's controller, tagged with the path's "id"
// (untagged without one), made when its page first looks it up.
void addTicketChatRouteDependencies(RouteScope& scope);
