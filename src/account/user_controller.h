#pragma once

#include "account/user_info.h"
#include "account/user_subscription.h"
#include "core/async.h"
#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <chrono>
#include <exception>
#include <optional>

class UserRepository;

// The signed-in user's account record, subscription and statistics, loaded
// together by one shared refresh: callers within 30 s of a running refresh
// join it. A generation raised by the session reset keeps the loads of an
// ended session from publishing anything.
class UserController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(std::optional<UserInfo> userInfo READ userInfo NOTIFY userInfoChanged)
    Q_PROPERTY(std::optional<UserSubscription> subscription READ subscription NOTIFY subscriptionChanged)
    Q_PROPERTY(QList<qint64> stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    static constexpr std::chrono::seconds kJoinWindow{30};
    // The pause before the one silent retry of a first load that brought nothing.
    static constexpr std::chrono::seconds kRetryDelay{3};
    // Fewer statistics than this leave the old ones in place.
    static constexpr qsizetype kMinimumStats = 3;

    explicit UserController(UserRepository& repository, QObject* parent = nullptr);

    // Runs the plan-expiry reminder on every later subscription and the
    // partner force-direct mirror on every later user record.
    void onInit() override;

    const std::optional<UserInfo>& userInfo() const { return m_userInfo; }
    const std::optional<UserSubscription>& subscription() const { return m_subscription; }
    const QList<qint64>& stats() const { return m_stats; }
    bool loading() const { return m_loading; }
    UserRepository& repository() { return m_repository; }
    GenerationCounter::Token generation() const { return m_generation.current(); }

    // True when all three requests of the last attempt succeeded. Joins a
    // refresh that still runs and started less than 30 s ago, unless forced;
    // never fails.
    QCoro::Task<bool> refresh(bool force = false);
    // The first failure of the last finished attempt; none after one that
    // succeeded (and before any).
    const std::exception_ptr& lastRefreshFailure() const { return m_lastRefreshFailure; }
    // The body of a refresh: the three requests side by side, one silent
    // retry after 3 s when a first load brought neither record.
    QCoro::Task<bool> fetchAll();
    // The session reset: everything back to its initial state, the
    // generation raised, the refresh in flight forgotten; the invite keys of
    // the ended session removed.
    void reset();

    // Publish a record (the single-record reloads use them too).
    void publishUserInfo(UserInfo info);
    void publishSubscription(UserSubscription subscription);

signals:
    void userInfoChanged(const std::optional<UserInfo>& userInfo);
    void subscriptionChanged(const std::optional<UserSubscription>& subscription);
    void statsChanged(const QList<qint64>& stats);
    void loadingChanged(bool loading);

private:
    void setLoading(bool loading);
    void publishStats(QList<qint64> stats);

    UserRepository& m_repository;
    std::optional<UserInfo> m_userInfo;
    std::optional<UserSubscription> m_subscription;
    QList<qint64> m_stats{0, 0, 0};
    bool m_loading = false;
    SingleFlight<bool> m_refresh{kJoinWindow, SingleFlightJoin::runningWithinWindow};
    GenerationCounter m_generation;
    std::exception_ptr m_lastRefreshFailure;
};

// Reload one record and publish it unless a session reset came in between;
// a failure is logged as a warning and publishes nothing. Never fail.
QCoro::Task<> refreshUserInfoIfCurrent(UserController& controller);
QCoro::Task<> refreshSubscriptionIfCurrent(UserController& controller);

// The reaction to an activity reward: starts the activity refresh and the
// user refresh of whichever is registered, without waiting for either.
void refreshUserAndActivity();
