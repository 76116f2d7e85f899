#pragma once

#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

class RouteScope;
class TicketRepository;
class TicketsService;

// The ticket list screen's controller: starts the first load when the
// list holds nothing yet, and submits new tickets.
class TicketListController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)

public:
    TicketListController(TicketRepository& repository, TicketsService& tickets, QObject* parent = nullptr);

    // The start hook: a refresh without waiting when no ticket is held; a
    // list already held is shown as it is.
    void onInit() override;

    bool creating() const { return m_creating; }
    TicketsService& tickets() const { return m_tickets; }

    // Saves a new ticket, then waits for the list's refresh. False at once
    // while one is being saved; a failure shows its error toast and answers
    // false.
    QCoro::Task<bool> create(int level, QString message, QString subject);

signals:
    void creatingChanged(bool creating);

private:
    static QCoro::Task<bool> runCreate(QPointer<TicketListController> self, int level, QString message,
                                       QString subject);
    void setCreating(bool creating);

    TicketRepository& m_repository;
    TicketsService& m_tickets;
    bool m_creating = false;
};

// The "/tickets" route's controller, made when its page first looks it up
// and released with the route.
void addTicketListRouteDependencies(RouteScope& scope);
