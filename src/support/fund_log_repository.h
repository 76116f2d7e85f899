#pragma once

#include "support/fund_log.h"

#include <QCoro/QCoroTask>

class BalanceLogApi;
class CommissionLogApi;
class StatApi;

// The balance log, a page at a time.
class BalanceLogRepository {
public:
    explicit BalanceLogRepository(BalanceLogApi& api) : m_api(api) {}
    // Fails with the API client's error or WireTypeError for an unreadable entry.
    QCoro::Task<BalanceLogResult> fetchBalanceLogPage(int page);

private:
    BalanceLogApi& m_api;
};

// The commission log, a page at a time.
class CommissionLogRepository {
public:
    explicit CommissionLogRepository(CommissionLogApi& api) : m_api(api) {}
    QCoro::Task<CommissionLogResult> fetchCommissionLogPage(int page);

private:
    CommissionLogApi& m_api;
};

// The traffic log, a page at a time.
class TrafficLogRepository {
public:
    explicit TrafficLogRepository(StatApi& api) : m_api(api) {}
    QCoro::Task<TrafficLogResult> fetchTrafficLogPage(int page);

private:
    StatApi& m_api;
};
