#pragma once

#include "nodes/node_enums.h"

#include <QColor>

#include <optional>

struct AppPalette;

// The colour of a latency's level: unknown in the secondary text colour,
// good in the success colour, medium in amber, poor in the error colour.
QColor latencyColor(std::optional<int> latencyMs, const AppPalette& palette);
QColor latencyLevelColor(LatencyLevel level, const AppPalette& palette);
