#pragma once

#include "fake_service.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <vector>

inline double medianMicros(std::vector<qint64>& nanos) {
    if (nanos.empty()) return 0;
    std::sort(nanos.begin(), nanos.end());
    return static_cast<double>(nanos[nanos.size() / 2]) / 1000.0;
}

// The counters of the paired request benchmarks that make bench compares:
// the median time of one measured request, that of one baseline request
// (the two taken in turns, so a slower spell of the machine falls on both
// alike), and the rate of both together. Both benchmarks report the same
// counters (the CSV report refuses runs whose counters differ).
inline void reportPairedRequestTimes(benchmark::State& state, std::vector<qint64>& measured,
                                     std::vector<qint64>& baseline) {
    if (measured.empty() || baseline.empty()) return;
    state.counters["median_us"] = benchmark::Counter(medianMicros(measured));
    state.counters["baseline_us"] = benchmark::Counter(medianMicros(baseline));
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(measured.size() + baseline.size()), benchmark::Counter::kIsRate);
}

// The fake service keeps every request it answers; over a long run that
// record would grow by kilobytes a request and slow every later one (the
// sealed ones more), so the request benchmarks drop it now and then.
inline void forgetRequestsNowAndThen(FakeService& service, std::size_t done) {
    if (done % 256 == 0) service.clearRequests();
}

// Times `measured` and `baseline` (each one request, answering whether it
// succeeded) in turns, the order changing every iteration, and reports the
// median of each.
template <typename Measured, typename Baseline>
void timeInTurns(benchmark::State& state, FakeService& service, Measured measured, Baseline baseline) {
    std::vector<qint64> measuredNanos;
    std::vector<qint64> baselineNanos;
    QElapsedTimer timer;
    bool measuredFirst = false;
    for (auto _ : state) {
        measuredFirst = !measuredFirst;
        for (const bool isMeasured : {measuredFirst, !measuredFirst}) {
            timer.start();
            const bool ok = isMeasured ? measured() : baseline();
            (isMeasured ? measuredNanos : baselineNanos).push_back(timer.nsecsElapsed());
            if (!ok) return state.SkipWithError("request failed");
        }
        forgetRequestsNowAndThen(service, measuredNanos.size());
    }
    reportPairedRequestTimes(state, measuredNanos, baselineNanos);
}
