/*
 * Keeps the signed-in user's activities, first grants and current new-user coupon, and drives the
 * two dialogs that come from them. A successful load replaces both lists, then picks the coupon
 * and looks for grants to celebrate. The start-up prompt and the manual claim publish their coupon
 * through the same setter and tell the wallet its code. Loads, prompts and claims run as static
 * coroutines holding a QPointer, because the service can be destroyed while one is suspended.
 * m_generation ties a load to its session, and LocalStorage remembers what was already shown.
 */
#include "referral/activity_service.h"

#include "account/user_controller.h"
#include "api/api_errors.h"
#include "core/app_log.h"
#include "core/app_translations.h"
#include "core/local_storage.h"
#include "referral/activity_repository.h"
#include "referral/activity_ui_hooks.h"
#include "shop/coupon_wallet_controller.h"

namespace {
// The uuid of the signed-in user's account record; empty without one.
QString signedInUserKey() {
    const auto* user = ServiceRegistry::instance().find<UserController>();
    if (!user || !user->userInfo()) return {};
    return user->userInfo()->uuid;
}

// A store write whose failure the store logs itself; the change stays in memory.
QCoro::Task<> writeLogged(LocalStorage& storage, QString key, WireJson value) {
    // The exception ends here so that runPrompt still goes on to show the coupon when its mark
    // cannot be written.
    try {
        QCoro::Task<> writing = storage.write(key, std::move(value));
        co_await writing;
    } catch (...) {
    }
}
}  // namespace

#include <algorithm>
#include <limits>

ActivityService::ActivityService(ActivityRepository& repository, LocalStorage& storage, QObject* parent)
    : QObject(parent), m_repository(repository), m_storage(storage) {}

QCoro::Task<> ActivityService::refresh() {
    QPointer<ActivityService> self(this);
    return m_refresh.run([self] { return runLoad(self); });
}

QCoro::Task<> ActivityService::load() {
    return runLoad(QPointer<ActivityService>(this));
}

QCoro::Task<> ActivityService::runLoad(QPointer<ActivityService> self) {
    // self must be alive on entry, as it is not tested until both awaits are over. reset raises
    // the member, so a difference by then means this load belongs to an ended session.
    const int generation = self->m_generation;
    self->setLoading(true);
    std::optional<QList<Activity>> activities;
    std::optional<ActivityGrantResult> grants;
    // The first failure is kept rather than handled at once, so the second request is awaited as
    // well and both are settled before a list changes. One failure is enough to leave both lists
    // as they were.
    std::exception_ptr failure;
    // Both requests go out before either is awaited.
    QCoro::Task<QList<Activity>> fetchingActivities = self->m_repository.fetchActivities();
    QCoro::Task<ActivityGrantResult> fetchingGrants = self->m_repository.fetchActivityGrants(1);
    try {
        activities = co_await fetchingActivities;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        grants = co_await fetchingGrants;
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // Logged even for an ended session, which otherwise touches nothing: reset already cleared
        // the loading flag, and a newer load may have raised it again. The error text is set only
        // while nothing is loaded, so a failed later refresh keeps the data without an error.
        AppLog::warn(QStringLiteral("activity refresh fail: ") + exceptionText(failure));
        if (self->m_generation != generation) co_return;
        if (!self->m_loaded) self->setErrorText(apiErrorMessage(failure));
        self->setLoading(false);
        co_return;
    }
    // A reset meanwhile: the ended session's answer applies nothing.
    if (self->m_generation != generation) co_return;
    // Both values are present here, since an empty one would have left a failure. The lists are
    // stored before the coupon and celebration steps, which read the members, and loading falls
    // last, after the new data is published.
    self->m_activities = std::move(*activities);
    emit self->activitiesChanged(self->m_activities);
    self->m_grants = std::move(grants->items);
    emit self->grantsChanged(self->m_grants);
    self->setLoaded(true);
    self->setErrorText(std::nullopt);
    self->updateNewUserCoupon();
    self->celebrateNewGrant();
    self->setLoading(false);
}

void ActivityService::updateNewUserCoupon() {
    const auto found = std::find_if(m_activities.cbegin(), m_activities.cend(), [](const Activity& activity) {
        return activity.type == ActivityType::newUserCoupon;
    });
    if (found == m_activities.cend() || !found->progress.coupon || found->progress.coupon->isExpired()) {
        setCoupon(std::nullopt);
        return;
    }
    setCoupon(found->progress.coupon);
}

