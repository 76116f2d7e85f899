/*
 * Builds the surroundings in which the event tests run the real poller, server list and
 * diagnostics controller against a fake service. The constructor creates them over one account
 * stack, installs the alert and error hooks and fills the global service registry; the destructor
 * lets running work end and takes all of that back. Tests sign in, push events for that user,
 * poll, and then wait for a condition or settle before checking. Registry and hooks are shared by
 * the whole process, so two of these stacks must not be alive at the same time.
 */
#pragma once

#include "account/account_stack.h"
#include "nodes/nodes_test_support.h"
#include "referral/event_api.h"
#include "referral/event_poller.h"
#include "referral/event_ui_hooks.h"
#include "referral/notices_service_interface.h"
#include "support/diagnostics_api.h"
#include "support/diagnostics_controller.h"
#include "support/log_files.h"
#include "support/log_section.h"

#include "platform/local_error_reporter.h"

#include <QDir>

#include <memory>

inline constexpr char kPollPath[] = "/api/v1/app/event/poll";
inline constexpr char kAckPath[] = "/api/v1/app/event/ack";
inline constexpr char kUploadPath[] = "/api/v1/app/debug-log/upload";
inline constexpr char kReportPath[] = "/api/v1/app/debug-log/report";

// Counts the notice refreshes the event stream starts.
class RecordingNotices final : public NoticesServiceInterface {
public:
    // A QCoro task starts as soon as it is called, so the count rises even if the caller does not
    // await the result.
    QCoro::Task<> refresh() override {
        ++refreshes;
        co_return;
    }
    int popupNoticeCount() const override { return 0; }
    // Drops the callback and returns an empty connection, so changes of the popup count are never
    // announced.
    QMetaObject::Connection subscribePopupNoticeChanges(QObject*, std::function<void()>) override { return {}; }
    int refreshes = 0;
};

// The event poller and the diagnostics controller as the start-up table
// wires them, over the account stack (envelope, fake service, session), a
// registered device, a scripted node list and fake time. The poller's
// client waits 60 s for an answer (the app's waits 20 s), so a poll can be
// held open across the poller's 30 s rule. Alerts are recorded by their
// keys, the error reporter's tags kept.
class EventStack {
public:
    // Members are initialised in the order of their declaration, not of this list. The references
    // need account first, eventApi needs slowApi, and networkStack needs listeners, so moving a
    // declaration can leave one of them using an object that is not built yet.
    EventStack()
        : envelope(account.envelope),
          storage(*account.storage),
          slowApi(slowClient(envelope)),
          eventApi(*slowApi),
          diagnosticsApi(*envelope.api),
          networkStack(listeners.settings()),
          nodeApi(*envelope.api),
          repository(nodeApi),
          serverList(std::make_shared<ServerListController>(repository, storage, &sealKeys, networkStack, nullptr)),
          poller(std::make_shared<EventPoller>(eventApi, storage)),
          diagnostics(std::make_shared<DiagnosticsController>(diagnosticsApi, storage)) {
        LogFiles::resetForTesting();
        coreDir = envelope.support.path() + "/core";
        QDir().mkpath(coreDir);
        envelope.host.answer("vesk/vpn", "core.workingDir", coreDir);
        // Pushed events are stamped from the same fake clock that the tests advance.
        FakeTime* clock = &*envelope.time;
        envelope.service.events().setClock([clock] { return clock->epochSeconds(); });
        // Records at the call and returns a task that is already finished, so code awaiting the
        // alert goes on without anyone closing it.
        EventUi::setAlertPresenter([this](QString title, QString message) -> QCoro::Task<> {
            alerts << title + " | " + message;
            return []() -> QCoro::Task<> { co_return; }();
        });
        ErrorReporter::setInstance(&reporter);

        ServiceRegistry& registry = ServiceRegistry::instance();
        // The envelope stack keeps ownership of the identity service; the empty deleter stops the
        // registry from destroying it.
        registry.put<DeviceIdentityService>(
            std::shared_ptr<DeviceIdentityService>(envelope.identity.get(), [](DeviceIdentityService*) {}));
        registry.put<ServerListController>(serverList);
        // Two services are registered under this type, so the name tells them apart, and the
        // destructor must remove them by the same names.
        registry.put<PerUserService>(serverList, QStringLiteral("ServerListController"));
        registry.put<NoticesServiceInterface>(notices);
        // One object under both its class and its interface, since lookups go by the requested
        // type.
        registry.put<EventPoller>(poller);
        registry.put<EventPollerInterface>(poller);
        registry.put<PerUserService>(poller, QStringLiteral("EventPoller"));
        registry.put<DiagnosticsController>(diagnostics);
        registry.put<DiagnosticsControllerInterface>(diagnostics);
        registry.put<FailureReportInterface>(diagnostics);
        registry.put<NodeFetchFailureReporter>(diagnostics);
        // Run to its end here because deviceId() dereferences the identity.
        account.drive(envelope.identity->ensureRegistered());
    }

