#pragma once

#include "core/wire_json.h"

#include <QMetaType>

// The daily check-in as the service describes it: whether it is offered,
// whether the user checked in today, and the ranges of the two rewards
// (traffic in megabytes, plan time in minutes). Every member is lenient.
struct CheckinStatus {
    bool enable = false;
    bool checkedInToday = false;
    qint64 trafficMinMb = 0;
    qint64 trafficMaxMb = 0;
    qint64 expireMinMinutes = 0;
    qint64 expireMaxMinutes = 0;

    // The default status when `data` is not an object.
    static CheckinStatus fromJson(const WireJson& data);
    bool operator==(const CheckinStatus&) const = default;
};

// What one check-in granted: traffic in megabytes and plan time in minutes.
struct CheckinResult {
    qint64 rewardTrafficMb = 0;
    qint64 rewardExpireMinutes = 0;

    // 0 and 0 when `data` is not an object.
    static CheckinResult fromJson(const WireJson& data);
    bool operator==(const CheckinResult&) const = default;
};

Q_DECLARE_METATYPE(CheckinStatus)
