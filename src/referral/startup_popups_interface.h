#pragma once

#include <QCoro/QCoroTask>

// The three popups of the home controller's start-up pass, in the order it
// runs them: the unread notices, the new-user coupon prompt and the
// announcement of new wallet coupons. Each completes when its popup is
// closed (or at once when there is nothing to show). The home controller
// decides when each may run and how often. Registered under this type by
// the notices and activities.
class StartupPopupsInterface {
public:
    virtual ~StartupPopupsInterface() = default;

    virtual QCoro::Task<> showUnreadPopup() = 0;
    virtual QCoro::Task<> promptNewUserCoupon() = 0;
    virtual QCoro::Task<> announceCoupons() = 0;
};
