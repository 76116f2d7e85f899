#pragma once

#include "account/account_stack.h"
#include "api/core_config_api.h"
#include "api/core_config_service.h"
#include "api/rule_set_api.h"
#include "api/rule_set_service.h"
#include "connection/apple_vpn_bridge.h"
#include "connection/connection_ui_hooks.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_toast.h"
#include "core/app_toast_visibility.h"
#include "nodes/nodes_test_support.h"
#include "support/failure_report_interface.h"
#include "support/fake_app_lifecycle.h"
#include "support/local_notifications_interface.h"
#include "support/log_files.h"
#include "support/recording_toasts.h"

#include <QTcpServer>

#include <deque>
#include <memory>

inline constexpr char kAppleChannel[] = "vesk/apple_vpn";
inline constexpr char kAppleStatus[] = "vesk/apple_vpn/status";
inline constexpr char kConnectionPath[] = "/api/v1/app/device/connection";

// The failure reports filed, with their extras in order.
class RecordingFailures final : public FailureReportInterface {
public:
    struct Report {
        ReportExtras extras;
        QString trigger;
        std::optional<QString> reason;
        std::optional<QString> kind;
    };
    void reportFailure(CoreLogSource, ReportExtras extras, QString trigger, std::optional<QString> reason,
                       std::optional<QString> kind) override {
        reports.append({std::move(extras), std::move(trigger), std::move(reason), std::move(kind)});
    }
    QStringList triggers() const {
        QStringList names;
        for (const Report& report : reports) names << report.trigger;
        return names;
    }
    QList<Report> reports;
};

class RecordingNotifications final : public LocalNotificationsInterface {
public:
    void show(int id, const QString& title, const QString&) override { shown << QString::number(id) + " " + title; }
    QStringList shown;
};

// Telemetry events by name and custom keys as they were set last.
class EventTelemetry final : public Telemetry {
public:
    EventTelemetry() { Telemetry::setInstance(this); }
    ~EventTelemetry() override { Telemetry::setInstance(nullptr); }
    bool hasApp() const override { return true; }
    QCoro::Task<> startApp(AnalyticsBackendOptions) override { co_return; }
    void setCustomKey(const QString& key, const QString& value) override { keys.insert(key, value); }
    void setUserId(const QString&) override {}
    void logEvent(const QString& name, const QVariantMap& parameters) override {
        events << name;
        lastParameters = parameters;
    }
    void recordError(const std::exception_ptr&, const QString&) override {}
    void recordToolkitError(const ToolkitErrorDetails&) override {}
    QStringList events;
    QVariantMap lastParameters;
    QHash<QString, QString> keys;
};

// Scripted screens: a window is up, questions and choice dialogs answer from
// queues (false / none when empty), and every dialog is recorded.
class ScriptedScreens {
public:
    ScriptedScreens() {
        ConnectionUi::resetForTesting();
        ConnectionUi::setScreenCheck([this] { return screen; });
        ConnectionUi::setQuestionPresenter(
            [this](QString title, QString message, std::optional<QString>) -> QCoro::Task<bool> {
                questions << title;
                messages << message;
                const bool answer = !answers.empty() && answers.front();
                if (!answers.empty()) answers.pop_front();
                return [](bool value) -> QCoro::Task<bool> { co_return value; }(answer);
            });
        ConnectionUi::setChoicePresenter([this](ConnectionChoice choice) -> QCoro::Task<std::optional<QString>> {
            choices.append(choice);
            std::optional<QString> answer;
            if (!choiceAnswers.empty()) {
                answer = choiceAnswers.front();
                choiceAnswers.pop_front();
            }
            // A person answers on a later turn, not inside the failure that opened it.
            return [](std::optional<QString> value) -> QCoro::Task<std::optional<QString>> {
                co_await TimerService::instance().sleepFor(std::chrono::milliseconds(1));
                co_return value;
            }(answer);
        });
        ConnectionUi::setUrlOpener([this](const QString& url) {
            opened << url;
            return true;
        });
    }
    ~ScriptedScreens() { ConnectionUi::resetForTesting(); }

