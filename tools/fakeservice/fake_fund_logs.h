#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QString>

#include <functional>
#include <optional>

class FakeAccounts;
class FakeNodes;

// The account's logs and the server status. Paths (POST, a live session each):
// - "/api/v1/app/balanceLog/fetch", "/api/v1/app/commissionLog/fetch",
//   "/api/v1/app/stat/getTrafficLog" {"current": n ≥ 1, "page_size": 10}:
//   that page in "data" with "total" beside it, newest first. The balance
//   and commission logs are the account's own (FakeAccounts keeps them and
//   logs every movement): seeded on first use with 37 balance entries
//   (every type, an unknown type with a remark, an amount of 0, negatives;
//   the newest ends at the balance held then), 23 commission entries
//   ("ref_id" as numbers and "", "trade_no" null); the traffic log is 45
//   records (one per day and rate, at rates 1.0, "1.5" and 2, days split
//   across pages).
// - "/api/v1/app/server/status" (no body): the status with its members at
//   the top level. A country's "online" is whether the node list has an
//   online node of it (FakeNodes::countriesOnline), so the two answers agree.
//   Entitled by default: HK, JP, SG (without "online") and US with "days",
//   then every country of the node list without an online node, offline;
//   a non-integer day key and values outside 0–1;
//   `setServerStatusEntitled(false)` answers the not-entitled form (countries
//   without days).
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

    FakeFundLogs(FakeAccounts& accounts, const FakeNodes& nodes);

    std::optional<FakeAnswer> answer(const FakeRequest& request);

    // A seeded balance log of kBalanceEntries entries, newest first, whose
    // newest entry ends at `balance`; the last entry at `now`.
    static FakeJson seededBalanceLog(qint64 balance, qint64 now);
    static FakeJson seededCommissionLog(qint64 now);
    // The account's whole logs (the e-mail) as the service holds them, newest first.
    FakeJson balanceLog(const QString& email);
    FakeJson commissionLog(const QString& email);
    FakeJson trafficLog() const;
    FakeJson serverStatus() const;
    void setServerStatusEntitled(bool entitled) { m_entitled = entitled; }
    // The service's clock in epoch seconds.
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }

private:
    qint64 now() const;
    static FakeAnswer page(const FakeJson& log, const FakeJson& body);

    FakeAccounts& m_accounts;
    const FakeNodes& m_nodes;
    bool m_entitled = true;
    std::function<qint64()> m_clock;
};
