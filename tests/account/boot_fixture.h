#pragma once

#include "account/session_service.h"
#include "api/endpoint_health_monitor.h"
#include "api/endpoint_overrides.h"
#include "api/envelope_fakes.h"
#include "api/envelope_stack.h"
#include "app/app_services.h"
#include "app/boot_controller.h"
#include "app/boot_ui_hooks.h"
#include "connection/network_monitor.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "core/local_storage.h"
#include "core/route_scope.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "fake_service.h"
#include "fake_state_file.h"
#include "nodes/network_stack_service.h"
#include "platform/app_lifecycle.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_connectivity.h"
#include "support/fake_legacy_secret_store.h"
#include "support/fake_native_host.h"
#include "support/event_wait.h"
#include "support/fake_time.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <optional>

// One line the log facade took, with the monotonic time it was logged at.
struct TimedLogLine {
    QString text;
    std::chrono::milliseconds at;
};

// Records where the boot navigates; a replace of the whole stack leaves the
// splash route, as the router does, so the controller goes with it.
class BootNavigator final : public AppNavigator {
public:
    BootNavigator() { AppNavigator::setInstance(this); }
    ~BootNavigator() override { AppNavigator::setInstance(nullptr); }

    void push(const QString& path, const QVariant&) override { calls << "push " + path; }
    QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant&) override {
        calls << "push " + path;
        co_return QVariant();
    }
    void replace(const QString& path, const QVariant&) override { calls << "replace " + path; }
    void replaceAll(const QString& path, const QVariant&) override {
        calls << "replaceAll " + path;
        if (onReplaceAll) onReplaceAll();
    }
    void pop(const QVariant&) override { calls << "pop"; }
    bool canPop() const override { return false; }
    QString currentRouteName() const override { return {}; }
    QVariantMap currentRouteParameters() const override { return {}; }

    QStringList calls;
    std::function<void()> onReplaceAll;
};

// The whole start-up registration against the fake service on loopback,
// under fake time and in the production flavour, with the override pointing
// every outside address at the fake service; the splash route's scope makes
// the boot controller as the route does. The network monitor runs over a
// connectivity the test moves.
class BootFixture {
public:
    struct Options {
        // Where the network-stack probe connects; by default the override's targets.
        std::optional<NetworkStackService::Settings> stackSettings{};
        // An application-support directory of an earlier run (a restart);
        // by default a fresh one.
        std::optional<QString> supportDirectory{};
        // What the start-up tells the secret store: the app takes a start for
        // a fresh install only when no key-value file exists yet.
        bool freshInstall = true;
        // The fake service's memory of an earlier run (`make run`'s
        // "--state"), taken up at start and written as it changes.
        std::optional<QString> serviceStateFile{};
        // Further TLS endpoints on the https endpoint's port, among the relay addresses.
        QList<QHostAddress> moreHttpsRelays{};
    };

    BootFixture() : BootFixture(Options{}) {}
    explicit BootFixture(Options options) {
        EndpointHealthMonitor::instance().resetForTesting();
        https = service.addEndpoint(FakeEndpoint::Kind::https, QHostAddress::LocalHost);
        http = service.addEndpoint(FakeEndpoint::Kind::http, QHostAddress::LocalHost);
        for (const QHostAddress& address : std::as_const(options.moreHttpsRelays))
            relays.append(service.addEndpoint(FakeEndpoint::Kind::https, address, https->port()));
        service.envelope().setRequired(true);
        if (options.serviceStateFile) {
            serviceState = std::make_unique<FakeStateFile>(service, *options.serviceStateFile);
            serviceState->load();
        }
        FakeTime* clock = &*time;
        service.envelope().setClock([clock] { return clock->epochSeconds(); });
        host.answer(NativeHost::kDeviceRegionChannel, "getSignals",
                    QVariantMap{{"region", "de"}, {"timezone", "Europe/Berlin"}, {"language_tag", "de-DE"}});
        // The stand-in core's key, so the node list is sealed for it.
        host.answer(NativeHost::kVpnChannel, "getSealKeyId", service.nodes().sealKeyId());
        FakeJson document = service.overrideDocument(*https, *http);
        for (const FakeEndpoint* relay : std::as_const(relays))
            if (relay) document["relay_ips"].push_back(relay->address().toString().toStdString());
        EndpointOverrides::install(EndpointOverrides::fromJson(WireJson::parse(document.dump())));
        AppConfig::init(AppFlavor::prod);
        AppConfig::setBaseUrl(EndpointOverrides::current().defaultBaseUrl());

        AppLog::setObserverForTesting([this](char level, const QString& message) {
            logged.append({QStringLiteral("[%1] ").arg(QLatin1Char(level)) + message, Clock::instance().monotonic()});
        });

        if (options.supportDirectory) AppPaths::setApplicationSupportDirectory(*options.supportDirectory);
        storage = LocalStorage::load(options.supportDirectory.value_or(support.path()));
        secureStore = openSecureStore(options.freshInstall);
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<AppLifecycle>(lifecycle);
        monitor = std::make_shared<NetworkMonitor>(connectivity);
        registry.put<NetworkMonitor>(monitor);
        if (options.stackSettings) {
            auto stack = std::make_shared<NetworkStackService>(*options.stackSettings);
            registry.put<NetworkStackService>(stack);
            registry.put<NetworkStackInterface>(stack);
        }
        registerAppServices(registry, storage, secureStore);
        addSplashRouteDependencies(scope);
        navigator.onReplaceAll = [this] { scope.leave(); };
        BootUi::setConsentPresenter([this]() -> QCoro::Task<bool> {
            ++consentsShown;
            co_return true;
        });
    }

