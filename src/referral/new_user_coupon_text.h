#pragma once

#include <QString>

struct NewUserCoupon;

// The discount line of a new-user coupon (the dialog's header, the activity
// screens): "activity.newUserCoupon.discountPercent" with n = the value for
// a percent coupon, else "activity.newUserCoupon.discountAmount" with v = the
// value in cents as money with the site's currency symbol.
QString newUserCouponDiscountText(const NewUserCoupon& coupon);