    bool screen = true;
    std::deque<bool> answers;
    std::deque<std::optional<QString>> choiceAnswers;
    QStringList questions;
    QStringList messages;
    QList<ConnectionChoice> choices;
    QStringList opened;
};

// Keeps local ports taken while it lives.
class HeldPorts {
public:
    explicit HeldPorts(QList<int> ports) {
        if (!tryHold(ports)) throw std::runtime_error("a held port is taken already");
    }
    HeldPorts() = default;

    // Holds every port of the list or none of them.
    bool tryHold(const QList<int>& ports) {
        std::vector<std::unique_ptr<QTcpServer>> servers;
        for (int port : ports) {
            auto server = std::make_unique<QTcpServer>();
            if (!server->listen(QHostAddress(QHostAddress::LocalHost), quint16(port))) return false;
            servers.push_back(std::move(server));
        }
        for (auto& server : servers) m_servers.push_back(std::move(server));
        return true;
    }
    void release() { m_servers.clear(); }

private:
    std::vector<std::unique_ptr<QTcpServer>> m_servers;
};

// The first base at or after `from` (in steps of ten) whose ten ports are all
// free. Tests that hold ports each start from their own base, so suites
// running side by side never share the ports they hold.
inline int freePortRange(int from) {
    for (int base = from; base + 10 < 65536; base += 10) {
        QList<int> ports;
        for (int port = base; port < base + 10; ++port) ports << port;
        HeldPorts probe;
        if (probe.tryHold(ports)) return base;
    }
    throw std::runtime_error("no ten free local ports in a row");
}

// The connection controller as the start-up registration wires it, over the
// account stack (envelope, fake service, signed-in user), the fake native
// host, a scripted node list and fake time. The shell's tunnel is played by
// the fake host: starts and stops answer at once and the test sends the
// status events.
class ConnectionStack {
public:
    ConnectionStack()
        : envelope(account.envelope),
          host(envelope.host),
          storage(*account.storage),
          coreConfigApi(*envelope.api),
          coreConfig(coreConfigApi),
          settings(std::make_shared<VpnSettingsController>(storage)),
          ruleSetApi(*envelope.api),
          ruleSets(std::make_shared<RuleSetService>(storage, ruleSetApi)),
          networkStack(listeners.settings()),
          nodeApi(*envelope.api),
          repository(nodeApi),
          serverList(repository, storage, &sealKeys, networkStack, nullptr) {
        LogFiles::resetForTesting();
        const QString core = envelope.support.path() + "/core";
        QDir().mkpath(core);
        host.answer(kVpnChannel, "core.workingDir", core);
        for (const char* method : {"tun.install", "tun.start", "tun.stop", "compat.start", "compat.stop",
                                   "compat.clearProxy", "compat.restoreProxy", "compat.setProxyForService"})
            host.answer(kAppleChannel, method, QVariant());
        host.answer(kAppleChannel, "tun.isInstalled", true);
        host.answer(kAppleChannel, "tun.status", "connecting");
        host.answer(kAppleChannel, "tun.recentCoreLogs", "");
        host.answer(kAppleChannel, "tun.probeDiag", "");
        host.answer(kAppleChannel, "tun.lastStopReason", QVariant());
        host.answer(kAppleChannel, "tun.lastDisconnectError", "");
        host.answer(kAppleChannel, "helper.status", "ok");

        coreConfig.loadBuiltInConfigs();
        settings->onInit();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<RuleSetServiceInterface>(ruleSets);
        registry.put<DeviceApi>(std::shared_ptr<DeviceApi>(envelope.deviceApi.get(), [](DeviceApi*) {}));
        registry.put<DeviceIdentityService>(
            std::shared_ptr<DeviceIdentityService>(envelope.identity.get(), [](DeviceIdentityService*) {}));
        registry.put<AppLifecycle>(lifecycle);
        registry.put<FailureReportInterface>(failures);
        registry.put<LocalNotificationsInterface>(notifications);
        account.drive(envelope.identity->ensureRegistered());
        vpn = std::make_shared<VpnConnectionController>(serverList, coreConfig, *settings, *ruleSets, storage,
                                                        networkStack);
        registry.put<VpnConnectionController>(vpn);
        registry.put<VpnConnectionInterface>(vpn);
        QObject::connect(vpn.get(), &VpnConnectionController::statusChanged,
                         [this](VpnStatus status) { statuses << status; });
    }

