// One layout and paint pass of the home page (the header with its entries,
// the subscription card, the connection area and the node panel) in each of
// its three arrangements, 768 wide: 720 high (full), 520 (medium) and 420
// (compact), rendered into an image in the software raster of the offscreen
// platform. The account has a plan with 60 % of its traffic left and the
// node list 300 nodes; the connection is down.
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
#include "core/clock.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"
#include "home/home_controller.h"
#include "home/ui/desktop_layout.h"
#include "home/ui/home_page.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_api.h"
#include "nodes/node_repository.h"
#include "nodes/server_list_controller.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr qint64 kGiB = 1'073'741'824;

// The home page over its controllers, with the account's data published.
class HomeUnderTest {
public:
    // The initialisers run in member declaration order, later ones taking references to members
    // declared above them. The body then goes from data to view: settings are loaded, the nodes
    // fetched, one selected and the account published before the controller and page are built, so
    // the page starts with its content in place.
    HomeUnderTest()
        : storage(LocalStorage::load(dir.path())),
          api(settingsFor()),
          coreConfigApi(api),
          coreConfig(coreConfigApi),
          settings(std::make_shared<VpnSettingsController>(*storage)),
          ruleSetApi(api),
          ruleSets(*storage, ruleSetApi),
          networkStack(stackSettings()),
          nodeApi(api),
          repository(nodeApi, 300, {"JP", "US", "SG", "HK", "TW", "KR", "DE", "GB", "FR", "NL"}),
          serverList(repository, *storage, &sealKey, networkStack, nullptr),
          userApi(api),
          userRepository(userApi),
          user(userRepository),
          vpn(std::make_shared<VpnConnectionController>(serverList, coreConfig, *settings, ruleSets, *storage,
                                                        networkStack)) {
        coreConfig.loadBuiltInConfigs();
        settings->onInit();
        ServiceRegistry::instance().put<VpnSettingsController>(settings);
        ServiceRegistry::instance().put<VpnConnectionController>(vpn);
        // Driven to its end here, because the next line indexes the list and at(150) needs at
        // least 151 nodes.
        driveTask(serverList.refreshNodes());
        serverList.selectNode(serverList.nodes().at(150));
        serverList.recordLatency(1150, 86);
        UserSubscription subscription;
        subscription.planId = 3;
        subscription.plan = UserPlan{QStringLiteral("Pro 100 GB"), std::nullopt, 1};
        // The two amounts below add up to 40 GiB, so 60 of these 100 remain.
        subscription.transferEnable = 100 * kGiB;
        subscription.u = 8 * kGiB;
        subscription.d = 32 * kGiB;
        // Counted from the current clock, so the plan is 2'592'000 seconds from expiry whenever
        // the benchmark runs.
        subscription.expiredAt = Clock::instance().epochSeconds() + 30 * 86'400;
        subscription.resetDay = 12;
        user.publishSubscription(subscription);
        user.publishUserInfo(UserInfo{});
        home = std::make_unique<HomeController>(user, serverList, *vpn, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, *storage);
        window = std::make_unique<QWidget>();
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        page = new HomePage(*home, window.get());
        // Qt holds back the resize events of a hidden widget until it is shown, so pass() needs a
        // visible window to trigger layout at once.
        window->show();
    }
    // The window goes first because it deletes its child page, which was built on the controller;
    // the controller goes next, while the members it was given are still alive. The registry
    // entries are removed before those members go away.
    ~HomeUnderTest() {
        window.reset();
        home.reset();
        ServiceRegistry::instance().remove<VpnConnectionController>();
        ServiceRegistry::instance().remove<VpnSettingsController>();
    }

    // Must run before pass(), which paints into the image allocated here. Processing events lets
    // pending layout work finish, so the arrangement can be read afterwards.
    void sizeTo(int height) {
        window->resize(768, height);
        page->setGeometry(0, 0, 768, height);
        QCoreApplication::processEvents();
        image = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // A layout pass (the page moved off its size and back) and a paint.
    void pass(int height) {
        // Resizing to the current size would send no event, so the height drops by one first: 720
        // goes to 719 and back, two resizes per pass.
        page->resize(768, height - 1);
        page->resize(768, height);
        // Delivers the posted layout requests now, so their cost falls inside this pass, while
        // other posted events stay out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Rendering draws over what is there, so without clearing, translucent parts would blend
        // with the previous pass.
        image.fill(Qt::transparent);
        window->render(&image);
    }

    static ApiClient::Settings settingsFor() {
        ApiClient::Settings settings;
        settings.baseUrl = QStringLiteral("http://127.0.0.1:9");
        return settings;
    }
    static NetworkStackService::Settings stackSettings() {
        NetworkStackService::Settings settings;
        settings.followSystemConnectivity = false;
        return settings;
    }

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
    BenchNodeCatalogue repository;
    BenchSealKey sealKey;
    ServerListController serverList;
    UserApi userApi;
    UserRepository userRepository;
    UserController user;
    std::shared_ptr<VpnConnectionController> vpn;
    std::unique_ptr<HomeController> home;
    std::unique_ptr<QWidget> window;
    HomePage* page = nullptr;
    QImage image;
};

// The application must exist before any widget, and building and sizing the page stay outside the
// timed loop. The arrangement is compared once after the loop, back at the full height, so a run
// that no longer matches its label is reported as an error.
void BM_HomePageLayoutAndPaint(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    const int height = static_cast<int>(state.range(0));
    HomeUnderTest home;
    home.sizeTo(height);
    const DesktopLayout::Arrangement arrangement = home.page->desktopLayout()->arrangement();
    state.SetLabel(arrangementName(arrangement));
    for (auto _ : state) home.pass(height);
    if (home.page->desktopLayout()->arrangement() != arrangement) state.SkipWithError("the arrangement changed");
}

}  // namespace

BENCHMARK(BM_HomePageLayoutAndPaint)->Arg(720)->Arg(520)->Arg(420)->Unit(benchmark::kMicrosecond);
