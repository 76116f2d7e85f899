/*
 * Reads the service's status reply into a ServerStatus and derives what is shown from it: node
 * counts, a generated day series and uptime means. fromJson parses leniently; mergeNodeCounts,
 * statusFromNodeGroups and buildStatusWindow each take a status and return a new one, so they can
 * be chained. The uptime functions rest on countrySeries, which finds days by exact key. Day keys
 * must therefore equal windowStart plus whole multiples of kDay, or the day reads as fully
 * available.
 */
#include "support/server_status.h"

#include "account/account_json.h"
#include "core/saturating_math.h"
#include "nodes/server_node.h"
#include "shop/shop_json.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <random>

namespace {
constexpr qint64 kDay = 86'400;
// 9999-12-31T23:59:59Z.
constexpr qint64 kLatestWindowStart = 253'402'300'799;

// A number's integer part, or `fallback` for anything else.
qint64 integerPartOr(const WireJson& value, qint64 fallback) {
    if (value.is_number_integer() || value.is_number_unsigned()) return jsonInt(value);
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound lies just under 2^53, so the cast cannot overflow and the integer part is
        // exact. 12.9 gives 12 and -12.9 gives -12; NaN, infinity and larger numbers take the
        // fallback.
        if (std::isfinite(number) && std::abs(number) < 9.0e15) return static_cast<qint64>(std::trunc(number));
    }
    return fallback;
}

std::optional<qint64> dayKey(const std::string& key) {
    bool ok = false;
    const qint64 parsed = QString::fromStdString(key).toLongLong(&ok);
    // The whole key must be a decimal number: "86400" is a day, while "86400x" or a number beyond
    // 64 bits is none.
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

std::optional<double> dayValue(const WireJson& value) {
    double number = 0;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        number = value.get<QString>().trimmed().toDouble(&ok);
        if (!ok) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number)) return std::nullopt;
    return std::clamp(number, 0.0, 1.0);
}

ServerStatusCountry countryOf(const WireJson& object) {
    ServerStatusCountry country;
    country.country = textOrEmpty(object, "country").toUpper();
    const WireJson& online = jsonMember(object, "online");
    // Anything but a boolean leaves `online` empty, which degradedCount keeps apart from false.
    if (online.is_boolean()) country.online = online.get<bool>();
    const WireJson& days = jsonMember(object, "days");
    if (days.is_object()) {
        for (auto it = days.begin(); it != days.end(); ++it) {
            const std::optional<qint64> key = dayKey(it.key());
            const std::optional<double> value = dayValue(it.value());
            // A day with an unreadable key or value is dropped, so countrySeries later counts it
            // as 1.0.
            if (key && value) country.days.insert(*key, *value);
        }
    }
    return country;
}

bool countsAsNodeCountry(const QString& code, const QList<ServerNode>& nodes) {
    return !code.isEmpty() && code != u"XX" && !nodes.isEmpty();
}

// A uniform integer below `bound` and a real in [0, 1) from the raw
// draws, scaled by hand: the standard distributions differ between
// libraries, the engine's draws do not.
int drawBelow(std::mt19937& engine, int bound) {
    // The product is formed in 64 bits and its upper half kept, so the result stays below a
    // positive `bound`: a draw of 2^31 with bound 1000 gives 500.
    return static_cast<int>(static_cast<quint64>(engine()) * static_cast<quint64>(bound) >> 32);
}
double drawUnit(std::mt19937& engine) {
    return static_cast<double>(engine()) / 4294967296.0;
}
}  // namespace

