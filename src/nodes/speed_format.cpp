/*
 * Turns a byte rate into megabits per second, sorts that figure into a level and prints it.
 */
#include "nodes/speed_format.h"

#include <cmath>

namespace {
constexpr double kFastFrom = 50;
constexpr double kMediumFrom = 10;
constexpr double kWholeFrom = 100;
}  // namespace

double speedTestMbps(qint64 bytesPerSecond) {
    return static_cast<double>(bytesPerSecond) * 8 / 1'000'000;
}

SpeedLevel speedLevelOf(double mbps) {
    // The negated test also catches NaN, which fails every comparison and would otherwise end up
    // as slow.
    if (!(mbps > 0)) return SpeedLevel::unknown;
    if (mbps >= kFastFrom) return SpeedLevel::fast;
    if (mbps >= kMediumFrom) return SpeedLevel::medium;
    return SpeedLevel::slow;
}

QString formatSpeedFigure(double mbps) {
    if (mbps >= kWholeFrom) return QString::number(static_cast<qint64>(std::trunc(mbps)));
    return QString::number(mbps, 'f', 1);
}
