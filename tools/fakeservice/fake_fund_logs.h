#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QString>

#include <functional>
#include <optional>

class FakeAccounts;

// The account's logs and the server status. Paths (POST, a live session each):
// - "/api/v1/app/balanceLog/fetch", "/api/v1/app/commissionLog/fetch",
//   "/api/v1/app/stat/getTrafficLog" {"current": n ≥ 1, "page_size": 10}:
//   that page in "data" with "total" beside it, newest first. Seeded with
//   37 balance entries (every type, an unknown type with a remark, an
//   amount of 0, negatives), 23 commission entries ("ref_id" as numbers and
//   "", "trade_no" null) and 45 traffic records (one per day and rate, at
//   rates 1.0, "1.5" and 2, days split across pages).
// - "/api/v1/app/server/status" (no body): the status with its members at
//   the top level. Entitled by default: real "online" and "days" with an
//   offline country, one without "online", a non-integer day key and values
//   outside 0–1; `setServerStatusEntitled(false)` answers the not-entitled
//   form (countries without days).
class FakeFundLogs {
public:
    static constexpr char kBalancePath[] = "/api/v1/app/balanceLog/fetch";
    static constexpr char kCommissionPath[] = "/api/v1/app/commissionLog/fetch";
    static constexpr char kTrafficPath[] = "/api/v1/app/stat/getTrafficLog";
    static constexpr char kServerStatusPath[] = "/api/v1/app/server/status";
    static constexpr int kPageSize = 10;
    static constexpr int kBalanceEntries = 37;
    static constexpr int kCommissionEntries = 23;
    static constexpr int kTrafficEntries = 45;

    explicit FakeFundLogs(FakeAccounts& accounts);

    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // The whole logs as seeded (newest first), for the tests to compare with.
    FakeJson balanceLog() const;
    FakeJson commissionLog() const;
    FakeJson trafficLog() const;
    FakeJson serverStatus() const;
    void setServerStatusEntitled(bool entitled) { m_entitled = entitled; }
    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }

private:
    qint64 now() const;
    static FakeAnswer page(const FakeJson& log, const FakeJson& body);

    FakeAccounts& m_accounts;
    bool m_entitled = true;
    std::function<qint64()> m_clock;
};
