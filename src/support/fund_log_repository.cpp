/*
 * Joins request and parsing: each method awaits one page body from its API object, then reads it
 * into entries. Nothing is cached, so asking for the same page again sends a new request, and an
 * error from either step reaches the awaiting caller.
 */
#include "support/fund_log_repository.h"

#include "support/fund_log_api.h"

QCoro::Task<BalanceLogResult> BalanceLogRepository::fetchBalanceLogPage(int page) {
    QCoro::Task<WireJson> fetching = m_api.fetch(page);
    const WireJson body = co_await fetching;
    co_return balanceLogPageOf(body);
}

QCoro::Task<CommissionLogResult> CommissionLogRepository::fetchCommissionLogPage(int page) {
    QCoro::Task<WireJson> fetching = m_api.fetch(page);
    const WireJson body = co_await fetching;
    co_return commissionLogPageOf(body);
}

QCoro::Task<TrafficLogResult> TrafficLogRepository::fetchTrafficLogPage(int page) {
    QCoro::Task<WireJson> fetching = m_api.trafficLog(page);
    const WireJson body = co_await fetching;
    co_return trafficLogPageOf(body);
}
