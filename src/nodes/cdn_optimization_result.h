#pragma once

#include "core/wire_json.h"

#include <QString>

#include <optional>

// The CDN address the optimiser found for one IP family of a country.
struct CdnOptimizedIp {
    qint64 sourceNodeId = 0;
    // The provider's key, as in the node's cdnProvider.
    QString providerKey;
    // IPv4 dotted quad or IPv6 text.
    QString ip;
    // Mbit/s as the optimiser states it (three times the measured value).
    std::optional<double> speedMbps;

    // {"source_node_id", "provider_key", "ip"}, "speed_mbps" only when known.
    WireJson toJson() const;
    // None unless `value` is an object with an integer "source_node_id" and
    // text "provider_key" and "ip"; such an object whose "speed_mbps" is
    // neither a number nor null or absent throws NodeFormatError.
    static std::optional<CdnOptimizedIp> fromJson(const WireJson& value);
};

// One country's optimisation result: at most one address per family.
struct CdnOptimizationResult {
    QString country;
    std::optional<CdnOptimizedIp> v4;
    std::optional<CdnOptimizedIp> v6;
    // Epoch milliseconds.
    qint64 testedAtMs = 0;

    // "country", "v4" and "v6" when present, "tested_at".
    WireJson toJson() const;
    // The current form, or the legacy flat form (neither "v4" nor "v6");
    // throws NodeFormatError on a malformed object.
    static CdnOptimizationResult fromJson(const WireJson& object);
};
