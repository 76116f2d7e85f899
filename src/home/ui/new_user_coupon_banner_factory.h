#pragma once

class QWidget;

// Makes the new-user coupon banner at the top of the home screen's body.
// The banner takes no room while no new-user coupon applies. The activity
// area registers one in the service registry; until it does, the home
// screen has no banner.
class NewUserCouponBannerFactory {
public:
    virtual ~NewUserCouponBannerFactory() = default;
    virtual QWidget* createNewUserCouponBanner(QWidget* parent) = 0;
};