void ActivityService::celebrateNewGrant() {
    QList<ActivityGrant> granted;
    for (const ActivityGrant& grant : std::as_const(m_grants))
        if (grant.status == ActivityGrantStatus::granted) granted.append(grant);
    if (granted.isEmpty()) return;
    // With 40 recorded and granted ids 42, 38 and 41 loaded, newest is 42, fresh holds 41 and 42,
    // and 42 is recorded. Starting at 0 matches the default of the stored id.
    qint64 newest = 0;
    for (const ActivityGrant& grant : std::as_const(granted)) newest = std::max(newest, grant.id);

    // The separate flag tells a machine with no record from one whose recorded id is 0; without
    // it, the first load would celebrate every old grant it found.
    const bool recorded = m_storage.getBool(QString::fromLatin1(kCelebratedSetKey), false);
    const qint64 celebrated = m_storage.getInt(QString::fromLatin1(kCelebratedIdKey), 0);
    if (!recorded) {
        // The first grants seen on this machine are taken as known already.
        markCelebrated(newest);
        return;
    }
    if (celebrated >= newest) return;

    QList<ActivityGrant> fresh;
    for (const ActivityGrant& grant : std::as_const(granted))
        if (grant.id > celebrated) fresh.append(grant);
    // The dialog's rows run from the oldest id to the newest, whatever order the service sent.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const ActivityGrant& a, const ActivityGrant& b) { return a.id < b.id; });
    // Recorded before the dialog shows, so a load finishing now finds nothing new.
    markCelebrated(newest);
    // A balance grant moved the balance: every screen that shows it reads the
    // user's record, so that is reloaded (the reward event does the same).
    const bool movedBalance = std::any_of(fresh.cbegin(), fresh.cend(), [](const ActivityGrant& grant) {
        return grant.reward.kind == ActivityRewardKind::balanceCents ||
               grant.reward.kind == ActivityRewardKind::balancePercent;
    });
    if (movedBalance)
        if (UserController* user = ServiceRegistry::instance().find<UserController>())
            fireAndForget(refreshUserInfoIfCurrent(*user));

    QList<ActivityRewardLabel> labels;
    for (const ActivityGrant& grant : std::as_const(fresh)) {
        const ActivityRewardKind kind = grant.reward.kind;
        // Coupon and unknown grants get no row, yet the id recorded above covers them, so they do
        // not count as new again. If nothing else arrived, no dialog shows.
        if (kind == ActivityRewardKind::coupon || kind == ActivityRewardKind::unknown) continue;
        labels.append(rewardLabel(grant));
    }
    if (labels.isEmpty()) return;
    const QString name = fresh.size() == 1 ? fresh.first().activityName.value_or(QString()) : QString();
    const QString generic = appText(QStringLiteral("activity.center.rewardArrived.generic"));
    ActivityUi::RewardDialogContent content;
    content.title = appText(QStringLiteral("activity.center.rewardArrived.title"));
    content.subtitle = appText(QStringLiteral("activity.center.rewardArrived.subtitle"),
                               {{QStringLiteral("name"), name.isEmpty() ? generic : name}});
    content.labels = std::move(labels);
    content.emptyText = generic;
    fireAndForget(ActivityUi::showRewardDialog(std::move(content)));
}

void ActivityService::markCelebrated(qint64 grantId) {
    // The id is written before the flag that vouches for it: a set flag with no id would read as 0
    // and make every granted entry with a positive id count as new.
    fireAndForget(m_storage.write(QString::fromLatin1(kCelebratedIdKey), WireJson(grantId)));
    fireAndForget(m_storage.write(QString::fromLatin1(kCelebratedSetKey), WireJson(true)));
}

