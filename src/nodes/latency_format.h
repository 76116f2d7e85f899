#pragma once

#include "nodes/node_enums.h"

#include <QString>

#include <optional>

// A measured latency's class: none or below 1 ms unknown, up to 200 ms
// good, up to 400 ms medium, above that poor.
LatencyLevel latencyLevelOf(std::optional<int> latencyMs);
// "87ms" below 500 ms, "500+ms" from there on.
QString formatLatency(int latencyMs);