    ~ConnectionStack() {
        running.clear();
        account.drain();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<VpnConnectionInterface>();
        registry.remove<VpnConnectionController>();
        vpn.reset();
        registry.remove<LocalNotificationsInterface>();
        registry.remove<FailureReportInterface>();
        registry.remove<AppLifecycle>();
        registry.remove<DeviceIdentityService>();
        registry.remove<DeviceApi>();
        registry.remove<RuleSetServiceInterface>();
        LogFiles::resetForTesting();
    }

    // Publishes the nodes and selects the first one (unless told not to).
    void useNodes(QList<ServerNode> nodes, bool select = true) {
        repository.answerNodes(nodes);
        account.drive(serverList.refreshNodes());
        if (select && !nodes.isEmpty()) serverList.selectNode(nodes.first());
    }

    // Lets sockets and due timers run for a short real while.
    void settle(std::chrono::milliseconds real = std::chrono::milliseconds(30)) {
        envelope.pumpUntil([] { return false; }, real);
    }
    // Moves fake time, pumping between the steps so real sockets keep up.
    void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
        for (std::chrono::milliseconds done{0}; done < by; done += step) {
            envelope.time->advance(std::min(step, by - done));
            settle(std::chrono::milliseconds(2));
        }
    }
    // Waits (in real time) until the condition holds, moving no fake time.
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        envelope.pumpUntil(done, limit);
        return done();
    }

    int startCalls() const {
        return int(host.callsTo(kAppleChannel, "tun.start").size() +
                   host.callsTo(kAppleChannel, "compat.start").size());
    }
    // A connect up to the native start (or the end of the flow when it stops
    // before); a failed start keeps the flow waiting on fake time, so the
    // task stays with the stack.
    void connect() {
        const int before = startCalls();
        auto connecting = std::make_unique<TaskProbe<void>>(vpn->connect());
        TaskProbe<void>& probe = *connecting;
        running.push_back(std::move(connecting));
        waitFor([&] { return probe.isDone() || startCalls() > before; });
        settle(std::chrono::milliseconds(5));
    }
    void event(const char* text) {
        host.emitEvent(kAppleStatus, QString::fromLatin1(text));
        settle(std::chrono::milliseconds(5));
    }
    QList<FakeJson> reports() const { return envelope.service.connectionReports(); }
    QVariantMap lastCall(const char* method) const {
        const auto calls = host.callsTo(kAppleChannel, method);
        return calls.isEmpty() ? QVariantMap() : calls.last().args;
    }
    QStringList logLines(const QString& containing) { return envelope.log.lines().filter(containing); }

    static constexpr char kVpnChannel[] = "vesk/vpn";

    AccountStack account;
    EnvelopeStack& envelope;
    FakeNativeHost& host;
    LocalStorage& storage;
    EventTelemetry telemetry;
    RecordingToasts toasts;
    ScriptedScreens screens;
    std::shared_ptr<FakeAppLifecycle> lifecycle = std::make_shared<FakeAppLifecycle>();
    std::shared_ptr<RecordingFailures> failures = std::make_shared<RecordingFailures>();
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    CoreConfigApi coreConfigApi;
    CoreConfigService coreConfig;
    std::shared_ptr<VpnSettingsController> settings;
    RuleSetApi ruleSetApi;
    std::shared_ptr<RuleSetService> ruleSets;
    StackListeners listeners;
    NetworkStackService networkStack;
    NodeApi nodeApi;
    FakeNodeRepository repository;
    FakeSealKeys sealKeys;
    ServerListController serverList;
    std::shared_ptr<VpnConnectionController> vpn;
    QList<VpnStatus> statuses;
    std::vector<std::unique_ptr<TaskProbe<void>>> running;
};

// A node list of the shape the service sends: `count` nodes per country.
inline QList<ServerNode> nodeList(const QStringList& countries, int perCountry, qint64 firstId = 1) {
    QList<ServerNode> nodes;
    qint64 id = firstId;
    for (const QString& country : countries)
        for (int i = 0; i < perCountry; ++i) nodes << testNode(id++, country);
    return nodes;
}
