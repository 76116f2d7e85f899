/*
 * Loads the user's account record, subscription and statistics side by side, publishes what
 * changed through signals and clears it all when the session ends. A refresh runs through the
 * shared m_refresh into refreshBody and fetchAll, whose three fetch helpers fill one Attempt; the
 * publish methods then store the values and emit. Work that suspends takes a QPointer and the
 * generation first and checks both before it publishes, because the controller may be destroyed or
 * reset meanwhile. The repository is held by reference and must outlive the controller.
 */
#include "account/user_controller.h"

#include "account/session_clear.h"
#include "account/user_repository.h"
#include "core/app_log.h"
#include "core/local_storage.h"
#include "core/log_redaction.h"
#include "core/timer_service.h"
#include "referral/activity_service_interface.h"
#include "support/deep_link_service_interface.h"
#include "support/plan_expiry_reminder.h"

#include <QPointer>

#include <memory>

namespace {
// What one attempt of a refresh brought.
struct Attempt {
    // An optional stays empty when its request failed, so the values that did arrive can still be
    // published.
    std::optional<UserInfo> info;
    std::optional<UserSubscription> subscription;
    std::optional<QList<qint64>> stats;
    bool ok = true;
    // The failure that happened first in time, which need not be that of the first request
    // started.
    std::exception_ptr firstFailure;
};

// Must be called from inside a catch block, because std::current_exception() is null elsewhere.
// Only the first failure is kept, but while logged is true each one gets its own warning.
void noteFailure(Attempt& attempt, bool logged, const char* line) {
    attempt.ok = false;
    if (!attempt.firstFailure) attempt.firstFailure = std::current_exception();
    if (logged) AppLog::warn(QString::fromLatin1(line) + redactForLog(exceptionText(std::current_exception())));
}

// Catches its own failure, so that awaiting it never throws and the other two requests of the
// attempt are still awaited. The shared pointer keeps the attempt alive for as long as this
// coroutine may write to it.
QCoro::Task<> fetchInfoInto(UserRepository* repository, std::shared_ptr<Attempt> attempt, bool logged) {
    try {
        QCoro::Task<UserInfo> fetching = repository->fetchUserInfo();
        attempt->info = co_await fetching;
    } catch (...) {
        noteFailure(*attempt, logged, "info fail: ");
    }
}

QCoro::Task<> fetchSubscriptionInto(UserRepository* repository, std::shared_ptr<Attempt> attempt, bool logged) {
    try {
        QCoro::Task<UserSubscription> fetching = repository->fetchSubscription();
        attempt->subscription = co_await fetching;
    } catch (...) {
        noteFailure(*attempt, logged, "getSubscribe fail: ");
    }
}

QCoro::Task<> fetchStatsInto(UserRepository* repository, std::shared_ptr<Attempt> attempt, bool logged) {
    try {
        QCoro::Task<QList<qint64>> fetching = repository->fetchStats();
        attempt->stats = co_await fetching;
    } catch (...) {
        noteFailure(*attempt, logged, "getStat fail: ");
    }
}

// A refresh answers false instead of failing.
QCoro::Task<bool> refreshBody(QPointer<UserController> controller) {
    bool ok = false;
    try {
        // The controller may already be gone when this body starts; the answer is then false.
        if (controller) {
            QCoro::Task<bool> fetching = controller->fetchAll();
            ok = co_await fetching;
        }
    } catch (...) {
        ok = false;
    }
    co_return ok;
}

}  // namespace

UserController::UserController(UserRepository& repository, QObject* parent)
    : QObject(parent), m_repository(repository) {}

void UserController::onInit() {
    // Both handlers also run when reset() clears a record, the signal then carrying an empty
    // optional. Connecting twice would run them twice.
    connect(this, &UserController::subscriptionChanged, this, &remindPlanExpiry);
    connect(this, &UserController::userInfoChanged, this, &storePartnerForceDirect);
}

QCoro::Task<bool> UserController::refresh(bool force) {
    QPointer<UserController> self(this);
    // The lambda is not a coroutine itself: it passes the pointer by value to refreshBody, whose
    // frame holds its own copy. A coroutine lambda would read its captures from a closure that may
    // no longer exist.
    return m_refresh.run([self] { return refreshBody(self); }, force);
}

