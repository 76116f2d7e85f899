// The traffic log paged to 1,000 records (100 pages of ten, about three
// records a day, so pages cut through days), 768 × 720 in the software
// raster of the offscreen platform:
// - BM_TrafficLogApplyPage: one page more: the records are regrouped by day,
//   the built cards brought up to date and the list measured and laid out
//   again (rows are appended, the built ones stay). Counters: the records
//   held at the end and the cards built per page.
#include "api/api_client.h"
#include "bench_app.h"
#include "core/app_log.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/overlay_host.h"
#include "support/fund_log_api.h"
#include "support/fund_log_controllers.h"
#include "support/ui/fund_log_page.h"
#include "support/ui/log_list_view.h"

#include <benchmark/benchmark.h>
#include <QApplication>

#include <chrono>
#include <memory>

namespace {
constexpr int kRecords = 1000;

// The traffic log of the service, answered from memory ten a page.
class MemoryTraffic final : public TrafficLogController {
public:
    using TrafficLogController::TrafficLogController;

protected:
    QCoro::Task<Page> fetchPage(int page) override {
        Page answer;
        answer.total = kRecords;
        for (int i = (page - 1) * LogPageApi::kPageSize; i < page * LogPageApi::kPageSize && i < kRecords; ++i)
            answer.items.append(TrafficLogEntry{1'000'000LL * (i % 7 + 1), 9'000'000LL * (i % 5 + 1),
                                                1'700'000'000 - 86'400LL * (i / 3), i % 3 == 0 ? 1.0 : 1.5});
        co_return answer;
    }
};

ApiClient::Settings settingsFor() {
    ApiClient::Settings settings;
    settings.baseUrl = QStringLiteral("http://127.0.0.1:9");
    return settings;
}

void BM_TrafficLogApplyPage(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    ApiClient api(settingsFor());
    StatApi statApi(api);
    TrafficLogRepository repository(statApi);
    qint64 pages = 0;
    qint64 built = 0;
    int held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto logs = std::make_unique<MemoryTraffic>(repository);
        auto window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        auto* page = new TrafficLogView(*logs, window.get());
        page->setGeometry(window->rect());
        window->show();
        driveTask(logs->refresh());
        QCoreApplication::processEvents();
        state.ResumeTiming();
        while (logs->hasMore()) {
            driveTask(logs->loadMore());
            ++pages;
            built += page->body()->list()->builtRows().size();
        }
        state.PauseTiming();
        held = static_cast<int>(logs->items().size());
        window.reset();
        logs.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["records"] = held;
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kAvgIterations);
    state.counters["seconds_per_page"] =
        benchmark::Counter(double(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cards_built_per_page"] = pages ? double(built) / double(pages) : 0;
}

}  // namespace

BENCHMARK(BM_TrafficLogApplyPage)->Unit(benchmark::kMillisecond)->Iterations(3);
