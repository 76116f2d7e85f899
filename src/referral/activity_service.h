#pragma once

#include "account/per_user_service.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "referral/activity.h"
#include "referral/activity_grant.h"
#include "referral/activity_service_interface.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class ActivityRepository;
class LocalStorage;

// The activity centre's data for the signed-in user: the activities, the
// first page of reward grants and the current new-user coupon. A refresh
// joins only one that still runs and began less than 30 s ago; both
// requests go out side by side. After each load it picks the coupon and,
// when granted rewards arrived since the newest one recorded on this
// machine ("activity.celebrated_grant_id"), shows the reward dialog once.
// A reset (the session clear) raises the generation, so a load that spans
// it applies nothing; the celebrated-grant keys belong to the machine.
class ActivityService : public QObject,
                        public RegistryLifecycle,
                        public ActivityServiceInterface,
                        public PerUserService {
    Q_OBJECT
    Q_PROPERTY(QList<Activity> activities READ activities NOTIFY activitiesChanged)
    Q_PROPERTY(QList<ActivityGrant> grants READ grants NOTIFY grantsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // A load succeeded since the start or the last reset.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // The user text of the last failed load while nothing was loaded.
    Q_PROPERTY(std::optional<QString> errorText READ errorText NOTIFY errorTextChanged)

public:
    static constexpr char kCelebratedIdKey[] = "activity.celebrated_grant_id";
    static constexpr char kCelebratedSetKey[] = "activity.celebrated_grant_id.set";
    static constexpr char kCouponPromptedKey[] = "activity.new_user_coupon_prompted";
    static constexpr std::chrono::seconds kJoinWindow{30};

    ActivityService(ActivityRepository& repository, LocalStorage& storage, QObject* parent = nullptr);

    ActivityRepository& repository() const { return m_repository; }

    const QList<Activity>& activities() const { return m_activities; }
    const QList<ActivityGrant>& grants() const { return m_grants; }
    const std::optional<NewUserCoupon>& currentNewUserCoupon() const { return m_coupon; }
    bool loading() const override { return m_loading; }
    bool loaded() const override { return m_loaded; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    int generation() const { return m_generation; }

    // Joins a running refresh younger than 30 s, else starts a load; never fails.
    QCoro::Task<> refresh() override;
    // One load of the activities and the first page of grants.
    QCoro::Task<> load();
    // The first new-user coupon activity's coupon while it has not expired.
    void updateNewUserCoupon();
    // The reward-arrived prompt over the loaded grants.
    void celebrateNewGrant();
    void markCelebrated(qint64 grantId);
    // Publishes `coupon` as the current new-user coupon (none while it is over).
    void publishNewUserCoupon(std::optional<NewUserCoupon> coupon);
    // The start-up prompt, once per account and activity: loads when nothing
    // is loaded; finds the first new-user coupon activity and its mark
    // ("activity.new_user_coupon_prompted" = the user's uuid, ":" and the
    // activity id; the older integer form, the id alone, is rewritten and
    // counts as done); takes the activity's coupon or, while it is
    // available, claims one (a failure logs "new-user coupon claim fail: "
    // and ends the prompt); a coupon that is not over is marked, published,
    // recorded as announced in the wallet, and shown. Completes when the
    // dialog has closed.
    QCoro::Task<> promptNewUserCoupon();
    // The activity screens' manual claim: claims a coupon, publishes it
    // (none while it is over), records it as announced in the wallet and
    // starts a wallet refresh (when the wallet is registered), then starts a
    // refresh of the activities. Any failure logs "new-user coupon manual
    // claim fail: " and answers none, as does an answer without a coupon.
    QCoro::Task<std::optional<NewUserCoupon>> claimNewUserCoupon();
    // The mark of the prompt for `userKey` and `activityId`.
    static QString couponPromptMark(const QString& userKey, qint64 activityId);
    static ActivityRewardLabel rewardLabel(const ActivityGrant& grant);
    // The activities the centre lists: a claimed new-user coupon activity is
    // left out once its coupon is gone, expired or spent in the loaded wallet.
    QList<Activity> visibleActivities() const;
    void reset() override;

signals:
    void activitiesChanged(const QList<Activity>& activities);
    void grantsChanged(const QList<ActivityGrant>& grants);
    void currentNewUserCouponChanged();
    void loadingChanged(bool loading);
    void loadedChanged(bool loaded);
    void errorTextChanged(const std::optional<QString>& errorText);

private:
    static QCoro::Task<> runLoad(QPointer<ActivityService> self);
    static QCoro::Task<> runPrompt(QPointer<ActivityService> self);
    static QCoro::Task<std::optional<NewUserCoupon>> runClaim(QPointer<ActivityService> self);
    void setLoading(bool loading);
    void setLoaded(bool loaded);
    void setErrorText(std::optional<QString> text);
    void setCoupon(std::optional<NewUserCoupon> coupon);

    ActivityRepository& m_repository;
    LocalStorage& m_storage;
    QList<Activity> m_activities;
    QList<ActivityGrant> m_grants;
    std::optional<NewUserCoupon> m_coupon;
    bool m_loading = false;
    bool m_loaded = false;
    std::optional<QString> m_errorText;
    int m_generation = 0;
    SingleFlight<> m_refresh{kJoinWindow, SingleFlightJoin::runningWithinWindow};
};