ActivityRewardLabel ActivityService::rewardLabel(const ActivityGrant& grant) {
    ActivityRewardLabel label;
    switch (grant.reward.kind) {
        case ActivityRewardKind::balanceCents:
        case ActivityRewardKind::balancePercent:
            label.icon = RewardGlyph::accountBalanceWallet;
            break;
        case ActivityRewardKind::planDays:
            label.icon = RewardGlyph::schedule;
            break;
        case ActivityRewardKind::trafficBytes:
        case ActivityRewardKind::trafficPercent:
            label.icon = RewardGlyph::bolt;
            break;
        case ActivityRewardKind::coupon:
            label.icon = RewardGlyph::localOffer;
            break;
        case ActivityRewardKind::unknown:
            label.icon = RewardGlyph::cardGiftcard;
            break;
    }
    const QString name = grant.activityName.value_or(QString());
    label.title = name.isEmpty() ? rewardKindLabel(grant.reward.kind) : name;
    label.valueText = rewardValueText(grant.reward);
    label.tone = RewardTone::primary;
    return label;
}

QList<Activity> ActivityService::visibleActivities() const {
    const CouponWalletController* wallet = ServiceRegistry::instance().find<CouponWalletController>();
    QList<Activity> visible;
    for (const Activity& activity : m_activities) {
        if (activity.type != ActivityType::newUserCoupon || activity.progress.state != NewUserCouponState::claimed) {
            visible.append(activity);
            continue;
        }
        const std::optional<NewUserCoupon>& coupon = activity.progress.coupon;
        if (!coupon || coupon->isExpired()) continue;
        bool spent = false;
        // Without a loaded wallet, or when the wallet does not hold the code, there is no proof of
        // use and the activity stays listed. The first coupon with the same code decides.
        if (wallet && wallet->loaded()) {
            for (const Coupon& held : wallet->wallet().coupons) {
                if (held.code != coupon->code) continue;
                spent = !isCouponAvailable(held);
                break;
            }
        }
        if (!spent) visible.append(activity);
    }
    return visible;
}

void ActivityService::publishNewUserCoupon(std::optional<NewUserCoupon> coupon) {
    if (coupon && coupon->isExpired()) coupon.reset();
    setCoupon(std::move(coupon));
}

QString ActivityService::couponPromptMark(const QString& userKey, qint64 activityId) {
    // For the user key "u1" and activity 7 the mark is "u1:7", so another account or another
    // activity does not match it.
    return userKey + QLatin1Char(':') + QString::number(activityId);
}

QCoro::Task<> ActivityService::promptNewUserCoupon() {
    return runPrompt(QPointer<ActivityService>(this));
}

QCoro::Task<> ActivityService::runPrompt(QPointer<ActivityService> self) {
    // When this load fails the list stays empty and the prompt ends below without a mark, so a
    // later call can try again.
    if (!self->m_loaded) {
        QCoro::Task<> refreshing = self->refresh();
        co_await refreshing;
        if (!self) co_return;
    }
    const auto found =
        std::find_if(self->m_activities.cbegin(), self->m_activities.cend(),
                     [](const Activity& activity) { return activity.type == ActivityType::newUserCoupon; });
    if (found == self->m_activities.cend()) co_return;
    // Copied because the awaits below let a refresh or a reset replace m_activities, which would
    // leave found dangling.
    const Activity activity = *found;
    const QString userKey = signedInUserKey();
    if (userKey.isEmpty()) co_return;
    const QString mark = couponPromptMark(userKey, activity.id);
    const QString key = QString::fromLatin1(kCouponPromptedKey);
    LocalStorage& storage = self->m_storage;
    // The lenient integer read first: the text read drops a value of another type.
    constexpr qint64 kNoNumber = std::numeric_limits<qint64>::min();
    // The sentinel stands for a missing key as well as for a value that gives no integer, which is
    // why contains is asked again before the text is compared.
    const qint64 storedId = storage.contains(key) ? storage.getInt(key, kNoNumber) : kNoNumber;
    if (storedId == kNoNumber && storage.contains(key) && storage.getString(key) == mark) co_return;
    if (storedId != kNoNumber && storedId == activity.id) {
        // The older form named only the activity: it was shown to this machine's user.
        QCoro::Task<> rewriting = writeLogged(self->m_storage, key, WireJson(mark));
        co_await rewriting;
        co_return;
    }

    std::optional<NewUserCoupon> coupon = activity.progress.coupon;
    if (!coupon) {
        if (activity.progress.state != NewUserCouponState::available) co_return;
        try {
            QCoro::Task<std::optional<NewUserCoupon>> claiming = self->m_repository.claimNewUserCoupon();
            coupon = co_await claiming;
        } catch (...) {
            AppLog::warn(QStringLiteral("new-user coupon claim fail: ") + exceptionText(std::current_exception()));
            co_return;
        }
        if (!self) co_return;
    }
    // Over already: nothing to show, and no mark, so a later coupon still shows.
    if (!coupon || coupon->isExpired()) co_return;

    // The mark is awaited before the dialog opens, so once it is written, closing the program with
    // the dialog still up does not bring the prompt back at the next start.
    QCoro::Task<> marking = writeLogged(self->m_storage, key, WireJson(mark));
    co_await marking;
    if (!self) co_return;
    self->publishNewUserCoupon(coupon);
    if (auto* wallet = ServiceRegistry::instance().find<CouponWalletController>()) {
        // The wallet can be destroyed during the await, so it is held through a QPointer. The code
        // is recorded before the refresh starts, so that the refresh comes after the announcement
        // is noted.
        QPointer<CouponWalletController> held(wallet);
        QCoro::Task<> recording = wallet->recordAnnouncedCode(coupon->code);
        co_await recording;
        if (held) fireAndForget(held->refresh());
    }
    QCoro::Task<> showing = ActivityUi::showNewUserCouponDialog(*coupon);
    co_await showing;
}

