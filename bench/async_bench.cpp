#include "core/async.h"

#include <benchmark/benchmark.h>

namespace {
int g_counter = 0;

QCoro::Task<> countOnce() {
    ++g_counter;
    co_return;
}

QCoro::Task<> failOnce() {
    throw std::runtime_error("expected");
    co_return;
}
}  // namespace

// Caller-side cost of starting a detached task that completes at once.
static void BM_FireAndForget(benchmark::State& state) {
    for (auto _ : state) fireAndForget(countOnce());
    benchmark::DoNotOptimize(g_counter);
}
BENCHMARK(BM_FireAndForget);

// The same with an escaping exception routed to the uncaught-error hook.
static void BM_FireAndForgetThrowing(benchmark::State& state) {
    int reported = 0;
    setUncaughtErrorHook([&](std::exception_ptr) { ++reported; });
    for (auto _ : state) fireAndForget(failOnce());
    setUncaughtErrorHook(nullptr);
    benchmark::DoNotOptimize(reported);
}
BENCHMARK(BM_FireAndForgetThrowing);
