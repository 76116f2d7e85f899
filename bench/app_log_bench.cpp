#include "bench_app.h"
#include "core/app_log.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Lets the deferred writes run until nothing is pending.
void drainLog() {
    for (int turn = 0; turn < 1000 && AppLog::pendingLineCount() > 0; ++turn) QCoreApplication::processEvents();
}

// What a caller pays for one info line with the daily file open: format,
// queue, schedule. The file write itself runs outside the timed part.
void BM_AppLogInfo(benchmark::State& state) {
    ensureBenchApp();
    QTemporaryDir dir;
    if (!dir.isValid()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    AppLog::setConsoleEnabled(false);
    AppLog::openDailyLogFile(dir.path());
    if (!AppLog::currentLogPath()) {
        state.SkipWithError("log file not opened");
        return;
    }
    constexpr int kLinesPerDrain = 1024;  // well below the 4096 pending cap
    const QString message = QStringLiteral("[ping] node 42 latency 37 ms");
    int sinceDrain = 0;
    for (auto _ : state) {
        AppLog::info(message);
        if (++sinceDrain == kLinesPerDrain) {
            state.PauseTiming();
            drainLog();
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }
    drainLog();
    state.SetItemsProcessed(state.iterations());
    AppLog::setSinkForTesting(nullptr, {});
}
BENCHMARK(BM_AppLogInfo);

}  // namespace
