#pragma once

#include "core/enum_text.h"

VESK_ENUM(LatencyLevel, "LatencyLevel", unknown, good, medium, poor);
VESK_ENUM(SpeedLevel, "SpeedLevel", unknown, fast, medium, slow);
VESK_ENUM(CdnTestPhase, "CdnTestPhase", idle, fetchingData, pingTest, speedTest, done);
// Sort order of the node list.
VESK_ENUM(NodeSortMode, "_Mode", latency, speed);
// Steps of the node test flow.
VESK_ENUM(NodeTestPhase, "_Phase", pickMode, pickCountry, pickNodes, running, result);
