/*
 * Serves the process-wide clock through one replaceable pointer, with system_clock behind wall
 * time and steady_clock behind monotonic time.
 */
#include "core/clock.h"

namespace {
SystemClock g_systemClock;
Clock* g_clock = &g_systemClock;
}  // namespace

Clock& Clock::instance() {
    return *g_clock;
}

void Clock::setInstance(Clock* clock) {
    // The pointer does not own the clock, so a replacement must outlive its use.
    g_clock = clock ? clock : &g_systemClock;
}

qint64 SystemClock::epochMicros() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::chrono::milliseconds SystemClock::monotonic() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
}
