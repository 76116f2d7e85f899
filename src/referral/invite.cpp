/*
 * Reads the JSON of the invite answers into plain value structs, falling back to defaults for most
 * members that are missing or of another type.
 */
#include "referral/invite.h"

#include "account/account_json.h"
#include "core/saturating_math.h"

InviteCode InviteCode::fromJson(const WireJson& object) {
    InviteCode code;
    code.id = jsonInt(object, "id");
    code.code = textOrEmpty(object, "code");
    code.regCount = jsonInt(object, "reg_count");
    code.paidCount = jsonInt(object, "paid_count");
    code.commissionSum = jsonInt(object, "commission_sum");
    return code;
}

InviteStats InviteStats::fromJson(const WireJson& list) {
    InviteStats stats;
    if (!list.is_array()) return stats;
    // Both sizes bound the loop: a list of three fills positions 0 to 2 and leaves the rest at 0,
    // and entries after the fifth are ignored.
    for (std::size_t i = 0; i < stats.values.size() && i < list.size(); ++i)
        stats.values[i] = list[i].is_number() ? parseIntOrZero(list[i]) : 0;
    return stats;
}

InviteStats InviteStats::withAvailableReducedBy(qint64 cents) const {
    // Works on a copy, so the caller's statistics change only when it stores the result.
    InviteStats reduced = *this;
    reduced.values[kAvailable] = saturatingSub(reduced.values[kAvailable], cents);
    return reduced;
}

InviteDetail InviteDetail::fromJson(const WireJson& object) {
    InviteDetail detail;
    const WireJson& code = jsonMember(object, "invite_code");
    // A text of spaces only gives a present but empty code, not none.
    if (code.is_string()) detail.inviteCode = QString::fromStdString(code.get<std::string>()).trimmed();
    detail.getAmount = jsonInt(object, "get_amount");
    detail.createdAt = jsonIntOrNull(object, "created_at");
    return detail;
}
