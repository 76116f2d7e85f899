#pragma once

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <algorithm>
#include <vector>

// The counters of the request benchmarks that make bench compares: the
// median time of one request and the request rate. Every benchmark of that
// comparison reports the same counters (the CSV report refuses runs whose
// counters differ, and with random interleaving any of them may come first).
inline void reportRequestTimes(benchmark::State& state, std::vector<qint64>& nanos) {
    if (nanos.empty()) return;
    std::sort(nanos.begin(), nanos.end());
    state.counters["median_us"] = benchmark::Counter(static_cast<double>(nanos[nanos.size() / 2]) / 1000.0);
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(nanos.size()), benchmark::Counter::kIsRate);
}
