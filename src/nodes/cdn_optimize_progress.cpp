/*
 * Turns a progress value into a whole percentage for text and a fraction for the bar, on which the
 * ping and speed phases lie end to end.
 */
#include "nodes/cdn_optimize_progress.h"

namespace {
constexpr double kPingShare = 0.6;
}  // namespace

int optimizeProgressPercent(const CdnOptimizeProgress& progress) {
    if (progress.total < 1) return 0;
    // Widened to 64 bits first, so the multiplication cannot overflow int; 1 of 3 gives 33.
    return static_cast<int>(static_cast<qint64>(progress.done) * 100 / progress.total);
}

double optimizeProgressBarValue(const CdnOptimizeProgress& progress) {
    switch (progress.phase) {
        case CdnTestPhase::done:
            return 1;
        case CdnTestPhase::pingTest:
        case CdnTestPhase::speedTest: {
            if (progress.total < 1) return 0;
            const double share = static_cast<double>(progress.done) / progress.total;
            // 5 of 10 gives 0.3 while pinging and 0.8 in the speed phase.
            return progress.phase == CdnTestPhase::pingTest ? share * kPingShare
                                                            : kPingShare + share * (1 - kPingShare);
        }
        case CdnTestPhase::idle:
        case CdnTestPhase::fetchingData:
            break;
    }
    return 0;
}
