/*
 * Chooses the translated discount line by coupon kind; a percent of 15 is inserted as the digits
 * "15", while an amount goes through the money formatter because it is in cents.
 */
#include "referral/new_user_coupon_text.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "referral/new_user_coupon.h"

QString newUserCouponDiscountText(const NewUserCoupon& coupon) {
    if (coupon.percent)
        return appText(QStringLiteral("activity.newUserCoupon.discountPercent"),
                       {{QStringLiteral("n"), QString::number(coupon.value)}});
    return appText(QStringLiteral("activity.newUserCoupon.discountAmount"),
                   {{QStringLiteral("v"), formatMoneyWithCurrency(coupon.value)}});
}
