#pragma once

#include "api/api_enums.h"
#include "core/saturating_math.h"
#include "core/wire_json.h"

#include <QList>
#include <QString>

#include <optional>

// BalanceLogType and CommissionLogType (api/api_enums.h): the kinds of a
// balance and a commission change; any other wire text is unknown.
BalanceLogType balanceLogTypeOf(const std::optional<QString>& wire);
CommissionLogType commissionLogTypeOf(const std::optional<QString>& wire);

// One change of the account balance. Amounts are cents.
struct BalanceLogEntry {
    BalanceLogType type = BalanceLogType::unknown;
    // Signed: negative is money taken from the balance.
    qint64 amount = 0;
    qint64 balanceAfter = 0;
    QString remark;
    std::optional<qint64> createdAt;

    // "type", "ref_type" and "remark" must be text or null (WireTypeError
    // otherwise); the numbers are read leniently.
    static BalanceLogEntry fromJson(const WireJson& object);
    bool operator==(const BalanceLogEntry&) const = default;
};

// One change of the referral commission. Amounts are cents.
struct CommissionLogEntry {
    CommissionLogType type = CommissionLogType::unknown;
    qint64 change = 0;
    // The reference ("ref_id"): none for null or ""; a number as its text.
    std::optional<QString> refId;
    // The order the commission came from; "" when none.
    QString tradeNo;
    std::optional<qint64> createdAt;

    static CommissionLogEntry fromJson(const WireJson& object);
    bool operator==(const CommissionLogEntry&) const = default;
};

// The traffic of one day at one rate, in bytes.
struct TrafficLogEntry {
    qint64 upload = 0;
    qint64 download = 0;
    qint64 recordAt = 0;
    // 1.0 counts the traffic once; a text is parsed, anything unreadable is 1.0.
    double serverRate = 1.0;

    // Upload and download together, stopping at the 64-bit bounds.
    qint64 total() const { return saturatingAdd(upload, download); }

    static TrafficLogEntry fromJson(const WireJson& object);
    bool operator==(const TrafficLogEntry&) const = default;
};

// One answered page of a log: its entries in reply order and the number of
// entries the log holds on the service.
template <typename Entry>
struct LogPageResult {
    QList<Entry> items;
    qint64 total = 0;
};
using BalanceLogResult = LogPageResult<BalanceLogEntry>;
using CommissionLogResult = LogPageResult<CommissionLogEntry>;
using TrafficLogResult = LogPageResult<TrafficLogEntry>;

// The reference text of "ref_id": null and "" give none, another text is
// kept, any other value gives its JSON text (a number its decimal form).
std::optional<QString> logReferenceText(const WireJson& value);

// A page body: "data" when a list (an element that is not an object fails
// with WireTypeError), else no entries; "total" when a number, else the
// entry count.
BalanceLogResult balanceLogPageOf(const WireJson& body);
CommissionLogResult commissionLogPageOf(const WireJson& body);
TrafficLogResult trafficLogPageOf(const WireJson& body);
