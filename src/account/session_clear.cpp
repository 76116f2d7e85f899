/*
 * Wipes what an ended session leaves in memory and in LocalStorage. The clear starts the tunnel's
 * teardown, resets the user controller, then walks a fixed table of per-user services, resetting
 * the registered ones and starting the removal of their stored keys. Storage writes and the
 * teardown run detached with their exceptions caught, so one failure cannot stop the remaining
 * steps and the caller waits for none of them.
 */
#include "account/session_clear.h"

#include "account/per_user_service.h"
#include "account/session_service.h"
#include "account/user_controller.h"
#include "core/app_log.h"
#include "core/force_direct_flag.h"
#include "core/local_storage.h"
#include "support/deep_link_service_interface.h"

#include <QStringList>

namespace {
// The per-user services of other areas in the order the clear resets them,
// with the keys of the ended session each leaves behind. The keys go even
// while a service is not registered: nothing of the previous user survives.
struct PerUserRow {
    // The name the service is looked up by in the registry, so it must match the registered name
    // exactly.
    const char* service;
    QStringList removedKeys;
    // Written as 0 instead of removed (a cursor that restarts).
    QStringList zeroedKeys;
};

// Built once at the first call and shared afterwards. A new per-user service or key needs a row
// here, or the clear passes over it.
const QList<PerUserRow>& perUserRows() {
    static const QList<PerUserRow> rows{
        {"ServerListController", {"selected_server_id", "server.deferred_select_id"}, {}},
        {"CdnOptimizerService", {"cdn.optimized_nodes"}, {}},
        {"NoticesService", {}, {}},
        {"TicketsService", {"tickets_seen"}, {}},
        {"EventPoller", {}, {"event.since_id"}},
        {"CheckinService", {}, {}},
        {"ActivityService",
         {"activity.new_user_coupon_prompted", "activity.celebrated_grant_id", "activity.celebrated_grant_id.set"},
         {}},
        {"CouponWalletController", {"coupon.announced_codes"}, {}},
        {"NodeSpeedTestService", {}, {}},
        {"OrderPaymentWatcher", {}, {}},
    };
    return rows;
}

// Takes the task by value, so this coroutine's frame owns it until it finishes. Used for detached
// work, where no caller is left to receive an exception.
QCoro::Task<> ignoreFailure(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

QCoro::Task<> tearDownTunnel() {
    try {
        QCoro::Task<> disconnecting = disconnectTunnelIfActive();
        co_await disconnecting;
    } catch (...) {
        AppLog::warn("tunnel teardown on session clear failed: " + exceptionText(std::current_exception()));
    }
}
}  // namespace

void startKeyRemoval(LocalStorage& storage, const QString& key) {
    fireAndForget(ignoreFailure(storage.remove(key)));
}

void clearPendingInviteCode(DeepLinkServiceInterface& deepLinks) {
    if (LocalStorage* storage = ServiceRegistry::instance().find<LocalStorage>())
        startKeyRemoval(*storage, QStringLiteral("deep_link.invite_code"));
    deepLinks.forgetPendingInviteCode();
}

void SessionService::clearSessionData() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    fireAndForget(tearDownTunnel());
    if (UserController* user = registry.find<UserController>()) user->reset();

    // Without a storage the loop still resets the services and skips only the keys.
    LocalStorage* storage = registry.find<LocalStorage>();
    for (const PerUserRow& row : perUserRows()) {
        if (PerUserService* service = registry.find<PerUserService>(QString::fromLatin1(row.service))) service->reset();
        if (!storage) continue;
        for (const QString& key : row.removedKeys) startKeyRemoval(*storage, key);
        // For "event.since_id" this stores 0, so the key stays present for the next session.
        for (const QString& key : row.zeroedKeys) fireAndForget(ignoreFailure(storage->write(key, 0)));
    }
    if (storage) startKeyRemoval(*storage, QStringLiteral("order_checkout_cache"));
    // The partner setting of the ended session.
    if (storage) startKeyRemoval(*storage, QStringLiteral("partner.force_direct"));
    // The in-memory flag is cleared even when no storage is registered, as it would otherwise
    // outlive the session within this process.
    forceDirectFlag().set(false);
}
