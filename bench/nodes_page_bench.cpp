// The nodes page with 300 nodes in 24 countries, 768 × 720, rendered into an
// image in the software raster of the offscreen platform:
// - BM_NodesPageFirstPaint: the page made, laid out and painted once, the
//   first country open;
// - BM_NodesPageLatencyRelayout: every group open, latencies arrive for all
//   300 nodes (one table change each, sorting on), then the relayout the
//   changes ask for and one paint.
#include "account/user_api.h"
#include "account/user_controller.h"
#include "account/user_repository.h"
#include "api/api_client.h"
#include "api/core_config_api.h"
#include "api/core_config_service.h"
#include "api/rule_set_api.h"
#include "api/rule_set_service.h"
#include "api/seal_key_service_interface.h"
#include "bench_app.h"
#include "bench_nodes.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_log.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_api.h"
#include "nodes/node_probe_service.h"
#include "nodes/node_repository.h"
#include "nodes/nodes_controller.h"
#include "nodes/server_list_controller.h"
#include "nodes/ui/country_group_section.h"
#include "nodes/ui/node_tile.h"
#include "nodes/ui/nodes_page.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

namespace {

// The fixture, the recording loop and the tile check all share this count. Spread over 24
// countries it averages 12.5 nodes each, so the groups cannot all be the same size.
constexpr int kListedNodes = 300;
const QStringList kCountries{"JP", "US", "SG", "HK", "TW", "KR", "DE", "GB", "FR", "NL", "CA", "AU",
                             "IN", "TR", "BR", "AE", "MY", "VN", "TH", "ID", "PH", "IT", "ES", "CH"};

// The nodes page over its controllers, with the node list loaded.
class NodesUnderTest {
public:
    NodesUnderTest()
        : storage(LocalStorage::load(dir.path())),
          api(offlineApiSettings()),
          coreConfigApi(api),
          coreConfig(coreConfigApi),
          settings(std::make_shared<VpnSettingsController>(*storage)),
          ruleSetApi(api),
          ruleSets(*storage, ruleSetApi),
          networkStack(stillStackSettings()),
          nodeApi(api),
          repository(nodeApi, kCountries, kListedNodes, QStringLiteral("bench"), false, 7),
          serverList(repository, *storage, &sealKey, networkStack, nullptr),
          probes(serverList, coreConfig),
          userApi(api),
          userRepository(userApi),
          user(userRepository),
          vpn(std::make_shared<VpnConnectionController>(serverList, coreConfig, *settings, ruleSets, *storage,
                                                        networkStack)),
          controller(serverList, probes, *vpn, *storage, user) {
        coreConfig.loadBuiltInConfigs();
        driveTask(serverList.refreshNodes());
        // Needs the refresh above to have finished, because at(0) requires a non-empty list.
        serverList.selectNode(serverList.nodes().at(0));
        // With sorting on, a recorded latency can move a tile within its group as well as change
        // its text.
        driveTask(controller.setSortByLatency(true));
        controller.setExpandedCountry(kCountries.first());
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        window->show();
        // Made once at the window's size and reused for each frame, so allocating it is not part
        // of the timings.
        image = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
    }

    // The window is the page's parent and deletes it unless the caller does so first. The explicit
    // show() is needed because a child added to a window that is already visible stays hidden.
    NodesPage* makePage() {
        NodesScreenServices services;
        services.serverList = &serverList;
        services.probe = &probes;
        services.networkStack = &networkStack;
        auto* page = new NodesPage(controller, services, window.get());
        page->setGeometry(window->rect());
        page->show();
        return page;
    }
    // Runs the queued rebuilds and layout requests, then paints the window.
    void settleAndPaint() {
        // Delivers posted events directly instead of turning the event loop, so a frame includes
        // the pending work but no waiting.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // render() draws over what the image already holds, so the previous frame has to be
        // cleared first.
        image.fill(Qt::transparent);
        window->render(&image);
    }

    // Members are built in this order, whatever the initializer list says, and destroyed in
    // reverse. The directory therefore exists before the storage loads from it and outlives it,
    // and the window takes its page down while the controllers the page refers to are still alive.
    QTemporaryDir dir;
    std::shared_ptr<LocalStorage> storage;
    ApiClient api;
    CoreConfigApi coreConfigApi;
    CoreConfigService coreConfig;
    std::shared_ptr<VpnSettingsController> settings;
    RuleSetApi ruleSetApi;
    RuleSetService ruleSets;
    NetworkStackService networkStack;
    NodeApi nodeApi;
    CatalogueRepository repository;
    // Has to stay above serverList, whose constructor is given its address.
    FixedSealKey sealKey{QStringLiteral("bench")};
    ServerListController serverList;
    NodeProbeService probes;
    UserApi userApi;
    UserRepository userRepository;
    UserController user;
    std::shared_ptr<VpnConnectionController> vpn;
    NodesController controller;
    std::unique_ptr<QWidget> window;
    QImage image;
};

void BM_NodesPageFirstPaint(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    NodesUnderTest nodes;
    for (auto _ : state) {
        NodesPage* page = nodes.makePage();
        nodes.settleAndPaint();
        if (page->body() != NodesPage::Body::list) state.SkipWithError("the list is not shown");
        // Teardown is kept out of the timing. Objects the page released with deleteLater() would
        // otherwise pile up from one iteration to the next, since settleAndPaint() does not
        // deliver deferred deletes outside an event loop.
        state.PauseTiming();
        delete page;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void BM_NodesPageLatencyRelayout(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    NodesUnderTest nodes;
    NodesPage* page = nodes.makePage();
    nodes.settleAndPaint();
    // Every group open at once: more tiles than the screen ever holds.
    for (CountryGroupSection* section : page->groupList()->sections()) section->setOpen(true, false);
    nodes.settleAndPaint();
    // A group left closed would make the relayout cheaper than the case being measured.
    if (page->findChildren<NodeTile*>().size() != kListedNodes) state.SkipWithError("not every tile is shown");
    int round = 0;
    for (auto _ : state) {
        ++round;
        // Latencies run from 20 to 499. As 37 and 480 share no factor, the 300 values in a round
        // all differ, and adding 11 per round changes each node's value every time. Node 12 gets
        // 20 + 455 = 475 in round 1 and 497 in round 3, then wraps to 28 in round 4, so the sorted
        // order keeps changing too.
        for (int i = 0; i < kListedNodes; ++i)
            nodes.serverList.recordLatency(1000 + i, 20 + (i * 37 + round * 11) % 480);
        nodes.settleAndPaint();
    }
    // Counted again after the last round, so the report shows how many tiles the page held once
    // the relayouts were done.
    state.counters["tiles"] = static_cast<double>(page->findChildren<NodeTile*>().size());
}

}  // namespace

BENCHMARK(BM_NodesPageFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodesPageLatencyRelayout)->Unit(benchmark::kMillisecond);
