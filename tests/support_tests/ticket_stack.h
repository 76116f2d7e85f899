#pragma once

#include "account/account_stack.h"
#include "account/per_user_service.h"
#include "api/api_errors.h"
#include "core/neighbour_services.h"
#include "core/service_registry.h"
#include "support/recording_toasts.h"
#include "support/ticket_api.h"
#include "support/ticket_repository.h"
#include "support/tickets_service.h"

#include <chrono>
#include <memory>

// The tickets as the start-up table wires them (TicketApi, TicketRepository,
// TicketsService under its interface and as the per-user "TicketsService"),
// over the account stack: the envelope, the fake service on the stack's
// fake time and a session. Toasts are recorded.
class TicketStack {
public:
    TicketStack() : envelope(account.envelope), api(*envelope.api), repository(api), tickets(makeService()) {
        FakeTime* clock = &*envelope.time;
        desk().setClock([clock] { return clock->epochSeconds(); });
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
        ServiceRegistry::instance().put<TicketRepository>(
            std::shared_ptr<TicketRepository>(&repository, [](TicketRepository*) {}));
        registerService();
    }
    ~TicketStack() {
        account.drain();
        unregisterService();
        ServiceRegistry::instance().remove<TicketRepository>();
        NeighbourServices::resetForTesting();
    }
    TicketStack(const TicketStack&) = delete;
    TicketStack& operator=(const TicketStack&) = delete;

    QString signIn(const QString& email = QStringLiteral("tove@veskvpn.example")) {
        currentEmail = email;
        return account.signIn(email);
    }
    // A new run of the client over the same storage: the seen marks come
    // back through the registry's start hook.
    void restart() {
        unregisterService();
        tickets = makeService();
        registerService();
    }

    FakeTicketDesk& desk() { return envelope.service.ticketDesk(); }
    // The signed-in account's tickets on the service's side.
    FakeJson& serviceTickets() { return desk().tickets(currentEmail); }
    int requestsTo(const char* path) const { return static_cast<int>(envelope.requestsTo(path).size()); }
    int fetches() const { return requestsTo(FakeTicketDesk::kFetchPath); }
    QList<FakeJson> bodiesTo(const char* path) const {
        QList<FakeJson> bodies;
        for (const FakeRequest& request : envelope.requestsTo(path)) bodies << request.opened;
        return bodies;
    }
    // The next request to `path` is answered with `answer`, `delay` late (real time).
    void answerNext(const char* path, FakeAnswer answer,
                    std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        answer.delay = delay;
        envelope.service.setAnswer(QString::fromLatin1(path), std::move(answer), 1);
    }
    void failNext(const char* path, int times = 1) {
        envelope.service.setAnswer(
            QString::fromLatin1(path),
            FakeAnswer::error(503, QStringLiteral("APP_BUSY"), QStringLiteral("Desk is resting")), times);
    }
    QString storedSeen() const { return account.storage->getString(TicketsService::kSeenKey); }

    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return account.drive(std::move(task));
    }
    void settle() { account.settle(); }
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return account.waitFor(done, limit);
    }

    AccountStack account;
    EnvelopeStack& envelope;
    RecordingToasts toasts;
    TicketApi api;
    TicketRepository repository;
    std::shared_ptr<TicketsService> tickets;
    QString currentEmail;

private:
    std::shared_ptr<TicketsService> makeService() {
        return std::make_shared<TicketsService>(repository, *account.storage);
    }
    void registerService() {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<TicketsService>(tickets);
        registry.put<TicketsServiceInterface>(tickets);
        registry.put<PerUserService>(tickets, QStringLiteral("TicketsService"));
    }
    void unregisterService() {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<PerUserService>(QStringLiteral("TicketsService"));
        registry.remove<TicketsServiceInterface>();
        registry.remove<TicketsService>();
    }
};
