#pragma once

#include <QMargins>

class QWidget;

// Makes the new-user coupon banner at the top of the home screen's body
// and of the plans tab.
// The banner takes no room while no new-user coupon applies. The activity
// area registers one in the service registry; until it does, the home
// screen has no banner.
class NewUserCouponBannerFactory {
public:
    virtual ~NewUserCouponBannerFactory() = default;
    // `padding` is the host's room around the strip (none while it is hidden).
    virtual QWidget* createNewUserCouponBanner(QWidget* parent, QMargins padding) = 0;
};