    ~EventStack() {
        // Comes first, so that work still running finds its services in the registry.
        account.drain();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<NodeFetchFailureReporter>();
        registry.remove<FailureReportInterface>();
        registry.remove<DiagnosticsControllerInterface>();
        registry.remove<DiagnosticsController>();
        registry.remove<PerUserService>(QStringLiteral("EventPoller"));
        registry.remove<EventPollerInterface>();
        registry.remove<EventPoller>();
        registry.remove<NoticesServiceInterface>();
        registry.remove<PerUserService>(QStringLiteral("ServerListController"));
        registry.remove<ServerListController>();
        registry.remove<DeviceIdentityService>();
        // The reporter is a member and the alert presenter captures this stack, so both hooks must
        // go before the members are destroyed.
        ErrorReporter::setInstance(nullptr);
        EventUi::resetForTesting();
        // Puts back process-wide log settings that a test may have changed, for the next stack.
        LogFiles::setBundleWorkerAllowedForTesting(true);
        LogFiles::resetForTesting();
    }
    // The alert presenter holds the address of this object, which a copy would not take over.
    EventStack(const EventStack&) = delete;
    EventStack& operator=(const EventStack&) = delete;

    QString deviceId() const { return envelope.identity->identity()->deviceId; }
    QString signIn(const QString& email = QStringLiteral("nora@veskvpn.example")) {
        token = account.signIn(email);
        currentEmail = email;
        return token;
    }
    // Goes to the user of the latest signIn(); before the first one the address is empty. Returns
    // the id that the service gave the event.
    qint64 push(const QString& type, FakeJson payload = FakeJson::object(), std::optional<qint64> ts = std::nullopt) {
        return envelope.service.events().push(currentEmail, type, std::move(payload), ts);
    }
    // Publishes the nodes in the node list.
    void useNodes(QList<ServerNode> nodes) {
        repository.answerNodes(std::move(nodes));
        account.drive(serverList->refreshNodes());
    }

    void poll() { account.drive(poller->pollOnce()); }
    QList<FakeJson> bodiesTo(const char* path) const {
        QList<FakeJson> bodies;
        for (const FakeRequest& request : envelope.requestsTo(path)) bodies.append(request.opened);
        return bodies;
    }
    // Waits (real time, no fake time moved) until the condition holds.
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // The condition is evaluated once more after the pumping, so it must be repeatable; false
        // means that the limit ran out.
        envelope.pumpUntil(done, limit);
        return done();
    }
    // Lets started work (acknowledgements, reactions, writes) run out.
    void settle() {
        // The condition never holds, so this pumps events for the full 30 ms. It suits checks that
        // nothing more happens; for something expected, waitFor() is the better choice.
        envelope.pumpUntil([] { return false; }, std::chrono::milliseconds(30));
    }
    QStringList logged(const QString& containing) const { return envelope.log.everyLine().filter(containing); }

    AccountStack account;
    EnvelopeStack& envelope;
    LocalStorage& storage;
    std::unique_ptr<ApiClient> slowApi;
    EventApi eventApi;
    DiagnosticsApi diagnosticsApi;
    StackListeners listeners;
    NetworkStackService networkStack;
    NodeApi nodeApi;
    FakeNodeRepository repository;
    FakeSealKeys sealKeys;
    std::shared_ptr<ServerListController> serverList;
    std::shared_ptr<RecordingNotices> notices = std::make_shared<RecordingNotices>();
    std::shared_ptr<EventPoller> poller;
    std::shared_ptr<DiagnosticsController> diagnostics;
    LocalErrorReporter reporter;
    QStringList alerts;
    QString coreDir;
    QString token;
    QString currentEmail;

private:
    // Static, because it runs while the stack is still being constructed. The client shares
    // sessions and identity with the envelope stack through plain pointers and accepts the fake
    // service's certificate through its CA.
    static std::unique_ptr<ApiClient> slowClient(EnvelopeStack& envelope) {
        ApiClient::Settings settings;
        settings.baseUrl = envelope.endpoint->url();
        settings.extraCaCertificates = {envelope.service.certificates().caCertificate()};
        settings.envelopeSessions = envelope.sessions.get();
        settings.deviceIdentity = envelope.identity.get();
        settings.connectTimeout = settings.sendTimeout = settings.receiveTimeout = std::chrono::seconds(60);
        return std::make_unique<ApiClient>(settings);
    }
};
