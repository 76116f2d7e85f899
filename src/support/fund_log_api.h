#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The three log requests of the service API. Each POSTs
// {"current": page, "page_size": 10} (pages from 1) and answers the whole
// answer body, "data" and "total" at its top level; an empty object when
// the answer has none. Failures are the API client's, passed on.
class LogPageApi {
public:
    static constexpr int kPageSize = 10;

protected:
    LogPageApi(ApiClient& api, const char* path) : m_api(api), m_path(path) {}
    QCoro::Task<WireJson> fetchPage(int page);

private:
    ApiClient& m_api;
    const char* m_path;
};

// "/api/v1/app/balanceLog/fetch": the balance log.
class BalanceLogApi : public LogPageApi {
public:
    static constexpr char kPath[] = "/api/v1/app/balanceLog/fetch";
    explicit BalanceLogApi(ApiClient& api) : LogPageApi(api, kPath) {}
    QCoro::Task<WireJson> fetch(int page) { return fetchPage(page); }
};

// "/api/v1/app/commissionLog/fetch": the commission log.
class CommissionLogApi : public LogPageApi {
public:
    static constexpr char kPath[] = "/api/v1/app/commissionLog/fetch";
    explicit CommissionLogApi(ApiClient& api) : LogPageApi(api, kPath) {}
    QCoro::Task<WireJson> fetch(int page) { return fetchPage(page); }
};

// "/api/v1/app/stat/getTrafficLog": the traffic log.
class StatApi : public LogPageApi {
public:
    static constexpr char kTrafficLogPath[] = "/api/v1/app/stat/getTrafficLog";
    explicit StatApi(ApiClient& api) : LogPageApi(api, kTrafficLogPath) {}
    QCoro::Task<WireJson> trafficLog(int page) { return fetchPage(page); }
};
