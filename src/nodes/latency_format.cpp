/*
 * Sorts a latency into a level and turns it into text, both by the fixed millisecond limits below.
 */
#include "nodes/latency_format.h"

namespace {
// Both level limits are inclusive: 200 is good, 201 medium, 400 medium, 401 poor.
constexpr int kGoodUpTo = 200;
constexpr int kMediumUpTo = 400;
constexpr int kShownUpTo = 500;
}  // namespace

LatencyLevel latencyLevelOf(std::optional<int> latencyMs) {
    if (!latencyMs || *latencyMs < 1) return LatencyLevel::unknown;
    if (*latencyMs <= kGoodUpTo) return LatencyLevel::good;
    if (*latencyMs <= kMediumUpTo) return LatencyLevel::medium;
    return LatencyLevel::poor;
}

QString formatLatency(int latencyMs) {
    if (latencyMs >= kShownUpTo) return QStringLiteral("500+ms");
    return QString::number(latencyMs) + QStringLiteral("ms");
}
