/*
 * Turns the bodies of the three log requests into typed pages. Each page function hands its body
 * to pageOf, which reads the "data" list through the entry type's own fromJson and then settles
 * the total. The wire texts for the kinds of change go through fixed tables, so a kind the tables
 * lack becomes unknown and does not fail the page. The functions keep no state between calls.
 */
#include "support/fund_log.h"

#include "account/account_json.h"
#include "shop/shop_json.h"

#include <array>
#include <cmath>
#include <utility>

namespace {
// Compares the whole text, case included, with each row in turn: "giftcard" matches, "Giftcard"
// gives the fallback, as does a missing text.
template <typename Type, std::size_t N>
Type matchWire(const std::optional<QString>& wire, const std::array<std::pair<const char*, Type>, N>& table,
               Type fallback) {
    if (!wire) return fallback;
    for (const auto& [text, type] : table)
        if (*wire == QLatin1StringView(text)) return type;
    return fallback;
}

// The count 8 must go up with each added row, or the table does not compile. A count above the
// rows would leave rows with a null text at the end, which an empty wire text would match.
constexpr std::array<std::pair<const char*, BalanceLogType>, 8> kBalanceTypes{{
    {"recharge", BalanceLogType::recharge},
    {"commission_transfer", BalanceLogType::commissionTransfer},
    {"giftcard", BalanceLogType::giftcard},
    {"order_deduct", BalanceLogType::orderDeduct},
    {"order_refund", BalanceLogType::orderRefund},
    {"auto_renewal", BalanceLogType::autoRenewal},
    {"admin_adjust", BalanceLogType::adminAdjust},
    {"legacy_migrate", BalanceLogType::legacyMigrate},
}};

constexpr std::array<std::pair<const char*, CommissionLogType>, 5> kCommissionTypes{{
    {"earn", CommissionLogType::earn},
    {"withdraw", CommissionLogType::withdraw},
    {"withdraw_refund", CommissionLogType::withdrawRefund},
    {"transfer", CommissionLogType::transfer},
    {"admin_adjust", CommissionLogType::adminAdjust},
}};

template <typename Entry>
LogPageResult<Entry> pageOf(const WireJson& body, std::string_view what) {
    LogPageResult<Entry> result;
    // The items are read first because their number stands in for a missing total: three entries
    // without "total" give 3.
    result.items = readObjectList<Entry>(jsonMember(body, "data"), what, &Entry::fromJson);
    result.total = readPageTotal(body, result.items.size());
    return result;
}
}  // namespace

BalanceLogType balanceLogTypeOf(const std::optional<QString>& wire) {
    return matchWire(wire, kBalanceTypes, BalanceLogType::unknown);
}

CommissionLogType commissionLogTypeOf(const std::optional<QString>& wire) {
    return matchWire(wire, kCommissionTypes, CommissionLogType::unknown);
}

std::optional<QString> logReferenceText(const WireJson& value) {
    if (value.is_null()) return std::nullopt;
    // A string is taken out by value, since dump() would put JSON quotes around it. Only the other
    // kinds reach dump(), where 42 becomes "42".
    if (value.is_string()) {
        QString text = value.get<QString>();
        if (text.isEmpty()) return std::nullopt;
        return text;
    }
    return QString::fromStdString(value.dump());
}

BalanceLogEntry BalanceLogEntry::fromJson(const WireJson& object) {
    BalanceLogEntry entry;
    entry.type = balanceLogTypeOf(textMember(object, "type"));
    entry.amount = jsonInt(object, "amount");
    entry.balanceAfter = jsonInt(object, "balance_after");
    textMember(object, "ref_type");  // read only for its type check
    entry.remark = textOrEmpty(object, "remark");
    entry.createdAt = jsonIntOrNull(object, "created_at");
    return entry;
}

CommissionLogEntry CommissionLogEntry::fromJson(const WireJson& object) {
    CommissionLogEntry entry;
    entry.type = commissionLogTypeOf(textMember(object, "type"));
    entry.change = jsonInt(object, "change");
    textMember(object, "ref_type");  // read only for its type check
    // Read as a raw member, not with textMember, because a number is accepted here as well.
    entry.refId = logReferenceText(jsonMember(object, "ref_id"));
    entry.tradeNo = textOrEmpty(object, "trade_no");
    entry.createdAt = jsonIntOrNull(object, "created_at");
    return entry;
}

TrafficLogEntry TrafficLogEntry::fromJson(const WireJson& object) {
    TrafficLogEntry entry;
    entry.upload = jsonInt(object, "u");
    entry.download = jsonInt(object, "d");
    entry.recordAt = jsonInt(object, "record_at");
    const WireJson& rate = jsonMember(object, "server_rate");
    if (rate.is_number()) {
        entry.serverRate = rate.get<double>();
    } else if (rate.is_string()) {
        bool ok = false;
        const double parsed = rate.get<QString>().trimmed().toDouble(&ok);
        entry.serverRate = ok && std::isfinite(parsed) ? parsed : 1.0;
    }
    return entry;
}

BalanceLogResult balanceLogPageOf(const WireJson& body) {
    return pageOf<BalanceLogEntry>(body, "balance log entry");
}

CommissionLogResult commissionLogPageOf(const WireJson& body) {
    return pageOf<CommissionLogEntry>(body, "commission log entry");
}

TrafficLogResult trafficLogPageOf(const WireJson& body) {
    return pageOf<TrafficLogEntry>(body, "traffic log entry");
}
