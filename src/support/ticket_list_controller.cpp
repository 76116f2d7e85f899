/*
 * Creates tickets and sees to it that the ticket list gets loaded. The list itself stays in
 * TicketsService: onInit asks it to refresh when it holds no tickets, and runCreate asks again
 * after saving. The creating flag covers both requests, and create turns calls away while it is
 * set.
 */
#include "support/ticket_list_controller.h"

#include "core/app_toast.h"
#include "core/async.h"
#include "core/route_scope.h"
#include "support/ticket_repository.h"
#include "support/tickets_service.h"

#include <QPointer>

TicketListController::TicketListController(TicketRepository& repository, TicketsService& tickets, QObject* parent)
    : QObject(parent), m_repository(repository), m_tickets(tickets) {}

void TicketListController::onInit() {
    if (m_tickets.tickets().isEmpty()) fireAndForget(m_tickets.refresh());
}

QCoro::Task<bool> TicketListController::create(int level, QString message, QString subject) {
    if (m_creating) return []() -> QCoro::Task<bool> { co_return false; }();
    return runCreate(QPointer<TicketListController>(this), level, std::move(message), std::move(subject));
}

QCoro::Task<bool> TicketListController::runCreate(QPointer<TicketListController> self, int level, QString message,
                                                  QString subject) {
    self->setCreating(true);
    // Fetched before the first wait, so the list is refreshed even if the controller is destroyed
    // while the ticket is being saved.
    TicketsService* tickets = &self->m_tickets;
    try {
        QCoro::Task<bool> saving = self->m_repository.create(level, std::move(message), std::move(subject));
        co_await saving;
        QCoro::Task<> refreshing = tickets->refresh();
        co_await refreshing;
    } catch (...) {
        showErrorToast(std::current_exception());
        // Both ways out must clear the flag, or create would refuse every later call.
        if (self) self->setCreating(false);
        co_return false;
    }
    if (self) self->setCreating(false);
    // True even when the controller is gone, since both requests have finished by then.
    co_return true;
}

void TicketListController::setCreating(bool creating) {
    if (m_creating == creating) return;
    m_creating = creating;
    emit creatingChanged(creating);
}

void addTicketListRouteDependencies(RouteScope& scope) {
    scope.addLazy<TicketListController>([] {
        ServiceRegistry& registry = ServiceRegistry::instance();
        return std::make_shared<TicketListController>(registry.get<TicketRepository>(), registry.get<TicketsService>());
    });
}

#include "moc_ticket_list_controller.cpp"
