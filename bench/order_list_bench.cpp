// The orders page with 500 orders (all 50 pages loaded), 100 of them
// pending with a live countdown, 768 × 720 in the software raster of the
// offscreen platform:
// - BM_OrderListScrollFrame: one frame of scrolling, 90 px further down
//   (and back to the top at the end): the rows coming into view are built,
//   those leaving are dropped, and the page is drawn into an image.
// - BM_OrderListCountdownTick: one beat of the rows' shared 1 s tick: every
//   countdown in view recomputes and the rows repaint what changed.
#include "api/api_client.h"
#include "bench_app.h"
#include "core/app_log.h"
#include "core/clock.h"
#include "core/shared_tick.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/overlay_host.h"
#include "shop/order_api.h"
#include "shop/order_list_controller.h"
#include "shop/shop_repository.h"
#include "shop/ui/order_list_screen.h"
#include "shop/ui/order_row.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <memory>

namespace {
constexpr int kOrders = 500;
constexpr int kPendingEvery = 5;
constexpr int kOrderScrollStep = 90;

// The orders of the service, answered from memory ten a page.
class MemoryOrders final : public OrderListController {
public:
    using OrderListController::OrderListController;

protected:
    QCoro::Task<Page> fetchPage(int page) override {
        static const char* periods[] = {"month_price", "year_price", "deposit", "reset_price", "quarter_price"};
        const qint64 now = Clock::instance().epochSeconds();
        Page answer;
        answer.total = kOrders;
        for (int i = (page - 1) * OrderApi::kPageSize; i < page * OrderApi::kPageSize && i < kOrders; ++i) {
            WireJson order = WireJson::object();
            order["trade_no"] = "2025061400" + std::to_string(100000 + i);
            order["period"] = periods[i % 5];
            order["plan_id"] = 1 + i % 12;
            order["plan"] = {{"id", 1 + i % 12}, {"name", "Plan " + std::to_string(1 + i % 12)}};
            order["total_amount"] = 990 + 37 * i;
            order["balance_amount"] = i % 7 == 0 ? 500 : 0;
            order["created_at"] = now - 3600 * i;
            const bool pending = i % kPendingEvery == 0;
            order["status"] = pending ? 0 : 1 + i % 4;
            if (pending) order["expires_at"] = now + 600 + 13 * i;
            if (i % 5 == 2) order["get_amount"] = 990 + 37 * i + 200;
            answer.items.append(Order::fromJson(order));
        }
        co_return answer;
    }
};

// The system clock moved on by whole seconds on demand, so each beat of
// the benchmark finds every countdown one second further down.
class SteppedClock final : public Clock {
public:
    SteppedClock() { Clock::setInstance(this); }
    ~SteppedClock() override { Clock::setInstance(nullptr); }
    qint64 epochMicros() const override { return m_system.epochMicros() + m_offset; }
    std::chrono::milliseconds monotonic() const override { return m_system.monotonic(); }
    // Back to the start before the nearest deadline (10 min away) has passed.
    void step() { m_offset = m_offset >= 500'000'000 ? 0 : m_offset + 1'000'000; }

private:
    SystemClock m_system;
    qint64 m_offset = 0;
};

class OrdersUnderTest {
public:
    OrdersUnderTest() : api(settingsFor()), orderApi(api), repository(orderApi), orders(repository) {
        driveTask(orders.refresh());
        while (orders.hasMore()) driveTask(orders.loadMore());
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        page = new OrderListScreen(orders, window.get());
        page->setGeometry(window->rect());
        window->show();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        image = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
    }

    void frame() {
        QScrollBar* bar = page->list()->verticalScrollBar();
        bar->setValue(bar->value() + kOrderScrollStep >= bar->maximum() ? 0 : bar->value() + kOrderScrollStep);
        image.fill(Qt::transparent);
        window->render(&image);
    }
    void tick() {
        emit page->tick()->ticked();
        QCoreApplication::processEvents();
    }
    int countdownsInView() const {
        int shown = 0;
        for (OrderRow* row : page->builtRows()) shown += row->countdown() ? 1 : 0;
        return shown;
    }

    static ApiClient::Settings settingsFor() {
        ApiClient::Settings settings;
        settings.baseUrl = QStringLiteral("http://127.0.0.1:9");
        return settings;
    }

    ApiClient api;
    OrderApi orderApi;
    ShopRepository repository;
    MemoryOrders orders;
    std::unique_ptr<QWidget> window;
    OrderListScreen* page = nullptr;
    QImage image;
};

void BM_OrderListScrollFrame(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    OrdersUnderTest orders;
    if (orders.orders.items().size() != kOrders) state.SkipWithError("the pages did not load");
    qint64 built = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        orders.frame();
        built += orders.page->builtRows().size();
        ++frames;
    }
    state.counters["rows_built_per_frame"] = frames ? double(built) / double(frames) : 0;
    state.counters["orders"] = double(orders.orders.items().size());
}

void BM_OrderListCountdownTick(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    OrdersUnderTest orders;
    // Where the most countdowns are in view at once.
    int best = 0;
    int bestRow = 0;
    for (int row = 0; row < kOrders; row += 3) {
        orders.page->list()->scrollToRow(row);
        QCoreApplication::processEvents();
        if (const int shown = orders.countdownsInView(); shown > best) {
            best = shown;
            bestRow = row;
        }
    }
    orders.page->list()->scrollToRow(bestRow);
    QCoreApplication::processEvents();
    SteppedClock clock;
    for (auto _ : state) {
        clock.step();
        orders.tick();
    }
    state.counters["countdowns_in_view"] = orders.countdownsInView();
    state.counters["tick_holders"] = orders.page->tick()->holders();
}

}  // namespace

BENCHMARK(BM_OrderListScrollFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrderListCountdownTick)->Unit(benchmark::kMicrosecond);
