/*
 * Turns fresh account data into a reminder that the plan is ending and into the stored
 * force-direct setting. Services are looked up at each call and may be absent, in which case the
 * step that needs them is skipped. Storage writes run in the background, and their failures are
 * ignored.
 */
#include "support/plan_expiry_reminder.h"

#include "account/user_info.h"
#include "account/user_subscription.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/force_direct_flag.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "support/local_notifications_interface.h"

namespace {
constexpr char kNotifiedForKey[] = "notify.expiry_notified_for";
constexpr char kForceDirectKey[] = "partner.force_direct";
constexpr qint64 kWindowSeconds = 3 * 86400;
constexpr qint64 kDaySeconds = 86400;
}  // namespace

void remindPlanExpiry(const std::optional<UserSubscription>& subscription) {
    if (!subscription || !subscription->expiredAt || *subscription->expiredAt <= 0) return;
    const qint64 expiry = *subscription->expiredAt;
    const qint64 left = expiry - Clock::instance().epochSeconds();
    // Open from exactly 259200 seconds before the end down to the last second; an ended plan gets
    // no reminder.
    if (left <= 0 || left > kWindowSeconds) return;
    ServiceRegistry& registry = ServiceRegistry::instance();
    LocalStorage* storage = registry.find<LocalStorage>();
    if (!storage || !registry.isRegistered<LocalNotificationsInterface>()) return;
    const QString key = QString::fromLatin1(kNotifiedForKey);
    // Compares the end time itself, so a renewed plan with a new end gets its own reminder.
    if (storage->getInt(key, 0) == expiry) return;
    // Rounds up to whole days: 1 second left gives 1, 86401 give 2, 259200 give 3.
    showPlanExpiryNotification(int((left + kDaySeconds - 1) / kDaySeconds));
    fireAndForget(ignoreFailure(storage->write(key, expiry)));
}

void showPlanExpiryNotification(int days) {
    auto* notifications = ServiceRegistry::instance().find<LocalNotificationsInterface>();
    if (!notifications) return;
    notifications->show(
        LocalNotificationsInterface::kPlanExpiry, appText(QStringLiteral("notify.expiry.title")),
        appText(QStringLiteral("notify.expiry.body"), {{QStringLiteral("days"), QString::number(days)}}));
}

void storePartnerForceDirect(const std::optional<UserInfo>& info) {
    if (!info) return;
    // Set before the write starts, so the running process does not wait for storage.
    forceDirectFlag().set(info->partnerForceDirect);
    if (LocalStorage* storage = ServiceRegistry::instance().find<LocalStorage>())
        fireAndForget(ignoreFailure(storage->write(QString::fromLatin1(kForceDirectKey), info->partnerForceDirect)));
}
