// The plans tab's first paint with a catalogue of 200 plans (reading the
// answer's plans, sorting them into the catalogue, building the tab and
// painting it 768 × 720), and one expand of a card with features and a
// period grid (building its expanded parts, laying the card out and
// painting it), in the software raster of the offscreen platform.
#include "api/api_client.h"
#include "bench_app.h"
#include "core/app_log.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"
#include "shop/plan_api.h"
#include "shop/plan_catalog_controller.h"
#include "shop/plan_repository.h"
#include "shop/ui/plan_card.h"
#include "shop/ui/plan_list.h"
#include "shop/ui/plans_page.h"
#include "shop/ui/plans_screen.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>

#include <memory>
#include <string>

namespace {

// One plan as the service sends it: periods, traffic, devices and a
// structured content with five features; every tenth a lifetime pack,
// every seventh a partner plan.
WireJson planJson(int i) {
    WireJson plan = WireJson::object();
    plan["id"] = 1000 + i;
    plan["name"] = "Plan " + std::to_string(i) + " · " + std::to_string(50 + i) + " GB";
    plan["sort"] = (i * 37) % 200;
    plan["transfer_enable"] = 50 + i;
    plan["device_limit"] = 1 + i % 6;
    plan["renew"] = 1;
    const bool lifetime = i % 10 == 0;
    plan["month_price"] = lifetime ? 0 : 990 + i;
    plan["quarter_price"] = lifetime ? WireJson() : WireJson(2700 + i);
    plan["half_year_price"] = WireJson();
    plan["year_price"] = lifetime ? WireJson() : WireJson(9600 + i);
    plan["onetime_price"] = lifetime ? WireJson(29900) : WireJson();
    plan["plan_type"] = i % 7 == 0 ? 1 : 0;
    plan["promoter_discount"] = i % 7 == 0 ? WireJson(10) : WireJson();
    plan["promoter_commission_rate"] = i % 7 == 0 ? WireJson(20) : WireJson();
    WireJson features = WireJson::array();
    for (const char* icon : {"speed", "devices_other", "shield", "support_agent", "public"})
        features.push_back({{"icon", icon}, {"text", std::string("Feature with ") + icon}, {"highlight", false}});
    plan["content"] = WireJson{
        {"tagline", "A plan for benchmarking"},
        {"features", features},
        {"footnote", "Traffic resets monthly"},
        {"highlight",
         i % 9 == 0}}.dump();
    return plan;
}

// Reads the plans from the answer's bytes on every fetch, as the real
// repository does from the service's answer.
class BytesRepository final : public PlanRepository {
public:
    BytesRepository(PlanApi& api, QByteArray answer) : PlanRepository(api), m_answer(std::move(answer)) {}
    QCoro::Task<QList<Plan>> fetchPlans() override {
        const WireJson data = parseWire(m_answer);
        QList<Plan> plans;
        plans.reserve(static_cast<qsizetype>(data.size()));
        for (const WireJson& element : data) plans.append(Plan::fromJson(element));
        co_return plans;
    }

private:
    QByteArray m_answer;
};

ApiClient::Settings unreachable() {
    ApiClient::Settings settings;
    settings.baseUrl = QStringLiteral("http://127.0.0.1:9");
    return settings;
}

QByteArray catalogueBytes(int count) {
    WireJson plans = WireJson::array();
    for (int i = 0; i < count; ++i) plans.push_back(planJson(i));
    return toWireBytes(plans);
}

struct Window {
    Window() {
        widget = std::make_unique<QWidget>();
        widget->resize(768, 720);
        AppTheme::apply(widget.get(), buildDefaultAppTheme());
        OverlayHost::install(widget.get());
        widget->show();
        image = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // One layout pass and one paint of the whole window.
    void paint() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        image.fill(Qt::transparent);
        widget->render(&image);
    }

    std::unique_ptr<QWidget> widget;
    QImage image;
};

void BM_PlansTabFirstPaint(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    ApiClient client(unreachable());
    PlanApi api(client);
    BytesRepository repository(api, catalogueBytes(200));
    Window window;
    qsizetype cards = 0;
    for (auto _ : state) {
        PlanCatalogController catalogue(repository);
        if (!driveTask(catalogue.reload()) || catalogue.plans().size() != 200) {
            state.SkipWithError("the catalogue did not load");
            break;
        }
        auto* screen = new PlansScreen(catalogue, {}, window.widget.get());
        screen->setGeometry(window.widget->rect());
        screen->show();
        // The screen rebuilds once the loads' changes have arrived.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        window.paint();
        cards = screen->packPage()->list()->cards().size() + screen->partnerPage()->list()->cards().size();
        delete screen;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["cards"] = static_cast<double>(cards);
}

void BM_PlanCardExpand(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    Window window;
    const Plan plan = Plan::fromJson(planJson(3));
    for (auto _ : state) {
        state.PauseTiming();
        auto* card = new PlanCard(plan, false, {}, {}, nullptr, window.widget.get());
        card->setGeometry(20, 20, 700, card->heightForWidth(700));
        card->show();
        window.paint();
        state.ResumeTiming();
        card->setExpanded(true);
        // The parts are laid out at their full size from the start; the
        // card's height is the window's, as when its expansion has ended.
        card->setGeometry(20, 20, 700, 680);
        window.paint();
        state.PauseTiming();
        if (!card->periodPicker() || !card->featureList()) state.SkipWithError("the card lacks its parts");
        delete card;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_PlansTabFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanCardExpand)->Unit(benchmark::kMicrosecond);
