/*
 * Names the fixed sets of values that the shop code tells apart. Sets with an `unknown` member can
 * hold a value that fits no other; the rest have no such fallback.
 */
#pragma once

#include "core/enum_text.h"

VESK_ENUM(MyCouponState, "MyCouponState", available, pending, used, expired, unknown);
VESK_ENUM(MyGiftcardKind, "MyGiftcardKind", balance, planDays, traffic, trafficReset, plan, unknown);
VESK_ENUM(CheckoutKind, "CheckoutKind", redirectUrl, qrImage, externalRedirect, balancePaid, unknown);
VESK_ENUM(PlanKind, "PlanKind", pack, partner);
// Not interchangeable with MyGiftcardKind: here the members are expireDays and trafficGB, there
// planDays and traffic.
VESK_ENUM(GiftcardKind, "GiftcardKind", balance, expireDays, trafficGB, trafficReset, plan, unknown);
VESK_ENUM(OrderAdjustmentKind, "OrderAdjustmentKind", balanceDeduct, coupon, personalDiscount, partnerDiscount,
          surplusCredit, unknown);
VESK_ENUM(StepState, "_StepState", pending, done, canceled);
VESK_ENUM(OrderCategory, "OrderCategory", subscription, deposit, reset);
// Qt defines `forever` as a macro; the value still reads "forever".
VESK_ENUM(PeriodKey, "_PeriodKey", year, halfYear, quarter, month, twoYear, threeYear, forever_);
VESK_ENUM(PackCategory, "_PackCategory", subscription, lifetime);
