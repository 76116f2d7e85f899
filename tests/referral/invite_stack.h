#pragma once

#include "account/account_stack.h"
#include "api/api_errors.h"
#include "api/config_api.h"
#include "api/site_config_service.h"
#include "core/neighbour_services.h"
#include "core/service_registry.h"
#include "referral/invite_api.h"
#include "referral/invite_controller.h"
#include "referral/invite_repository.h"
#include "support/recording_toasts.h"
#include "support/ticket_api.h"

#include <chrono>
#include <memory>

// The invite data as the start-up table and the invite page wire it
// (InviteApi, InviteRepository, the account repository of the account
// stack, TicketApi and the site configuration registered; one page's
// InviteController made on demand) over the account stack: the envelope,
// the fake service on the stack's fake time and a session. Toasts are
// recorded.
class InviteStack {
public:
    InviteStack()
        : envelope(account.envelope),
          api(*envelope.api),
          repository(api),
          ticketApi(std::make_shared<TicketApi>(*envelope.api)),
          configApi(*envelope.api),
          site(std::make_shared<SiteConfigService>(configApi, *account.storage)) {
        FakeTime* clock = &*envelope.time;
        invites().setClock([clock] { return clock->epochSeconds(); });
        envelope.service.ticketDesk().setClock([clock] { return clock->epochSeconds(); });
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<TicketApi>(ticketApi);
        registry.put<SiteConfigService>(site);
    }
    ~InviteStack() {
        account.drain();
        ServiceRegistry& registry = ServiceRegistry::instance();
        if (controller) registry.remove<InviteController>();
        controller.reset();
        registry.remove<SiteConfigService>();
        registry.remove<TicketApi>();
        NeighbourServices::resetForTesting();
    }
    InviteStack(const InviteStack&) = delete;
    InviteStack& operator=(const InviteStack&) = delete;

    // Signs in a new account holding `commission` cents of commission.
    QString signIn(qint64 commission = 1000, const QString& email = QStringLiteral("ida@veskvpn.example")) {
        currentEmail = email;
        const QString token = account.signIn(email);
        serviceAccount().commission = commission;
        return token;
    }
    FakeAccounts::Account& serviceAccount() { return *envelope.service.accounts().account(currentEmail); }
    FakeInvites& invites() { return envelope.service.invites(); }

    // The page's controller, registered as the page registers it (its
    // start hook runs the first refresh); `loaded` waits for that refresh.
    InviteController& makeController(bool loaded = true) {
        controller = std::make_shared<InviteController>(repository, account.userRepository);
        ServiceRegistry::instance().put<InviteController>(controller);
        if (loaded) waitFor([this] { return controller->status() != PageState::loading; });
        return *controller;
    }
    void refreshSite() { account.drive(site->refresh()); }

    int requests(const char* path) const { return static_cast<int>(envelope.requestsTo(path).size()); }
    QList<FakeJson> bodiesTo(const char* path) const {
        QList<FakeJson> bodies;
        for (const FakeRequest& request : envelope.requestsTo(path)) bodies << request.opened;
        return bodies;
    }
    // The next request to `path` is answered with `answer`, `delay` late (real time).
    void answerNext(const char* path, FakeAnswer answer,
                    std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        answer.delay = delay;
        envelope.service.setAnswer(QString::fromLatin1(path), std::move(answer), 1);
    }
    // A page answer with "data" and, when given, "total" at the top level.
    static FakeAnswer page(FakeJson items, std::optional<FakeJson> total) {
        return FakeTicketDesk::pageAnswer(std::move(items), std::move(total));
    }

    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return account.drive(std::move(task));
    }
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return account.waitFor(done, limit);
    }
    void settle() { account.settle(); }

    AccountStack account;
    EnvelopeStack& envelope;
    RecordingToasts toasts;
    InviteApi api;
    InviteRepository repository;
    std::shared_ptr<TicketApi> ticketApi;
    ConfigApi configApi;
    std::shared_ptr<SiteConfigService> site;
    std::shared_ptr<InviteController> controller;
    QString currentEmail;
};
