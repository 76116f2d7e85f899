#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <functional>

class QObject;

// What the home loads and the tab shell need of the support tickets: the
// refresh (at most once every 30 s, joining one in flight), how many
// tickets the list holds, whether an open ticket has a staff reply newer
// than its seen mark, and a subscription to changes of the list or of the
// seen marks. The tickets service implements it and is registered under
// this type as well.
class TicketsServiceInterface {
public:
    virtual ~TicketsServiceInterface() = default;

    virtual QCoro::Task<> refresh() = 0;
    virtual int ticketCount() const = 0;
    virtual bool hasUnreadReplies() const = 0;
    // Calls `listener` after every change of the ticket list or of the seen
    // marks while `context` lives; the connection ends the subscription.
    virtual QMetaObject::Connection subscribeTicketChanges(QObject* context, std::function<void()> listener) = 0;
};