    ~BootFixture() {
        drain();
        scope.leave();
        ServiceRegistry::instance().clear();
        BootUi::resetForTesting();
        AppLog::setObserverForTesting(nullptr);
        EndpointOverrides::resetForTesting();
        AppConfig::resetForTesting();
        EndpointHealthMonitor::instance().resetForTesting();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }
    BootFixture(const BootFixture&) = delete;
    BootFixture& operator=(const BootFixture&) = delete;

    // Enters the splash route and looks its controller up, which starts the
    // boot on the next turn; every status it passes through is recorded.
    BootController& enterSplash() {
        scope.enter();
        BootController& boot = ServiceRegistry::instance().get<BootController>();
        statuses = {boot.status()};
        QObject::connect(&boot, &BootController::statusChanged, &boot,
                         [this](const QString& status) { statuses << status; });
        return boot;
    }
    BootController* controller() { return ServiceRegistry::instance().find<BootController>(); }

    // Pumps sockets until `done` (at most `limit` of real time). Fake time
    // runs `pace` times as fast as real time, at most `step` per turn, so real
    // requests under way (sockets, TLS) never run into a fake time-out while
    // the boot's waits pass quickly.
    template <typename Done>
    bool pumpUntil(Done done, std::chrono::milliseconds step = std::chrono::milliseconds(100),
                   std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        FakeTimePacer pacer(*time, pace, step);
        return waitUntil(done, limit, [&pacer] { pacer.advance(); });
    }

    // Runs until the boot has left the splash (navigated) or failed.
    bool runBootToEnd() {
        return pumpUntil(
            [this] {
                const BootController* boot = controller();
                return !navigator.calls.isEmpty() || (boot && boot->failed());
            });
    }

    // The machine has no link: the monitor reports offline and its checks find none.
    void goOffline() {
        connectivity->setCurrent(ConnectivityReport{ConnectivityKind::none});
        monitor->setOffline(true);
    }

    template <typename T>
    TaskProbe<T> run(QCoro::Task<T> task) {
        TaskProbe<T> probe(std::move(task));
        pumpUntil([&probe] { return probe.isDone(); });
        return probe;
    }

    // Ends the requests still under way while the services they reach live,
    // the process-wide endpoint recovery's included: a recovery that
    // resumed after the registry is cleared would reach a deleted endpoint
    // service.
    void drain() {
        for (int round = 0; round < 5 || (EndpointHealthMonitor::instance().isRecovering() && round < 40); ++round) {
            time->advance(std::chrono::seconds(61));
            waitFor(std::chrono::milliseconds(20));
        }
    }

    QStringList lines() const {
        QStringList texts;
        for (const TimedLogLine& line : logged) texts << line.text;
        return texts;
    }
    QList<TimedLogLine> linesStartingWith(const QString& prefix) const {
        QList<TimedLogLine> found;
        for (const TimedLogLine& line : logged)
            if (line.text.startsWith(prefix)) found << line;
        return found;
    }
    QList<FakeRequest> requestsTo(const char* path) const { return service.requestsTo(QString::fromLatin1(path)); }

    ScopedFakeTime time;
    ScopedSupportDir support;
    ScopedLegacySecretStore legacy;
    FakeNativeHost host;
    FakeDeviceInfo deviceInfo;
    FakeService service;
    FakeEndpoint* https = nullptr;
    FakeEndpoint* http = nullptr;
    std::unique_ptr<FakeStateFile> serviceState;
    // Options::moreHttpsRelays, in order (nullptr where one could not listen).
    QList<FakeEndpoint*> relays;
    std::shared_ptr<FakeAppLifecycle> lifecycle = std::make_shared<FakeAppLifecycle>();
    std::shared_ptr<FakeConnectivity> connectivity = std::make_shared<FakeConnectivity>();
    std::shared_ptr<NetworkMonitor> monitor;
    std::shared_ptr<LocalStorage> storage;
    std::shared_ptr<SecureStore> secureStore;
    BootNavigator navigator;
    RouteScope scope;
    QList<TimedLogLine> logged;
    QStringList statuses;
    int consentsShown = 0;
    // Fake milliseconds per real one while the fixture pumps.
    int pace = 20;

private:
    std::optional<QString> m_savedLocale = AppTranslations::instance().currentLocale();
};
