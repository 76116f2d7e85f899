#pragma once

#include "account/credentials_store.h"
#include "account/login_controller.h"
#include "account/sign_in_ui_hooks.h"
#include "account_stack.h"
#include "api/api_errors.h"
#include "api/config_api.h"
#include "api/site_config_service.h"
#include "core/app_toast.h"
#include "core/neighbour_services.h"
#include "support/deep_link_service_interface.h"

#include <QObject>

#include <memory>

// Records the toasts instead of showing them.
class ToastRecorder final : public AppToastOverlay {
public:
    ToastRecorder() { install(); }
    // Again after something else (a root overlay) took the toasts over.
    void install() {
        AppToast::setOverlayFinder([this](const QObject*) -> AppToastOverlay* { return this; });
    }
    ~ToastRecorder() override { AppToast::setOverlayFinder({}); }
    QObject* insertToast(const QString& text, AppToastType type, AppToastVisibility*) override {
        shown << std::make_pair(text, type);
        return &m_entry;
    }
    void removeToast(QObject*) override {}
    QStringList texts(AppToastType type) const {
        QStringList found;
        for (const auto& [text, kind] : shown)
            if (kind == type) found << text;
        return found;
    }
    QList<std::pair<QString, AppToastType>> shown;

private:
    QObject m_entry;
};

// A deep-link service with a stored code and a pending code the test sets.
class ScriptedDeepLinks final : public QObject, public DeepLinkServiceInterface {
    Q_OBJECT

public:
    void forgetPendingInviteCode() override { ++forgets; }
    std::optional<QString> storedInviteCode() const override { return stored; }
    QMetaObject::Connection subscribePendingInviteCode(
        QObject* context, std::function<void(const std::optional<QString>&)> listener) override {
        return connect(this, &ScriptedDeepLinks::pendingChanged, context, std::move(listener));
    }
    QCoro::Task<> bindPendingInvite() override {
        ++binds;
        co_return;
    }
    void arrive(const QString& code) { emit pendingChanged(code); }

    std::optional<QString> stored;
    int forgets = 0;
    int binds = 0;

signals:
    void pendingChanged(const std::optional<QString>& code);
};

// The sign-in controller over the account services, the fake service and
// fake time, with the credentials store and the site configuration it reads.
class LoginFixture {
public:
    LoginFixture()
        : configApi(*stack.envelope.api),
          site(std::make_shared<SiteConfigService>(configApi, *stack.storage)),
          credentials(std::make_shared<CredentialsStore>(*stack.envelope.secureStore, *stack.storage)) {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<SiteConfigService>(site);
        registry.put<CredentialsStore>(credentials);
        // As the start-up registration of the API client does.
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
    }
    ~LoginFixture() {
        controller.reset();
        stack.drain();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<CredentialsStore>();
        registry.remove<SiteConfigService>();
        SignInUi::resetForTesting();
        NeighbourServices::setErrorMessage({});
    }

    // Makes the controller as the route does and runs its start hook.
    LoginController& open() {
        controller = std::make_unique<LoginController>(*stack.storage, *stack.session, *site, *credentials);
        controller->onInit();
        return *controller;
    }

    // Loads the fake service's site configuration with `change` applied.
    void siteConfig(std::function<void(FakeJson&)> change) {
        change(stack.envelope.service.config().site);
        stack.drive(site->refresh());
    }

    FakeAccounts& accounts() { return stack.envelope.service.accounts(); }
    QList<FakeRequest> requestsTo(const char* path) const { return stack.envelope.requestsTo(path); }
    // The bodies the client sent to `path`, as the service opened them.
    QList<FakeJson> bodiesTo(const char* path) const {
        QList<FakeJson> bodies;
        for (const FakeRequest& request : requestsTo(path))
            bodies << (request.sealed ? request.opened : request.json());
        return bodies;
    }
    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return stack.drive(std::move(task));
    }

    AccountStack stack;
    ToastRecorder toasts;
    ConfigApi configApi;
    std::shared_ptr<SiteConfigService> site;
    std::shared_ptr<CredentialsStore> credentials;
    std::unique_ptr<LoginController> controller;
};
