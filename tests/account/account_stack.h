#pragma once

#include "account/account_devices_api.h"
#include "account/auth_api.h"
#include "account/auth_repository.h"
#include "account/session_service.h"
#include "account/user_api.h"
#include "account/user_controller.h"
#include "account/user_repository.h"
#include "api/envelope_stack.h"
#include "core/app_navigator.h"
#include "core/local_storage.h"
#include "platform/telemetry.h"

#include <QDirIterator>
#include <QStringList>

#include <memory>

// Records where the services navigate; installed as the app's navigator.
class RecordingNavigator final : public AppNavigator {
public:
    RecordingNavigator() { AppNavigator::setInstance(this); }
    ~RecordingNavigator() override { AppNavigator::setInstance(nullptr); }

    void push(const QString& path, const QVariant&) override { calls << "push " + path; }
    QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant&) override {
        calls << "push " + path;
        co_return QVariant();
    }
    void replace(const QString& path, const QVariant&) override { calls << "replace " + path; }
    void replaceAll(const QString& path, const QVariant&) override { calls << "replaceAll " + path; }
    void pop(const QVariant&) override { calls << "pop"; }
    bool canPop() const override { return poppable; }
    QString currentRouteName() const override { return {}; }
    QVariantMap currentRouteParameters() const override { return {}; }

    QStringList calls;
    // Whether a page lies under the current one (a pushed page's back goes there).
    bool poppable = false;
};

// Records the user ids and the analytics events handed to the telemetry back-end.
class RecordingTelemetry final : public Telemetry {
public:
    RecordingTelemetry() { Telemetry::setInstance(this); }
    ~RecordingTelemetry() override { Telemetry::setInstance(nullptr); }

    bool hasApp() const override { return true; }
    QCoro::Task<> startApp(AnalyticsBackendOptions) override { co_return; }
    void setCustomKey(const QString&, const QString&) override {}
    void setUserId(const QString& userId) override { userIds << userId; }
    void logEvent(const QString& name, const QVariantMap& parameters) override { events.append({name, parameters}); }
    void recordError(const std::exception_ptr&, const QString&) override {}
    void recordToolkitError(const ToolkitErrorDetails&) override {}

    QStringList userIds;
    QList<std::pair<QString, QVariantMap>> events;
};

// The account services wired as the start-up registration wires them, over
// the envelope stack and the fake service, registered in the process-wide
// registry while the stack lives.
class AccountStack {
public:
    AccountStack()
        : storage(LocalStorage::load(envelope.support.path())),
          authApi(*envelope.api),
          authRepository(authApi),
          userApi(*envelope.api),
          userRepository(userApi),
          devicesApi(std::make_shared<AccountDevicesApi>(*envelope.api)),
          session(std::make_shared<SessionService>(authRepository, *envelope.secureStore)),
          user(std::make_shared<UserController>(userRepository)) {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<LocalStorage>(storage);
        registry.put<AccountDevicesApi>(devicesApi);
        registry.put<SessionService>(session);
        registry.put<SessionServiceInterface>(session);
        registry.put<UserController>(user);
    }
    ~AccountStack() {
        drain();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<UserController>();
        registry.remove<SessionServiceInterface>();
        registry.remove<SessionService>();
        registry.remove<AccountDevicesApi>();
        registry.remove<LocalStorage>();
    }
    AccountStack(const AccountStack&) = delete;
    AccountStack& operator=(const AccountStack&) = delete;

    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return envelope.drive(std::move(task));
    }

    // Signs in through the service with a new account; answers its session token.
    QString signIn(const QString& email = QStringLiteral("nora@veskvpn.example"),
                   const QString& password = QStringLiteral("correct horse 7")) {
        envelope.service.accounts().addAccount(email, password);
        return drive(session->login(email, password)).authData;
    }

    // Ends every request still under way while the services it reaches are
    // alive: an answer arriving after the stack is gone would resume the
    // client's chain over destroyed services. The client's own time limits
    // end a request that gets no answer, so fake time is moved past them a
    // few times (a recovery may send again).
    void drain() {
        for (int round = 0; round < 5; ++round) {
            envelope.time->advance(std::chrono::seconds(61));
            envelope.pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        }
    }

    // Lets the post-frame callbacks run.
    void nextFrames() { envelope.time->advance(std::chrono::milliseconds(50)); }
    // Lets answers, resumptions and writes under way arrive (real time for
    // the sockets, no fake time moved).
    void settle() {
        envelope.pumpUntil([] { return false; }, std::chrono::milliseconds(40));
    }
    // Pumps (real time, no fake time moved) until the condition holds.
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        envelope.pumpUntil(done, limit);
        return done();
    }
    // Every log line so far (with its level letter) that contains `text`.
    QStringList logged(const QString& text) const { return envelope.log.everyLine().filter(text); }

    QStringList logLines() { return envelope.log.lines(); }
    QStringList logLinesContaining(const QString& text) { return logLines().filter(text); }

    // Every file under the application-support directory that contains `text`.
    QStringList filesContaining(const QString& text) const {
        QStringList found;
        QDirIterator files(envelope.support.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8())) found << path;
        }
        return found;
    }

    EnvelopeStack envelope;
    RecordingNavigator navigator;
    RecordingTelemetry telemetry;
    std::shared_ptr<LocalStorage> storage;
    AuthApi authApi;
    AuthRepository authRepository;
    UserApi userApi;
    UserRepository userRepository;
    std::shared_ptr<AccountDevicesApi> devicesApi;
    std::shared_ptr<SessionService> session;
    std::shared_ptr<UserController> user;
};
