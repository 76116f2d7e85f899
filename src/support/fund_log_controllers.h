#pragma once

#include "core/loadable_controller.h"
#include "core/service_registry.h"
#include "support/fund_log.h"
#include "support/fund_log_repository.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <limits>

class RouteScope;

// A log list over its repository: page 1 when registered (each opening of
// its screen), the next page near the list's end. A next page asked while
// page 1 reloads is ignored (PagedLoadableController decides that); a
// failed next page keeps the page number, so the next attempt asks for the
// same page again.
template <typename Entry, typename Repository, auto Fetch>
class LogListController : public PagedLoadableController<Entry>, public RegistryLifecycle {
public:
    explicit LogListController(Repository& repository, QObject* parent = nullptr)
        : PagedLoadableController<Entry>(parent), m_repository(repository) {}

    void onInit() override { fireAndForget(this->refresh()); }
    QCoro::Task<> loadMore() { return this->loadNextPage(); }

protected:
    QCoro::Task<typename PagedLoadableController<Entry>::Page> fetchPage(int page) override {
        QCoro::Task<LogPageResult<Entry>> fetching = (m_repository.*Fetch)(page);
        const LogPageResult<Entry> answer = co_await fetching;
        const qint64 total = std::clamp<qint64>(answer.total, 0, std::numeric_limits<int>::max());
        co_return typename PagedLoadableController<Entry>::Page{answer.items, static_cast<int>(total)};
    }

private:
    Repository& m_repository;
};

class BalanceLogController
    : public LogListController<BalanceLogEntry, BalanceLogRepository, &BalanceLogRepository::fetchBalanceLogPage> {
public:
    using LogListController::LogListController;
};

class CommissionLogController
    : public LogListController<CommissionLogEntry, CommissionLogRepository,
                               &CommissionLogRepository::fetchCommissionLogPage> {
public:
    using LogListController::LogListController;
};

class TrafficLogController
    : public LogListController<TrafficLogEntry, TrafficLogRepository, &TrafficLogRepository::fetchTrafficLogPage> {
public:
    using LogListController::LogListController;
};

// "/balance-log": both money logs' controllers, made with the registered
// repositories at their first lookup and released with the route.
void addFundLogRouteDependencies(RouteScope& scope);
// "/traffic-log": the traffic log's controller.
void addTrafficLogRouteDependencies(RouteScope& scope);
