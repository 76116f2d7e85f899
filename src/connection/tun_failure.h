#pragma once

#include "connection/connection_enums.h"

#include <QMap>
#include <QMetaType>
#include <QString>

#include <optional>

// One failed connect attempt as the native VPN bridge reports it; at most
// one per attempt.
struct TunFailure {
    TunFailureKind kind = TunFailureKind::startFailed;
    // A native error message, "ne_probe_timeout" or the watchdog's text.
    std::optional<QString> detail;
    // The attempt ran in system-proxy mode; false for every failure made
    // from a known native code.
    bool compat = false;
    // Watchdog failures only: "ne_status", "core_ring" and, when the
    // provider answered, "probe".
    std::optional<QMap<QString, QString>> diagnostics;

    bool operator==(const TunFailure& other) const = default;
};
Q_DECLARE_METATYPE(TunFailure)

// A traffic reading of the tunnel: the current amount and the running total.
// Nothing on this platform publishes one.
struct TrafficSample {
    qint64 current = 0;
    qint64 total = 0;

    bool operator==(const TrafficSample& other) const = default;
};
Q_DECLARE_METATYPE(TrafficSample)
