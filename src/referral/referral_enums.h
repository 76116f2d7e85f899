/*
 * Declares the value sets that the referral code switches on.
 */
#pragma once

#include "core/enum_text.h"

/* The activity card picks colour, icon and summary by this type; a value without a case there ends
   in the neutral look after the switch. */
VESK_ENUM(ActivityType, "ActivityType", rechargeBonus, purchaseGift, purchaseCashback, inviteReward, newUserCoupon,
          unknown);
VESK_ENUM(ActivityRewardKind, "ActivityRewardKind", coupon, planDays, trafficBytes, balanceCents, balancePercent,
          trafficPercent, unknown);
VESK_ENUM(NewUserCouponState, "NewUserCouponState", none, available, claimed);
VESK_ENUM(ActivityGrantStatus, "ActivityGrantStatus", pending, granted, revoked, unknown);
VESK_ENUM(InviteBuildStatus, "InviteBuildStatus", pending, building, completed, failed, unknown);
VESK_ENUM(RewardTone, "RewardTone", primary, accent);
VESK_ENUM(UnreadPopupAction, "UnreadPopupAction", dismissed, viewAll, acknowledged);
