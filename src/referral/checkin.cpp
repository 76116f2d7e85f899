/*
 * Turns the check-in JSON into plain value structs. Both readers start from a default struct and
 * return it unchanged when the data is not an object, so such an answer gives false flags and zero
 * amounts instead of an error.
 */
#include "referral/checkin.h"

CheckinStatus CheckinStatus::fromJson(const WireJson& data) {
    CheckinStatus status;
    if (!data.is_object()) return status;
    status.enable = jsonBool(data, "enable");
    status.checkedInToday = jsonBool(data, "checked_in_today");
    status.trafficMinMb = jsonInt(data, "traffic_min_mb");
    status.trafficMaxMb = jsonInt(data, "traffic_max_mb");
    status.expireMinMinutes = jsonInt(data, "expire_min_minutes");
    status.expireMaxMinutes = jsonInt(data, "expire_max_minutes");
    return status;
}

CheckinResult CheckinResult::fromJson(const WireJson& data) {
    CheckinResult result;
    if (!data.is_object()) return result;
    result.rewardTrafficMb = jsonInt(data, "reward_traffic_mb");
    result.rewardExpireMinutes = jsonInt(data, "reward_expire_minutes");
    return result;
}