QCoro::Task<std::optional<NewUserCoupon>> ActivityService::claimNewUserCoupon() {
    return runClaim(QPointer<ActivityService>(this));
}

QCoro::Task<std::optional<NewUserCoupon>> ActivityService::runClaim(QPointer<ActivityService> self) {
    try {
        QCoro::Task<std::optional<NewUserCoupon>> claiming = self->m_repository.claimNewUserCoupon();
        std::optional<NewUserCoupon> coupon = co_await claiming;
        if (!coupon || !self) co_return std::nullopt;
        self->publishNewUserCoupon(coupon);
        if (auto* wallet = ServiceRegistry::instance().find<CouponWalletController>()) {
            QPointer<CouponWalletController> held(wallet);
            QCoro::Task<> recording = wallet->recordAnnouncedCode(coupon->code);
            co_await recording;
            if (held) fireAndForget(held->refresh());
        }
        // self is tested again because the wallet step suspends. The refresh is not awaited, so
        // the caller gets the coupon without waiting for the activities to be reloaded.
        if (self) fireAndForget(self->refresh());
        co_return coupon;
    } catch (...) {
        AppLog::warn(QStringLiteral("new-user coupon manual claim fail: ") + exceptionText(std::current_exception()));
    }
    co_return std::nullopt;
}

void ActivityService::reset() {
    // Raised before anything is cleared, so that a load still waiting drops its answer instead of
    // refilling the lists. The shared flight is reset as well, since a new session's refresh must
    // not join the old session's load.
    ++m_generation;
    m_refresh.reset();
    if (!m_activities.isEmpty()) {
        m_activities.clear();
        emit activitiesChanged(m_activities);
    }
    if (!m_grants.isEmpty()) {
        m_grants.clear();
        emit grantsChanged(m_grants);
    }
    setCoupon(std::nullopt);
    setLoading(false);
    setLoaded(false);
    setErrorText(std::nullopt);
    // Only the prompt's mark goes; the celebrated id and its flag stay, so grants up to that id
    // are not celebrated again after the next sign-in.
    fireAndForget(m_storage.remove(QString::fromLatin1(kCouponPromptedKey)));
}

// The four setters store the value first and signal only a real change, so a handler that reads
// the getter sees the new state and an unchanged value causes no update.
void ActivityService::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void ActivityService::setLoaded(bool loaded) {
    if (m_loaded == loaded) return;
    m_loaded = loaded;
    emit loadedChanged(loaded);
}

void ActivityService::setErrorText(std::optional<QString> text) {
    if (m_errorText == text) return;
    m_errorText = std::move(text);
    emit errorTextChanged(m_errorText);
}

void ActivityService::setCoupon(std::optional<NewUserCoupon> coupon) {
    if (m_coupon == coupon) return;
    m_coupon = std::move(coupon);
    emit currentNewUserCouponChanged();
}

#include "moc_activity_service.cpp"
