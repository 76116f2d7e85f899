/*
 * Serves three paged logs (balance, commission, traffic) and a server status, and builds the
 * made-up histories behind them. answer() picks the path, checks the token, and takes the balance
 * and commission logs from the accounts object, while the traffic log and the status are computed
 * afresh from the clock on each request. The logs are arrays with the newest entry first, and
 * page() cuts its slice from them in that order. The generated values follow from the entry or day
 * number by fixed arithmetic, without randomness, so the same inputs give the same data.
 */
#include "fake_fund_logs.h"

#include "fake_accounts.h"
#include "fake_json_fields.h"
#include "fake_nodes.h"
#include "fake_units.h"

#include <QDateTime>

#include <array>

namespace {
using FakeJsonFields::isWholeNumber;
using FakeUnits::kDay;
using FakeUnits::kGiB;
}  // namespace

FakeFundLogs::FakeFundLogs(FakeAccounts& accounts, const FakeNodes& nodes) : m_accounts(accounts), m_nodes(nodes) {}

qint64 FakeFundLogs::now() const {
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// Walks forward from a balance of 0 and lets the newest entry make up the difference, so its
// balance_after equals held whatever the earlier amounts add up to. The other entries do not
// depend on held.
FakeJson FakeFundLogs::seededBalanceLog(qint64 held, qint64 now) {
    static constexpr std::array<const char*, 8> kTypes{{"recharge", "commission_transfer", "giftcard", "order_deduct",
                                                        "order_refund", "auto_renewal", "admin_adjust",
                                                        "legacy_migrate"}};
    FakeJson log = FakeJson::array();
    qint64 balance = 0;
    // Nine hours apart, the newest nine hours before the log is made, so that
    // what the account does from then on comes after all of it.
    const qint64 start = now - kBalanceEntries * 9 * 3'600;
    // Oldest first, then reversed: each entry's balance follows the one before.
    for (int i = 0; i < kBalanceEntries; ++i) {
        FakeJson entry;
        // Kinds 0 to 7 index kTypes, 8 is a type outside that table, and 9 is a correction that
        // changes nothing. A new type in the table needs these bounds moved too.
        const int kind = i % 10;
        qint64 amount = 0;
        FakeJson type;
        FakeJson remark = nullptr;
        if (kind < 8) {
            type = kTypes[static_cast<std::size_t>(kind)];
            // Deductions and renewals take money, the other table types add it: i = 0 gives 500, i
            // = 3 gives -(500 + 411) = -911.
            const bool taken = kind == 3 || kind == 5;
            amount = (taken ? -1 : 1) * (500 + 137 * i);
        } else if (kind == 8) {
            type = "loyalty_bonus";
            remark = fakeDemoText("周年奖励", "Anniversary bonus");
            amount = 888;
        } else {
            type = "admin_adjust";
            remark = fakeDemoText("更正", "Correction");
            amount = 0;
        }
        // Replaces the -2281 that the formula gives for this order_deduct entry; the running
        // balance below uses the replaced amount.
        if (i == 13) amount = -1234;
        // The newest entry brings the history to the balance held now: a
        // payment from the balance, or a top-up.
        const bool newest = i == kBalanceEntries - 1;
        if (newest) {
            // If the entries so far add up to 12500 and held is 10000, this is -2500 and an
            // order_deduct. A difference of 0 becomes a recharge of 0.
            amount = held - balance;
            type = amount < 0 ? "order_deduct" : "recharge";
            remark = nullptr;
        }
        // Read only after the newest entry has its final type, so that a closing order_deduct gets
        // an order reference as well.
        const bool order = type == "order_deduct";
        entry["id"] = 5000 + i;
        entry["type"] = type;
        entry["amount"] = amount;
        entry["balance_before"] = balance;
        balance += amount;
        entry["balance_after"] = balance;
        entry["ref_type"] = order ? FakeJson("order") : FakeJson(nullptr);
        entry["ref_id"] = order ? FakeJson("T2025" + std::to_string(100000 + i)) : FakeJson(nullptr);
        entry["remark"] = remark;
        entry["created_at"] = start + i * 9 * 3'600;
        log.insert(log.begin(), entry);
    }
    return log;
}

FakeJson FakeFundLogs::seededCommissionLog(qint64 now) {
    static constexpr std::array<const char*, 6> kTypes{
        {"earn", "withdraw", "withdraw_refund", "transfer", "admin_adjust", "bonus_pool"}};
    FakeJson log = FakeJson::array();
    const qint64 start = now - kCommissionEntries * kDay;
    for (int i = 0; i < kCommissionEntries; ++i) {
        // The type repeats every six entries, so earnings fall on i = 0, 6, 12 and so on. Of
        // these, i = 6 carries the trade number T2025200006, while 0 and 12 carry null.
        const int kind = i % 6;
        FakeJson entry;
        entry["id"] = 7000 + i;
        entry["type"] = kTypes[static_cast<std::size_t>(kind)];
        // Withdrawals and transfers are negative, the rest positive: i = 1 gives -2100, i = 2
        // gives 390. For an earning, get_amount below repeats this value.
        const qint64 change = kind == 1 || kind == 3 ? -(2'000 + 100 * i) : 300 + 45 * i;
        entry["change"] = change;
        entry["ref_type"] = kind == 1 || kind == 2 ? FakeJson("ticket") : FakeJson(nullptr);
        // Withdrawals name their ticket as a number, one of them as "".
        if (kind == 1 || kind == 2)
            entry["ref_id"] = i == 7 ? FakeJson("") : FakeJson(880 + i);
        else
            entry["ref_id"] = nullptr;
        // Every fourth earning has lost its order number.
        entry["trade_no"] =
            kind == 0 && i % 4 != 0 ? FakeJson("T2025" + std::to_string(200000 + i)) : FakeJson(nullptr);
        entry["order_amount"] = kind == 0 ? 2'990 : 0;
        entry["get_amount"] = kind == 0 ? change : 0;
        entry["created_at"] = start + i * kDay;
        log.insert(log.begin(), entry);
    }
    return log;
}

FakeJson FakeFundLogs::balanceLog(const QString& email) {
    // An e-mail without an account gives an empty log rather than an error; commissionLog() does
    // the same.
    FakeAccounts::Account* account = m_accounts.account(email);
    return account ? m_accounts.balanceLog(*account) : FakeJson::array();
}

FakeJson FakeFundLogs::commissionLog(const QString& email) {
    FakeAccounts::Account* account = m_accounts.account(email);
    return account ? m_accounts.commissionLog(*account) : FakeJson::array();
}

FakeJson FakeFundLogs::trafficLog() const {
    // 45 records newest first: most days one record at 1.0, every third day
    // a second one at "1.5" and every fifth a third at 2, so the pages of ten
    // cut through days.
    FakeJson log = FakeJson::array();
    // Rounding down to a whole day gives the records of one day the same record_at, and keeps the
    // log unchanged between calls on that day.
    const qint64 today = now() - now() % kDay;
    int day = 0;
    while (static_cast<int>(log.size()) < kTrafficEntries) {
        const qint64 recordAt = today - day * kDay;
        // Between 0.1 and 1.1 GiB, varying by day: day 0 gives 0.1, day 1 gives 0.5, day 2 gives
        // 0.9. Multiplying before dividing by 10 keeps the tenths in integer arithmetic.
        const qint64 base = (day * 37 % 11 + 1) * kGiB / 10;
        // The rates differ in JSON type as well as value: a floating-point number, a string and an
        // integer. Day 7 meets both conditions and gets all three.
        FakeJson rates = FakeJson::array({1.0});
        if (day % 3 == 1) rates.push_back("1.5");
        if (day % 5 == 2) rates.push_back(2);
        int n = 0;
        for (const FakeJson& rate : rates) {
            // The outer loop tests the size only between days, so without this a day with several
            // rates could push the log past kTrafficEntries.
            if (static_cast<int>(log.size()) >= kTrafficEntries) break;
            // The seventh day used nothing at all.
            const bool idle = day == 6;
            // n is the record's place within its day, at most 2, so the download factor 3 - n
            // stays at 1 or more.
            log.push_back({{"u", idle ? 0 : base / (4 + n)},
                           {"d", idle ? 0 : base * (3 - n)},
                           {"record_at", recordAt},
                           {"server_rate", rate}});
            ++n;
        }
        ++day;
    }
    return log;
}

FakeJson FakeFundLogs::serverStatus() const {
    const qint64 updated = now();
    const qint64 windowDays = 30;
    // Going back windowDays - 1 days from the start of today makes today the last of the 30 days.
    const qint64 windowStart = updated - updated % kDay - (windowDays - 1) * kDay;
    const QMap<QString, bool> nodeCountries = m_nodes.countriesOnline();
    // A country that the nodes do not list reads as false, the same as one whose nodes are all
    // offline.
    const auto online = [&](const char* code) { return nodeCountries.value(QString::fromLatin1(code).toUpper()); };
    if (!m_entitled) {
        return {{"entitled", false},
                {"countries", FakeJson::array({{{"country", "jp"}}, {{"country", "US"}, {"online", online("US")}}})},
                {"window_days", windowDays},
                {"updated_at", updated}};
    }
    // Maps each day's start to a value, with dips placed by the seed; where both tests match, 0.95
    // wins. Seed 3 gives 0.985 on days 7 and 20, 0.95 on day 11 and 1.0 elsewhere.
    auto days = [&](int seed) {
        FakeJson map = FakeJson::object();
        for (qint64 j = 0; j < windowDays; ++j) {
            double value = 1.0;
            if ((j * 7 + seed) % 13 == 0) value = 0.985;
            if ((j * 5 + seed) % 29 == 0) value = 0.95;
            map[std::to_string(windowStart + j * kDay)] = value;
        }
        return map;
    };
    FakeJson hk = days(3);
    // These entries leave the pattern of days(): two values lie outside 0 to 1, and one key is a
    // date instead of epoch seconds.
    hk[std::to_string(windowStart + 4 * kDay)] = 1.7;
    hk[std::to_string(windowStart + 5 * kDay)] = -0.2;
    hk["2024-01-01"] = 0.5;
    FakeJson sg = days(5);
    // SG has a gap of one day, and its entry below has no "online" member, so readers cannot count
    // on either.
    sg.erase(std::to_string(windowStart + 10 * kDay));
    FakeJson countries = FakeJson::array({{{"country", "HK"}, {"online", online("HK")}, {"days", hk}},
                                          {{"country", "JP"}, {"online", online("JP")}, {"days", days(1)}},
                                          {{"country", "SG"}, {"days", sg}},
                                          {{"country", "US"}, {"online", online("US")}, {"days", days(7)}}});
    const QStringList named{QStringLiteral("HK"), QStringLiteral("JP"), QStringLiteral("SG"), QStringLiteral("US")};
    int seed = 11;
    for (auto it = nodeCountries.constBegin(); it != nodeCountries.constEnd(); ++it) {
        // Adds only offline countries outside the fixed four, which would otherwise appear twice.
        // QMap iterates in key order, so the same set of countries gets the same seeds each time.
        if (it.value() || named.contains(it.key())) continue;
        countries.push_back({{"country", it.key().toStdString()}, {"online", false}, {"days", days(seed++)}});
    }
    return {{"entitled", true},
            {"countries", std::move(countries)},
            {"window_start", windowStart},
            {"window_days", windowDays},
            {"updated_at", updated - 120}};
}

FakeAnswer FakeFundLogs::page(const FakeJson& log, const FakeJson& body) {
    // The order matters: contains() has to pass before the const body is indexed, and the
    // whole-number test before get(). Exactly two members are allowed, so an extra one is refused
    // too.
    const bool wellFormed = body.is_object() && body.size() == 2 && body.contains("current") &&
                            body.contains("page_size") && isWholeNumber(body["current"]) &&
                            isWholeNumber(body["page_size"]) && body["current"].get<qint64>() >= 1 &&
                            body["page_size"].get<qint64>() == kPageSize;
    if (!wellFormed)
        return FakeAnswer::error(422, QStringLiteral("APP_VALIDATION_FAILED"),
                                 FakeText::exactly(QStringLiteral("{\"current\": n >= 1, \"page_size\": 10}")));
    // Pages count from 1: with a page size of 10, page 3 starts at index 20. A page just past the
    // end gives empty data, still with the total of the whole log.
    const qint64 first = (body["current"].get<qint64>() - 1) * kPageSize;
    FakeJson items = FakeJson::array();
    for (qint64 i = first; i < first + kPageSize && i < static_cast<qint64>(log.size()); ++i)
        items.push_back(log[static_cast<std::size_t>(i)]);
    return FakeAnswer::json({{"data", std::move(items)}, {"total", log.size()}});
}

std::optional<FakeAnswer> FakeFundLogs::answer(const FakeRequest& request) {
    const QString& path = request.path;
    const bool balance = path == QLatin1StringView(kBalancePath);
    const bool commission = path == QLatin1StringView(kCommissionPath);
    const bool traffic = path == QLatin1StringView(kTrafficPath);
    const bool status = path == QLatin1StringView(kServerStatusPath);
    if (!balance && !commission && !traffic && !status) return std::nullopt;
    const QString token = QString::fromUtf8(request.header("Authorization"));
    if (std::optional<FakeAnswer> refusing = m_accounts.refusal(token)) return refusing;
    // The status is answered before the body is read, so its request body is not checked at all.
    if (status) return FakeAnswer::json(serverStatus());
    const FakeJson body = request.sealed ? request.opened : request.json();
    FakeAccounts::Account& owner = m_accounts.accountOfToken(token);
    if (balance) return page(m_accounts.balanceLog(owner), body);
    if (commission) return page(m_accounts.commissionLog(owner), body);
    // The traffic log is the same for every account; the token decides only whether it is shown.
    return page(trafficLog(), body);
}