ServerStatus ServerStatus::fromJson(const WireJson& reply) {
    ServerStatus status;
    if (!reply.is_object() || reply.empty()) return status;
    // An element without a code is dropped, since node counts and generated series are both found
    // by code.
    for (const ServerStatusCountry& country :
         readObjectList<ServerStatusCountry>(jsonMember(reply, "countries"), "server status country", &countryOf))
        if (!country.country.isEmpty()) status.countries.append(country);
    const WireJson& entitled = jsonMember(reply, "entitled");
    status.entitled = entitled.is_boolean() && entitled.get<bool>();
    // A window that starts after the last second of the year 9999 is none:
    // no date names it, and its days would run past the clock's range.
    const qint64 windowStart = integerPartOr(jsonMember(reply, "window_start"), 0);
    status.windowStart = windowStart <= kLatestWindowStart ? windowStart : 0;
    // Clamped as 64-bit before the cast, so no value is cut off on its way to int: 3650 becomes
    // 366. Zero and negative lengths survive on purpose of the range; countrySeries reads them as
    // no window, buildStatusWindow as the default length.
    status.windowDays = static_cast<int>(std::clamp<qint64>(
        integerPartOr(jsonMember(reply, "window_days"), kDefaultWindowDays), -100'000, kMaxWindowDays));
    status.updatedAt = integerPartOr(jsonMember(reply, "updated_at"), 0);
    return status;
}

ServerStatus mergeNodeCounts(const ServerStatus& status, const ServerStatusNodeGroups& groups) {
    QHash<QString, int> counts;
    for (const auto& [key, nodes] : groups) {
        const QString code = key.toUpper();
        // Keys that differ only in case add up: "de" with 2 nodes and "DE" with 3 count as 5.
        if (countsAsNodeCountry(code, nodes)) counts[code] += static_cast<int>(nodes.size());
    }
    ServerStatus merged = status;
    // The copy may carry an earlier total, so the sum starts again. Groups whose country the
    // status does not name are left out of it.
    merged.totalNodes = 0;
    for (ServerStatusCountry& country : merged.countries) {
        country.nodes = counts.value(country.country, 0);
        merged.totalNodes += country.nodes;
    }
    return merged;
}

ServerStatus statusFromNodeGroups(const ServerStatusNodeGroups& groups, const ServerStatus& status) {
    if (groups.isEmpty()) return status;
    ServerStatusNodeGroups sorted = groups;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ServerStatus made;
    for (const auto& [key, nodes] : sorted) {
        if (!countsAsNodeCountry(key, nodes)) continue;
        ServerStatusCountry country;
        country.country = key.toUpper();
        country.nodes = static_cast<int>(nodes.size());
        country.online = true;
        made.countries.append(country);
        made.totalNodes += country.nodes;
    }
    if (made.countries.isEmpty()) return status;
    made.entitled = false;
    made.windowStart = 0;
    // Length and time carry over because buildStatusWindow still needs them to place the window.
    made.windowDays = status.windowDays;
    made.updatedAt = status.updatedAt;
    return made;
}

ServerStatus buildStatusWindow(const ServerStatus& status, qint64 nowSeconds) {
    if (status.countries.isEmpty()) return status;
    const qint64 now = status.updatedAt > 0 ? status.updatedAt : nowSeconds;
    const int days = status.windowDays > 0 ? status.windowDays : ServerStatus::kDefaultWindowDays;
    // The remainder of a negative number is negative in C++, so a day is added and the remainder
    // taken again. 100000 gives 13600 and a day start of 86400; -1 gives 86399 and a day start of
    // -86400.
    const qint64 dayStart = saturatingSub(now, ((now % kDay) + kDay) % kDay);
    // The current day is itself part of the window, so 30 days start 29 days before it.
    const qint64 start = saturatingSub(dayStart, saturatingMul(days - 1, kDay));
    ServerStatus built = status;
    built.entitled = false;
    built.windowStart = start;
    built.windowDays = days;
    // Replaces `online` and the days of every country, whatever the reply held; node counts stay
    // as copied.
    for (ServerStatusCountry& country : built.countries) {
        country.online = true;
        country.days = dailyAvailability(country.country, start, days);
    }
    return built;
}

QMap<qint64, double> dailyAvailability(const QString& code, qint64 start, int days) {
    qint64 hash = 17;
    // Masking to 31 bits at each step keeps the hash non-negative and the product far from
    // overflow. "DE" runs 17 → 595 → 18514.
    for (const QChar unit : code) hash = (hash * 31 + unit.unicode()) & 0x7FFFFFFF;
    QMap<qint64, double> series;
    for (int j = 0; j < days; ++j) {
        const qint64 t = saturatingAdd(start, saturatingMul(j, kDay));
        // Rounds down for negative times too: -1 and -86400 both belong to day -1, where plain
        // division would put -1 in day 0.
        const qint64 dayNumber = t >= 0 ? t / kDay : -((-t + kDay - 1) / kDay);
        // Seeded by the calendar day and not by `j`, so a day keeps its value when the window
        // moves. "DE" on day 20000 gives 18514 * 31 + 20000 = 593934.
        const qint64 seed = (hash * 31 + dayNumber) & 0x7FFFFFFF;
        std::mt19937 engine(static_cast<std::mt19937::result_type>(seed));
        double value = 1.0;
        // The first draw decides whether the day dips, the second how far: 0.5 gives 0.9895.
        // Swapping the draws or adding one before them changes the generated values.
        if (drawBelow(engine, 1000) < 15) value = 0.98 + drawUnit(engine) * 0.019;
        series.insert(t, value);
    }
    return series;
}

QList<double> countrySeries(const ServerStatus& status, const ServerStatusCountry& country) {
    QList<double> series;
    if (status.windowStart <= 0 || status.windowDays <= 0) return series;
    series.reserve(status.windowDays);
    // With windowStart 86400 and two days, the keys looked up are 86400 and 172800; days outside
    // the window are ignored.
    for (int j = 0; j < status.windowDays; ++j)
        series.append(country.days.value(saturatingAdd(status.windowStart, saturatingMul(j, kDay)), 1.0));
    return series;
}

double countryUptime(const ServerStatus& status, const ServerStatusCountry& country) {
    const QList<double> series = countrySeries(status, country);
    if (series.isEmpty()) return 1.0;
    double sum = 0;
    for (const double value : series) sum += value;
    // One day of 0.985 among 30 gives 29.985 / 30 = 0.9995.
    return sum / static_cast<double>(series.size());
}

double overallUptime(const ServerStatus& status) {
    if (status.countries.isEmpty()) return 1.0;
    double sum = 0;
    for (const ServerStatusCountry& country : status.countries) sum += countryUptime(status, country);
    return sum / static_cast<double>(status.countries.size());
}

int degradedCount(const ServerStatus& status) {
    // An empty optional does not equal false, so unknown countries stay out; `!c.online` would
    // test for a missing value instead.
    return static_cast<int>(std::count_if(status.countries.begin(), status.countries.end(),
                                          [](const ServerStatusCountry& c) { return c.online == false; }));
}
