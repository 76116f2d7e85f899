/*
 * Keeps the latest clock offset in one process-wide slot, stamped with monotonic time, and each
 * new record replaces the one before.
 */
#include "api/clock_evidence.h"

#include "core/clock.h"

namespace {
std::optional<ClockEvidence>& stored() {
    static std::optional<ClockEvidence> evidence;
    return evidence;
}
}  // namespace

std::optional<ClockEvidence> ClockEvidence::last() {
    return stored();
}

void ClockEvidence::record(qint64 offsetMs) {
    stored() = ClockEvidence{offsetMs, Clock::instance().monotonic()};
}

void ClockEvidence::clearForTesting() {
    stored().reset();
}
