/*
 * Wires the fund log and server status repositories to a fake service so that a test can drive
 * them and inspect the traffic. Building the stack registers the repositories and signs a user in;
 * destroying it drains pending work and takes them out again. A test queues a canned or failing
 * answer, runs a task through `drive`, then reads back the request bodies. The registry and the
 * error message hook are process-wide, so two stacks alive at once would share them.
 */
#pragma once

#include "account/account_stack.h"
#include "api/api_errors.h"
#include "core/neighbour_services.h"
#include "core/service_registry.h"
#include "support/fund_log_api.h"
#include "support/fund_log_controllers.h"
#include "support/fund_log_repository.h"
#include "support/recording_toasts.h"
#include "support/server_status_api.h"

#include <chrono>
#include <memory>

// The log and server status requests and repositories as the start-up table
// registers them, over the account stack (the envelope, the fake service on
// the stack's fake time, a signed-in session). Toasts are recorded.
class FundLogStack {
public:
    FundLogStack()
        : envelope(account.envelope),
          balanceApi(*envelope.api),
          commissionApi(*envelope.api),
          statApi(*envelope.api),
          statusApi(*envelope.api),
          balance(balanceApi),
          commission(commissionApi),
          traffic(statApi),
          status(statusApi) {
        // The clock lambda holds a raw pointer into the envelope, so it may only be called while
        // the envelope's time exists. It keeps the fake log's timestamps on the stack's fake time.
        FakeTime* clock = &*envelope.time;
        envelope.service.fundLogs().setClock([clock] { return clock->epochSeconds(); });
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<BalanceLogRepository>(borrow(&balance));
        registry.put<CommissionLogRepository>(borrow(&commission));
        registry.put<TrafficLogRepository>(borrow(&traffic));
        registry.put<ServerStatusRepository>(borrow(&status));
        account.signIn(QStringLiteral("ledger@veskvpn.example"));
    }
    ~FundLogStack() {
        // Work still running may use the repositories, so it is drained while they are registered.
        // They then leave in the reverse order of their registration.
        account.drain();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<ServerStatusRepository>();
        registry.remove<TrafficLogRepository>();
        registry.remove<CommissionLogRepository>();
        registry.remove<BalanceLogRepository>();
        NeighbourServices::resetForTesting();
    }
    FundLogStack(const FundLogStack&) = delete;
    FundLogStack& operator=(const FundLogStack&) = delete;

    FakeFundLogs& fake() { return envelope.service.fundLogs(); }
    QList<FakeJson> bodiesTo(const char* path) const {
        QList<FakeJson> bodies;
        for (const FakeRequest& request : envelope.requestsTo(path)) bodies << request.opened;
        return bodies;
    }
    int requestsTo(const char* path) const { return static_cast<int>(envelope.requestsTo(path).size()); }
    // The next request to `path` is answered with `body` (raw JSON, status 200).
    void answerNext(const char* path, const char* body, std::chrono::milliseconds delay = {}) {
        FakeAnswer answer = FakeAnswer::raw(200, QByteArray(body), "application/json");
        answer.delay = delay;
        envelope.service.setAnswer(QString::fromLatin1(path), std::move(answer), 1);
    }
    // `times` is how many requests to `path` get the 503 before normal answers return.
    void failNext(const char* path, int times = 1) {
        envelope.service.setAnswer(
            QString::fromLatin1(path),
            FakeAnswer::error(503, QStringLiteral("APP_BUSY"), QStringLiteral("Ledger is resting")), times);
    }
    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return account.drive(std::move(task));
    }
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return account.waitFor(done, limit);
    }

    // The order of these members matters: `envelope` refers into `account`, the APIs take the
    // envelope's api, and the repositories take the APIs. Construction follows this order and
    // destruction reverses it.
    AccountStack account;
    EnvelopeStack& envelope;
    RecordingToasts toasts;
    BalanceLogApi balanceApi;
    CommissionLogApi commissionApi;
    StatApi statApi;
    ServerStatusApi statusApi;
    BalanceLogRepository balance;
    CommissionLogRepository commission;
    TrafficLogRepository traffic;
    ServerStatusRepository status;

private:
    template <typename T>
    static std::shared_ptr<T> borrow(T* held) {
        // The empty deleter leaves ownership with the stack's member. A copy of the pointer kept
        // after the stack is gone would dangle.
        return std::shared_ptr<T>(held, [](T*) {});
    }
};
