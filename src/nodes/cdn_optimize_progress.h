#pragma once

#include "nodes/node_enums.h"

#include <QMetaType>

// What the running or last CDN optimisation is doing; a new value is
// published for every change.
struct CdnOptimizeProgress {
    CdnTestPhase phase = CdnTestPhase::idle;
    // Candidates finished (ping) or the position of the one under test (speed).
    int done = 0;
    int total = 0;
    // Best speed so far in Mbit/s as reported (three times the measured value).
    double bestMbps = 0;

    bool operator==(const CdnOptimizeProgress&) const = default;
};

Q_DECLARE_METATYPE(CdnOptimizeProgress)
