/*
 * Runs the start-up popups as coroutines that look their service up when called and end quietly if
 * it is not registered. A service that is needed again after a wait is held in a QPointer and
 * checked again, since it may be destroyed while the coroutine is suspended.
 */
#include "referral/startup_popups.h"

#include "core/app_navigator.h"
#include "core/service_registry.h"
#include "referral/activity_service.h"
#include "referral/notices_service.h"
#include "referral/notices_ui_hooks.h"
#include "shop/coupon_wallet_controller.h"

#include <QPointer>

QCoro::Task<> StartupPopups::showUnreadPopup() {
    QPointer<NoticesService> notices(ServiceRegistry::instance().find<NoticesService>());
    if (!notices) co_return;
    QList<Notice> unread = notices->popupNotices();
    if (unread.isEmpty()) co_return;
    QCoro::Task<UnreadPopupResult> showing = NoticesUi::showUnreadPopup(std::move(unread));
    const UnreadPopupResult result = co_await showing;
    if (result.action == UnreadPopupAction::dismissed) co_return;
    for (const Notice& notice : result.notices) {
        // Checked before each notice because the service may go away during the previous markRead;
        // ending here skips the navigation too.
        if (!notices) co_return;
        QCoro::Task<> marking = notices->markRead(notice);
        co_await marking;
    }
    if (result.action != UnreadPopupAction::viewAll) co_return;
    if (AppNavigator* navigator = AppNavigator::instance())
        navigator->push(QString::fromLatin1(kNotificationsRoute));
}

QCoro::Task<> StartupPopups::promptNewUserCoupon() {
    // Not used after the wait, so a plain pointer is kept.
    auto* activity = ServiceRegistry::instance().find<ActivityService>();
    if (!activity) co_return;
    QCoro::Task<> prompting = activity->promptNewUserCoupon();
    co_await prompting;
}

QCoro::Task<> StartupPopups::announceCoupons() {
    QPointer<CouponWalletController> wallet(ServiceRegistry::instance().find<CouponWalletController>());
    if (!wallet) co_return;
    QCoro::Task<> refreshing = wallet->refresh();
    co_await refreshing;
    if (!wallet) co_return;
    QCoro::Task<> announcing = wallet->announceNewCoupons();
    co_await announcing;
}
