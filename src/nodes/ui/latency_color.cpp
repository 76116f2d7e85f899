/*
 * Turns a latency into a palette colour in two steps, number to level and level to colour, so a
 * caller holding just the level gets the same colour as one holding the number.
 */
#include "nodes/ui/latency_color.h"

#include "core/ui/kit/app_palette.h"
#include "nodes/latency_format.h"

QColor latencyLevelColor(LatencyLevel level, const AppPalette& palette) {
    switch (level) {
        case LatencyLevel::good:
            return palette.success;
        case LatencyLevel::medium:
            return palette.amber;
        case LatencyLevel::poor:
            return palette.error;
        case LatencyLevel::unknown:
            break;
    }
    return palette.textSecondary;
}

QColor latencyColor(std::optional<int> latencyMs, const AppPalette& palette) {
    return latencyLevelColor(latencyLevelOf(latencyMs), palette);
}
