#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

// The last measured offset of the local clock: true time minus local time in
// milliseconds (positive when the local clock is behind), and when it was
// measured on the monotonic clock. The clock check records it; the error
// texts read it to tell a certificate failure caused by a wrong clock.
struct ClockEvidence {
    qint64 offsetMs = 0;
    std::chrono::milliseconds measuredAt{0};

    // The evidence of this run, none before the first measurement.
    static std::optional<ClockEvidence> last();
    // Records an offset measured now.
    static void record(qint64 offsetMs);
    static void clearForTesting();
};
