/*
 * Builds a signed-in activity centre for tests on top of the account stack and a fake server. The
 * constructor creates the APIs, repositories and services, then puts them in the global registry
 * and installs the global hooks; the destructor undoes this. Tests call signIn() first, prepare
 * answers with delayNext() or failNext(), run a service's task through drive() and then inspect
 * the recorded requests and dialogs. Because the registry and hooks are shared by the whole
 * process, two stacks must not be alive at once.
 */
#pragma once

#include "account/account_stack.h"
#include "account/per_user_service.h"
#include "api/api_errors.h"
#include "core/neighbour_services.h"
#include "core/service_registry.h"
#include "referral/activity_api.h"
#include "referral/activity_repository.h"
#include "referral/activity_service.h"
#include "referral/activity_ui_hooks.h"
#include "referral/checkin_api.h"
#include "referral/checkin_repository.h"
#include "referral/checkin_service.h"

#include <QList>

#include <chrono>
#include <memory>

// The same paths select the answers to replace and the recorded requests to count, so they must
// match what the API wrappers send.
inline constexpr char kActivityFetchPath[] = "/api/v1/app/activity/fetch";
inline constexpr char kActivityGrantsPath[] = "/api/v1/app/activity/grants";
inline constexpr char kCheckinStatusPath[] = "/api/v1/app/checkin/status";
inline constexpr char kCheckinPath[] = "/api/v1/app/checkin";

// The activity centre as the start-up table wires it (the two API wrappers
// and repositories, ActivityService and CheckinService under their types,
// interfaces and as per-user services) over the account stack: the
// envelope, the fake service on the stack's fake time and a session. The
// reward dialog's presenter records what it was asked to show.
class ActivityStack {
public:
    ActivityStack()
        : envelope(account.envelope),
          activityApi(*envelope.api),
          activityRepository(std::make_shared<ActivityRepository>(activityApi)),
          checkinApi(*envelope.api),
          checkinRepository(checkinApi),
          activity(std::make_shared<ActivityService>(*activityRepository, *account.storage)),
          checkin(std::make_shared<CheckinService>(checkinRepository, account.user.get())) {
        // The lambdas hold a plain pointer to the stack's fake time, so that object must outlive
        // their use by the fake service.
        FakeTime* clock = &*envelope.time;
        fake().setClock([clock] { return clock->epochSeconds(); });
        envelope.service.events().setClock([clock] { return clock->epochSeconds(); });
        // As the start-up table does once the API client is in.
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<ActivityRepository>(activityRepository);
        registry.put<ActivityService>(activity);
        registry.put<ActivityServiceInterface>(activity);
        // Two services are registered as PerUserService, so each needs its own name, and the
        // destructor must remove them by the same names.
        registry.put<PerUserService>(activity, QStringLiteral("ActivityService"));
        registry.put<CheckinService>(checkin);
        registry.put<CheckinServiceInterface>(checkin);
        registry.put<PerUserService>(checkin, QStringLiteral("CheckinService"));
        // The presenter captures this, so it must be reset before the stack is gone.
        ActivityUi::setRewardDialogPresenter([this](ActivityUi::RewardDialogContent content) {
            dialogs.append(std::move(content));
            return shown();
        });
    }
    ~ActivityStack() {
        // Running work is drained first, while the services it may look up are still registered.
        account.drain();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<PerUserService>(QStringLiteral("CheckinService"));
        registry.remove<CheckinServiceInterface>();
        registry.remove<CheckinService>();
        registry.remove<PerUserService>(QStringLiteral("ActivityService"));
        registry.remove<ActivityServiceInterface>();
        registry.remove<ActivityService>();
        registry.remove<ActivityRepository>();
        ActivityUi::resetForTesting();
        NeighbourServices::setErrorMessage({});
    }
    // The hook and several members refer to parts of this very object, so a copy would point into
    // the original.
    ActivityStack(const ActivityStack&) = delete;
    ActivityStack& operator=(const ActivityStack&) = delete;

    QString signIn(const QString& email = QStringLiteral("ines@veskvpn.example")) {
        // Remembered so that grants() reads the account that is signed in.
        currentEmail = email;
        return account.signIn(email);
    }

    FakeActivities& fake() { return envelope.service.activities(); }
    FakeJson& grants() { return fake().grants(currentEmail); }
    int requests(const char* path) const { return static_cast<int>(envelope.requestsTo(path).size()); }
    // The next answer of `path` comes after `delay` of real time.
    void delayNext(const char* path, FakeAnswer answer, std::chrono::milliseconds delay) {
        answer.delay = delay;
        // The final 1 limits the answer to one request.
        envelope.service.setAnswer(QString::fromLatin1(path), std::move(answer), 1);
    }
    void failNext(const char* path, int times = 1) {
        envelope.service.setAnswer(QString::fromLatin1(path),
                                   FakeAnswer::error(500, QStringLiteral("SERVER_ERROR"), QStringLiteral("busy")),
                                   times);
    }

    template <typename T>
    auto drive(QCoro::Task<T> task) {
        return account.drive(std::move(task));
    }

    // Members are built in this order and destroyed in reverse. The account must come first, since
    // envelope, the APIs and the services are built from it, and each repository must precede its
    // service.
    AccountStack account;
    EnvelopeStack& envelope;
    ActivityApi activityApi;
    std::shared_ptr<ActivityRepository> activityRepository;
    CheckinApi checkinApi;
    CheckinRepository checkinRepository;
    std::shared_ptr<ActivityService> activity;
    std::shared_ptr<CheckinService> checkin;
    QList<ActivityUi::RewardDialogContent> dialogs;
    QString currentEmail;

private:
    // Finishes at once, as if the user had closed the dialog straight away, so a caller that
    // awaits it goes on.
    static QCoro::Task<> shown() { co_return; }
};
