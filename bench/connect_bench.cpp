// Client-side time of one connect: from VpnConnectionController::connect to
// the native start call carrying the final core configuration (consent
// check, core files, node choice, base configuration, stack choice, the
// ConnectRequest and the bridge's merge included), over a realistic node
// list, against an in-process fake service and a native host that answers
// at once.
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
#include "fake_service.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_api.h"
#include "nodes/node_repository.h"
#include "nodes/server_list_controller.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

// Answers the tunnel side's calls at once and counts the starts.
class InstantHost final : public NativeHost {
public:
    // Registers itself as the process's NativeHost for its lifetime. The handlers below capture
    // this object, so it must outlive every call made on their channels; in the benchmark it is
    // declared ahead of the services and therefore destroyed after them.
    explicit InstantHost(QString coreDir) : m_coreDir(std::move(coreDir)) { NativeHost::setInstance(this); }
    ~InstantHost() override { NativeHost::setInstance(nullptr); }
    int starts = 0;

protected:
    void methodChannelCreated(MethodChannel& channel) override {
        if (channel.name() == QLatin1String(kVpnChannel)) {
            channel.setHandler(QStringLiteral("core.workingDir"),
                               [this](QVariantMap) -> QCoro::Task<QVariant> { co_return QVariant(m_coreDir); });
            return;
        }
        // Any channel other than the two named here is left without handlers.
        if (channel.name() != QLatin1String(kAppleVpnChannel)) return;
        channel.setHandler(QStringLiteral("tun.isInstalled"),
                           [](QVariantMap) -> QCoro::Task<QVariant> { co_return QVariant(true); });
        channel.setHandler(QStringLiteral("tun.install"),
                           [](QVariantMap) -> QCoro::Task<QVariant> { co_return QVariant(); });
        channel.setHandler(QStringLiteral("tun.start"), [this](QVariantMap args) -> QCoro::Task<QVariant> {
            // A start counts only when it carries a non-empty configJson, so a call that arrives
            // without the merged configuration leaves the total short and trips the check after
            // the timed loop.
            if (!args.value(QStringLiteral("configJson")).toString().isEmpty()) ++starts;
            co_return QVariant();
        });
    }

private:
    QString m_coreDir;
};

// Polls without WaitForMoreEvents, so a quiet event loop returns at once and no sleep or wake-up
// delay enters the measured time. The 5 is a limit in milliseconds on one round of event handling,
// not a timeout: a task that never becomes ready keeps this loop running. The caller keeps the
// task, and a failure inside it is not reported here.
template <typename T>
void spinUntilReady(QCoro::Task<T>& task) {
    while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_ConnectToNativeStart(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    QTemporaryDir dir;
    const QString core = dir.path() + "/core";
    QDir().mkpath(core);
    InstantHost host(core);
    FakeService service;
    FakeEndpoint* endpoint = service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress::LocalHost);

    std::shared_ptr<LocalStorage> storage = LocalStorage::load(dir.path());
    ApiClient::Settings apiSettings;
    apiSettings.baseUrl = endpoint->url();
    ApiClient api(apiSettings);
    CoreConfigApi coreConfigApi(api);
    CoreConfigService coreConfig(coreConfigApi);
    coreConfig.loadBuiltInConfigs();
    VpnSettingsController settings(*storage);
    settings.onInit();
    RuleSetApi ruleSetApi(api);
    RuleSetService ruleSets(*storage, ruleSetApi);
    NetworkStackService networkStack(stillStackSettings());
    NodeApi nodeApi(api);
    // A fixed catalogue: 24 countries, 300 nodes.
    CatalogueRepository repository(nodeApi, {"JP", "US", "SG", "HK", "TW", "KR", "DE", "GB", "FR", "NL", "CA", "AU",
                                             "IN", "BR", "TR", "AE", "RU", "SE", "CH", "IT", "ES", "PL", "VN", "TH"},
                                   300, "core-bench", true);
    // The same key id the catalogue's nodes are sealed for, so the selected node matches the key
    // this service reports.
    FixedSealKey sealKey(QStringLiteral("core-bench"));
    ServerListController serverList(repository, *storage, &sealKey, networkStack, nullptr);
    {
        QCoro::Task<> loading = serverList.refreshNodes();
        spinUntilReady(loading);
    }
    // Needs the refresh above to have finished, since at() requires an index inside the list. In
    // the catalogue's order, index 150 is id 1150, named "DE 150" (150 % 24 = 6, the seventh
    // country), and it has IPv6 because 150 % 3 is 0.
    serverList.selectNode(serverList.nodes().at(150));
    VpnConnectionController vpn(serverList, coreConfig, settings, ruleSets, *storage, networkStack);
    vpn.onInit();
    {
        // The first connect fetches the base configurations once.
        QCoro::Task<> warming = vpn.connect();
        spinUntilReady(warming);
    }

    // Nothing disconnects between iterations, so each timed connect follows an earlier one on the
    // same controller.
    for (auto _ : state) {
        QCoro::Task<> connecting = vpn.connect();
        spinUntilReady(connecting);
    }
    // The extra one is the warming connect: 100 iterations need at least 101 starts. The host is
    // made anew each time the benchmark function runs, so its count covers this run alone.
    if (host.starts < int(state.iterations()) + 1) state.SkipWithError("a connect did not reach the native start");
    vpn.onClose();
}

}  // namespace

// Without UseRealTime the iteration count follows the main thread's CPU time; as spinUntilReady
// polls, time spent waiting for an answer counts there too.
BENCHMARK(BM_ConnectToNativeStart)->Unit(benchmark::kMicrosecond);
