#pragma once

#include "core/wire_json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

struct ServerNode;

// One country of the server status.
struct ServerStatusCountry {
    // Upper-case country code.
    QString country;
    // Nodes of the country in the local node list (never read from the reply).
    int nodes = 0;
    // Present only when the reply gave a JSON boolean.
    std::optional<bool> online;
    // A day's start (UTC midnight, epoch seconds) → availability in 0 … 1.
    QMap<qint64, double> days;

    bool operator==(const ServerStatusCountry&) const = default;
};

// The state of the service per country over a window of days. A value:
// every operation returns a new one.
struct ServerStatus {
    static constexpr int kDefaultWindowDays = 30;
    // The longest window: every day of it is drawn, and generated for every
    // country of a status that is not entitled.
    static constexpr int kMaxWindowDays = 366;

    // Only the JSON value true: the reply's own per-country data is shown.
    bool entitled = false;
    QList<ServerStatusCountry> countries;
    int totalNodes = 0;
    // First day of the window (a UTC midnight); 0 means no window.
    qint64 windowStart = 0;
    int windowDays = kDefaultWindowDays;
    // Time of the service's data; 0 means unknown.
    qint64 updatedAt = 0;

    // The reply of "/api/v1/app/server/status". A "countries" element that
    // is not an object, or a "country" of another type than text (or null),
    // throws WireTypeError. An empty object gives the empty status. A
    // "window_start" after the year 9999 gives no window; a "window_days"
    // above kMaxWindowDays reads as kMaxWindowDays.
    static ServerStatus fromJson(const WireJson& reply);
    bool operator==(const ServerStatus&) const = default;
};

// Node groups keyed by country code, as ServerListController::groupByCountry gives them.
using ServerStatusNodeGroups = QList<std::pair<QString, QList<ServerNode>>>;

// Each country takes its node count from `groups` (keys upper-cased; empty,
// "XX" and empty groups skipped); totalNodes is their sum.
ServerStatus mergeNodeCounts(const ServerStatus& status, const ServerStatusNodeGroups& groups);
// A status that names no country: one online country per node group
// (sorted by code, empty, "XX" and empty groups left out), not entitled,
// no window. Unchanged when no group qualifies.
ServerStatus statusFromNodeGroups(const ServerStatusNodeGroups& groups, const ServerStatus& status);
// The generated window: `windowDays` (30 unless above 0) days ending with
// the day of `updatedAt` (or `nowSeconds` when unknown), every country
// online with its daily series. Unchanged without countries.
ServerStatus buildStatusWindow(const ServerStatus& status, qint64 nowSeconds);
// A deterministic availability per day for a country: the same code and
// day always give the same value, 1.0 on most days and in [0.98, 0.999)
// on about 1.5 % of them.
QMap<qint64, double> dailyAvailability(const QString& code, qint64 start, int days);

// The per-day values of the window, oldest first, a missing day 1.0;
// empty without a window (windowStart 0 or windowDays ≤ 0).
QList<double> countrySeries(const ServerStatus& status, const ServerStatusCountry& country);
// The mean of the window's days, a missing day 1.0; 1.0 without a window.
double countryUptime(const ServerStatus& status, const ServerStatusCountry& country);
// The mean of the countries' uptimes (each weighs the same); 1.0 without countries.
double overallUptime(const ServerStatus& status);
// Countries whose `online` is false (none given is not counted).
int degradedCount(const ServerStatus& status);
