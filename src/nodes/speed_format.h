#pragma once

#include "nodes/node_enums.h"

#include <QString>

// Mbit/s of a speed in bytes per second: × 8 ÷ 1,000,000.
double speedTestMbps(qint64 bytesPerSecond);
// 0 or less unknown, below 10 slow, below 50 medium, from 50 on fast.
SpeedLevel speedLevelOf(double mbps);
// A speed's figure: from 100 on the whole number, cut and not rounded
// ("123" for 123.4); below 100 one decimal ("45.7" for 45.67, "100.0" for 99.96).
QString formatSpeedFigure(double mbps);
