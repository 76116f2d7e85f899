#pragma once

#include "core/enum_text.h"

VESK_ENUM(LatencyLevel, "LatencyLevel", unknown, good, medium, poor);
VESK_ENUM(SpeedLevel, "SpeedLevel", unknown, fast, medium, slow);
VESK_ENUM(CdnTestPhase, "CdnTestPhase", idle, fetchingData, pingTest, speedTest, done);
// What find-best measures.
VESK_ENUM(FindBestMode, "_Mode", latency, speed);
// The steps of find-best, in the only order they are walked.
VESK_ENUM(FindBestPhase, "_Phase", pickCountry, pickNodes, pickMode, running, result);
