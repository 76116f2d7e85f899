#pragma once

#include "core/wire_json.h"

#include <QString>

#include <optional>

// The signed-in user's account record, the "data" of "/api/v1/app/user/info".
// Numbers are read leniently; a text member of another JSON type fails the
// whole record.
struct UserInfo {
    QString email;
    // Most devices that may be signed in; 0 means no limit.
    qint64 deviceLimit = 0;
    std::optional<qint64> lastLoginAt;
    std::optional<qint64> createdAt;
    qint64 autoRenewal = 0;
    qint64 remindExpire = 0;
    qint64 remindTraffic = 0;
    std::optional<qint64> expiredAt;
    // Hundredths of the currency unit.
    qint64 balance = 0;
    qint64 commissionBalance = 0;
    std::optional<qint64> planId;
    QString uuid;
    qint64 isPromoter = 0;
    std::optional<qint64> promoterPlanId;
    qint64 discount = 0;
    qint64 planBenefitDiscount = 0;
    qint64 planBenefitCommissionRate = 0;
    // Only the integer 1 (or the text "1") counts: JSON true does not.
    bool isAnonymous = false;
    // Only JSON true or the number 1 count: the text "1" does not.
    bool inviteBuildEnabled = false;
    bool totpEnabled = false;
    // The partner force-direct setting: "partner" is an object whose
    // "force_direct" is JSON true or the number 1.
    bool partnerForceDirect = false;

    // Throws WireTypeError when a text member has another type.
    static UserInfo fromJson(const WireJson& data);
    bool operator==(const UserInfo&) const = default;
};
