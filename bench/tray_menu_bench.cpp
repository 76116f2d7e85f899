// The tray menu for 300 nodes in 12 countries, every node with a latency, a
// signed-in user and the connection down: BM_BuildTrayMenu makes the model
// (what each refresh starts with), BM_TrayQMenuBuild turns it into the Linux
// tray's QMenu tree and disposes the previous one, as each refresh does.
#include "account/auth_api.h"
#include "account/auth_repository.h"
#include "account/auth_result.h"
#include "account/session_service.h"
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
#include "core/app_paths.h"
#include "core/local_storage.h"
#include "core/secure_store.h"
#include "home/desktop_shell_controller.h"
#include "home/tray_service.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_api.h"
#include "nodes/node_repository.h"
#include "nodes/server_list_controller.h"
#include "shell/qt_tray_backend.h"

#include <benchmark/benchmark.h>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kMenuNodes = 300;

// The desktop shell's controller over the services it reads.
class TrayShellUnderTest {
public:
    TrayShellUnderTest()
        : supportDir(dir.path()),
          storage(LocalStorage::load(dir.path())),
          secureStore(openSecureStore(true)),
          api(offlineApiSettings()),
          authApi(api),
          authRepository(authApi),
          session(authRepository, *secureStore),
          coreConfigApi(api),
          coreConfig(coreConfigApi),
          settings(*storage),
          ruleSetApi(api),
          ruleSets(*storage, ruleSetApi),
          networkStack(stillStackSettings()),
          nodeApi(api),
          repository(nodeApi, {"JP", "US", "SG", "HK", "TW", "KR", "DE", "GB", "FR", "NL", "CA", "AU"}, kMenuNodes,
                     "tray-bench"),
          serverList(repository, *storage, &sealKey, networkStack, nullptr),
          vpn(serverList, coreConfig, settings, ruleSets, *storage, networkStack),
          shell(*storage, session, vpn, serverList, settings) {
        settings.onInit();
        driveTask(session.applySignIn(AuthResult{QStringLiteral("bench-token"), QString(), 7}));
        driveTask(serverList.refreshNodes());
        serverList.selectNode(serverList.nodes().at(150));
        for (const ServerNode& node : serverList.nodes()) serverList.recordLatency(node.id, int(30 + node.id % 200));
    }

    struct SupportDir {
        explicit SupportDir(const QString& path) { AppPaths::setApplicationSupportDirectory(path); }
        ~SupportDir() { AppPaths::setApplicationSupportDirectory({}); }
    };

    QTemporaryDir dir;
    SupportDir supportDir;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<SecureStore> secureStore;
    ApiClient api;
    AuthApi authApi;
    AuthRepository authRepository;
    SessionService session;
    CoreConfigApi coreConfigApi;
    CoreConfigService coreConfig;
    VpnSettingsController settings;
    RuleSetApi ruleSetApi;
    RuleSetService ruleSets;
    NetworkStackService networkStack;
    NodeApi nodeApi;
    CatalogueRepository repository;
    FixedSealKey sealKey{QStringLiteral("tray-bench")};
    ServerListController serverList;
    VpnConnectionController vpn;
    DesktopShellController shell;
};

int entriesOf(const QList<TrayMenuItem>& items) {
    int count = 0;
    for (const TrayMenuItem& item : items) count += 1 + (item.children ? entriesOf(*item.children) : 0);
    return count;
}

void BM_BuildTrayMenu(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    TrayShellUnderTest under;
    int entries = 0;
    for (auto _ : state) {
        const QList<TrayMenuItem> menu = under.shell.buildTrayMenu();
        entries = entriesOf(menu);
        benchmark::DoNotOptimize(menu.constData());
    }
    // 300 nodes, 12 countries, the nodes entry and the rest of the menu.
    if (entries < kMenuNodes + 12 + 1) state.SkipWithError("the menu lacks nodes");
    state.counters["entries"] = entries;
}

void BM_TrayQMenuBuild(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    TrayShellUnderTest under;
    const QList<TrayMenuItem> model = under.shell.buildTrayMenu();
    // One backend for the process, as the shell installs it: the tray
    // service's menu stays one of its menus between the runs.
    static QtTrayBackend backend;
    TrayBackend::setInstance(&backend);
    TrayService& tray = TrayService::instance();
    for (auto _ : state) tray.setMenu(model);
    if (!tray.menu() || !backend.menu(*tray.menu())) state.SkipWithError("no menu was built");
}

}  // namespace

BENCHMARK(BM_BuildTrayMenu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrayQMenuBuild)->Unit(benchmark::kMicrosecond);
