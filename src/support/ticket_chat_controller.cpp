/*
 * Runs one ticket conversation: it loads, answers and closes the ticket whose id open has stored.
 * refresh runs load under the busy flag, then marks the ticket seen and refreshes the ticket list;
 * a sent reply ends in the same refresh. The longer coroutines are static and hold a QPointer,
 * which they check after a wait before using the controller again.
 */
#include "support/ticket_chat_controller.h"

#include "account/run_while_busy.h"
#include "core/app_toast.h"
#include "core/route_scope.h"
#include "support/ticket_repository.h"
#include "support/tickets_service.h"

#include <QVariant>

TicketChatController::TicketChatController(TicketRepository& repository, TicketsService& tickets, QObject* parent)
    : QObject(parent), m_repository(repository), m_tickets(tickets) {}

QCoro::Task<> TicketChatController::open(qint64 id) {
    // Stored first, because load, reply and close all take the id from this member.
    m_ticketId = id;
    if (std::optional<Ticket> listed = m_tickets.ticketById(id)) setTicket(std::move(listed));
    QCoro::Task<> refreshing = refresh();
    co_await refreshing;
}

QCoro::Task<> TicketChatController::refresh() {
    return runRefresh(QPointer<TicketChatController>(this));
}

QCoro::Task<> TicketChatController::runRefresh(QPointer<TicketChatController> self) {
    // Taken while the controller is known to exist, so the list refresh after markSeen does not go
    // through `self`.
    TicketsService* tickets = &self->m_tickets;
    try {
        QCoro::Task<> loading =
            runWhileBusy<void, TicketChatController>(self, [self]() -> QCoro::Task<> { return load(self); });
        co_await loading;
        if (!self) co_return;
        if (self->m_ticket) {
            QCoro::Task<> marking = tickets->markSeen(*self->m_ticket);
            co_await marking;
        }
        QCoro::Task<> listing = tickets->refresh();
        co_await listing;
    } catch (...) {
        // Errors of all three steps end here and are not passed on, so runReply continues after a
        // failed reload and still reports its reply as sent.
        showErrorToast(std::current_exception());
    }
}

QCoro::Task<> TicketChatController::load(QPointer<TicketChatController> self) {
    QCoro::Task<TicketConversation> fetching = self->m_repository.fetchConversation(self->m_ticketId);
    TicketConversation conversation = co_await fetching;
    if (!self) co_return;
    self->setTicket(std::move(conversation.ticket));
    self->setMessages(std::move(conversation.messages));
}

QCoro::Task<bool> TicketChatController::reply(QString text) {
    const QString trimmed = text.trimmed();
    // This function is no coroutine itself, so a refused call needs a small one that yields false
    // at once.
    if (trimmed.isEmpty() || m_sending) return []() -> QCoro::Task<bool> { co_return false; }();
    return runReply(QPointer<TicketChatController>(this), trimmed);
}

QCoro::Task<bool> TicketChatController::runReply(QPointer<TicketChatController> self, QString text) {
    self->setSending(true);
    try {
        QCoro::Task<bool> sending = self->m_repository.reply(self->m_ticketId, std::move(text));
        // Only an exception counts as failure; the boolean answer is not looked at.
        co_await sending;
    } catch (...) {
        showErrorToast(std::current_exception());
        if (self) self->setSending(false);
        co_return false;
    }
    if (!self) co_return false;
    // The sending flag stays set during the reload, so a further reply is refused until the reload
    // has ended.
    QCoro::Task<> refreshing = self->refresh();
    co_await refreshing;
    if (!self) co_return false;
    self->setSending(false);
    co_return true;
}

QCoro::Task<> TicketChatController::close() {
    QCoro::Task<bool> closing = m_repository.close(m_ticketId);
    co_await closing;
}

void TicketChatController::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged(busy);
}

void TicketChatController::setTicket(std::optional<Ticket> ticket) {
    // A reload that brings an equal ticket emits nothing, unlike setMessages.
    if (m_ticket == ticket) return;
    m_ticket = std::move(ticket);
    emit ticketChanged();
}

void TicketChatController::setMessages(QList<TicketMessage> messages) {
    m_messages = std::move(messages);
    // Every load redraws the list (and scrolls it to its end), also an unchanged one.
    emit messagesChanged();
}

void TicketChatController::setSending(bool sending) {
    if (m_sending == sending) return;
    m_sending = sending;
    emit sendingChanged(sending);
}

qint64 ticketIdOfRouteParameter(const QVariant& value) {
    bool ok = false;
    // "42" gives 42; "4x" gives 0, and so does a missing parameter, whose text is empty.
    const qint64 id = value.toString().toLongLong(&ok, 10);
    return ok ? id : 0;
}

void addTicketChatRouteDependencies(RouteScope& scope) {
    const QVariant id = scope.parameters().value(QStringLiteral("id"));
    const QString tag = id.isValid() ? id.toString() : QString();
    // The id serves only as the tag here. The new controller starts with ticket id 0 until open is
    // called.
    scope.addLazy<TicketChatController>(
        [] {
            ServiceRegistry& registry = ServiceRegistry::instance();
            return std::make_shared<TicketChatController>(registry.get<TicketRepository>(),
                                                          registry.get<TicketsService>());
        },
        false, tag);
}

#include "moc_ticket_chat_controller.cpp"
