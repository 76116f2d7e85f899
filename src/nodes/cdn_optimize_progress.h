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

// The {pct} of the ping and speed phases: done × 100 ÷ total, cut to a
// whole number; 0 while the total is below 1.
int optimizeProgressPercent(const CdnOptimizeProgress& progress);
// The bar's value: the ping phase fills 0 … 0.6, the speed phase 0.6 … 1,
// done is 1; 0 (shown as a moving bar) for fetching and while the total is
// below 1.
double optimizeProgressBarValue(const CdnOptimizeProgress& progress);
