/*
 * Builds a UserInfo from the decoded "data" object, one member at a time, through the shared JSON
 * helpers, which settle how absent or oddly typed values are read.
 */
#include "account/user_info.h"

#include "account/account_json.h"

// The record is built in a local and returned only at the end, so a throw leaves the caller
// without a half-filled one.
UserInfo UserInfo::fromJson(const WireJson& data) {
    UserInfo info;
    info.email = textOrEmpty(data, "email");
    info.deviceLimit = jsonInt(data, "device_limit");
    // The OrNull reads keep a missing value apart from a real 0, which the plain jsonInt fields
    // can't do.
    info.lastLoginAt = jsonIntOrNull(data, "last_login_at");
    info.createdAt = jsonIntOrNull(data, "created_at");
    info.autoRenewal = jsonInt(data, "auto_renewal");
    info.remindExpire = jsonInt(data, "remind_expire");
    info.remindTraffic = jsonInt(data, "remind_traffic");
    info.expiredAt = jsonIntOrNull(data, "expired_at");
    info.balance = jsonInt(data, "balance");
    info.commissionBalance = jsonInt(data, "commission_balance");
    info.planId = jsonIntOrNull(data, "plan_id");
    info.uuid = textOrEmpty(data, "uuid");
    info.isPromoter = jsonInt(data, "is_promoter");
    info.promoterPlanId = jsonIntOrNull(data, "promoter_plan_id");
    info.discount = jsonInt(data, "discount");
    info.planBenefitDiscount = jsonInt(data, "plan_benefit_discount");
    info.planBenefitCommissionRate = jsonInt(data, "plan_benefit_commission_rate");
    // Compared with 1 exactly, so 2 gives false.
    info.isAnonymous = jsonInt(data, "is_anonymous") == 1;
    info.inviteBuildEnabled = isTrueOrOne(jsonMember(data, "invite_build_enabled"));
    info.totpEnabled = isTrueOrOne(jsonMember(data, "totp_enabled"));
    // A "partner" that is absent or not an object leaves the default false; {"partner":
    // {"force_direct": 1}} gives true.
    if (const WireJson& partner = jsonMember(data, "partner"); partner.is_object())
        info.partnerForceDirect = isTrueOrOne(jsonMember(partner, "force_direct"));
    // Checked for its type, not kept.
    textMember(data, "avatar_url");
    return info;
}