QCoro::Task<bool> UserController::fetchAll() {
    QPointer<UserController> self(this);
    // Taken before the first suspension, so that a reset at any later point makes this run
    // outdated.
    const GenerationCounter::Token generation = m_generation.current();
    UserRepository* repository = &m_repository;
    setLoading(true);
    bool ok = true;
    try {
        for (int round = 0; round < 2; ++round) {
            // Only the first round logs, so a lasting failure isn't reported twice.
            const bool logged = round == 0;
            auto attempt = std::make_shared<Attempt>();
            // All three tasks are created before the first co_await, which lets the requests
            // overlap. Awaiting each one right after creating it would run them one after another.
            QCoro::Task<> info = fetchInfoInto(repository, attempt, logged);
            QCoro::Task<> subscription = fetchSubscriptionInto(repository, attempt, logged);
            QCoro::Task<> stats = fetchStatsInto(repository, attempt, logged);
            co_await info;
            co_await subscription;
            co_await stats;
            // Checked before any member is touched. An outdated run leaves the loading flag alone,
            // since it may by now belong to a refresh of the next session.
            if (!self || !self->m_generation.isCurrent(generation)) co_return false;

            // A partial result still counts: if only the subscription fails, the record and the
            // statistics are published and the answer is false.
            if (attempt->info) self->publishUserInfo(std::move(*attempt->info));
            if (attempt->subscription) self->publishSubscription(std::move(*attempt->subscription));
            if (attempt->stats) self->publishStats(std::move(*attempt->stats));
            ok = attempt->ok;
            // Overwritten in each round, so a second round that succeeds clears the failure of the
            // first.
            self->m_lastRefreshFailure = attempt->firstFailure;
            // Only a first load that brought neither record is tried again.
            if (ok || round > 0 || self->m_userInfo || self->m_subscription) break;
            QCoro::Task<> pausing = TimerService::instance().sleepFor(kRetryDelay);
            co_await pausing;
            // The pause is one more suspension in which the controller can be destroyed, and the
            // next round uses its members again.
            if (!self) co_return false;
        }
    } catch (...) {
        if (self && self->m_generation.isCurrent(generation)) self->setLoading(false);
        throw;
    }
    if (self->m_generation.isCurrent(generation)) self->setLoading(false);
    co_return ok;
}

void UserController::reset() {
    // Comes first, so that handlers of the signals below already see the new generation and loads
    // in flight can no longer publish. Forgetting the shared refresh then makes the next refresh()
    // start anew instead of joining one of the ended session.
    m_generation.invalidate();
    m_refresh.reset();
    m_lastRefreshFailure = nullptr;
    if (m_userInfo) {
        m_userInfo.reset();
        emit userInfoChanged(m_userInfo);
    }
    if (m_subscription) {
        m_subscription.reset();
        emit subscriptionChanged(m_subscription);
    }
    // Three zeros, not an empty list: publishStats ignores lists shorter than kMinimumStats, so an
    // empty one would leave the old numbers in place.
    publishStats({0, 0, 0});
    setLoading(false);

    ServiceRegistry& registry = ServiceRegistry::instance();
    if (LocalStorage* storage = registry.find<LocalStorage>()) {
        startKeyRemoval(*storage, QStringLiteral("invite.ip_match_code"));
        startKeyRemoval(*storage, QStringLiteral("invite.match_attempted"));
    }
    if (DeepLinkServiceInterface* deepLinks = registry.find<DeepLinkServiceInterface>())
        clearPendingInviteCode(*deepLinks);
}

void UserController::publishUserInfo(UserInfo info) {
    // An empty optional differs from any record, so the first record after a reset is published
    // even if it holds only default values.
    if (m_userInfo == info) return;
    m_userInfo = std::move(info);
    emit userInfoChanged(m_userInfo);
}

void UserController::publishSubscription(UserSubscription subscription) {
    if (m_subscription == subscription) return;
    m_subscription = std::move(subscription);
    emit subscriptionChanged(m_subscription);
}

void UserController::publishStats(QList<qint64> stats) {
    // With 0, 0, 0 stored, [5, 7] is ignored and [5, 7, 9] replaces it. A list that is too short
    // isn't a failure: the refresh can still answer true.
    if (stats.size() < kMinimumStats || stats == m_stats) return;
    m_stats = std::move(stats);
    emit statsChanged(m_stats);
}

void UserController::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged(loading);
}

// The controller must be alive at the call; after the first suspension only the QPointer is used.
// This bypasses the shared refresh and changes neither the loading flag nor lastRefreshFailure().
QCoro::Task<> refreshUserInfoIfCurrent(UserController& controller) {
    QPointer<UserController> self(&controller);
    const GenerationCounter::Token generation = controller.generation();
    try {
        QCoro::Task<UserInfo> fetching = controller.repository().fetchUserInfo();
        UserInfo info = co_await fetching;
        if (self && self->generation() == generation) self->publishUserInfo(std::move(info));
    } catch (...) {
        AppLog::warn(redactForLog(exceptionText(std::current_exception())));
    }
}

QCoro::Task<> refreshSubscriptionIfCurrent(UserController& controller) {
    QPointer<UserController> self(&controller);
    const GenerationCounter::Token generation = controller.generation();
    try {
        QCoro::Task<UserSubscription> fetching = controller.repository().fetchSubscription();
        UserSubscription subscription = co_await fetching;
        // The pointer is tested first, because the generation can only be read from a living
        // controller.
        if (self && self->generation() == generation) self->publishSubscription(std::move(subscription));
    } catch (...) {
        AppLog::warn(redactForLog(exceptionText(std::current_exception())));
    }
}

void refreshUserAndActivity() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (ActivityServiceInterface* activities = registry.find<ActivityServiceInterface>())
        fireAndForget(activities->refresh());
    // Not forced, so it joins a user refresh that is already running within the join window.
    if (UserController* user = registry.find<UserController>()) fireAndForget(user->refresh());
}

#include "moc_user_controller.cpp"
