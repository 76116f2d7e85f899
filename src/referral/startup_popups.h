#pragma once

#include "referral/startup_popups_interface.h"

#include <QCoro/QCoroTask>

// The three popups behind the home controller's start-up pass, each over
// the service that owns its data; a step whose service is not registered
// shows nothing.
// - The unread notices: the notices service's unread notices in the unread
//   popup; "viewAll" marks the notices the user viewed read, in order, and
//   opens "/notifications"; "acknowledged" only marks them; a dismissal
//   marks nothing.
// - The new-user coupon: ActivityService::promptNewUserCoupon.
// - The coupon announcement: a wallet refresh, then
//   CouponWalletController::announceNewCoupons.
class StartupPopups final : public StartupPopupsInterface {
public:
    static constexpr char kNotificationsRoute[] = "/notifications";

    QCoro::Task<> showUnreadPopup() override;
    QCoro::Task<> promptNewUserCoupon() override;
    QCoro::Task<> announceCoupons() override;
};
