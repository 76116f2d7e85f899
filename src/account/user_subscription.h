#pragma once

#include "core/wire_json.h"

#include <QString>

#include <optional>

// The plan of a subscription (its "plan" object).
struct UserPlan {
    QString name;
    // Price of a traffic reset; above 0 means a reset pack is offered.
    std::optional<qint64> resetPrice;
    // 1 = the plan can be renewed.
    qint64 renew = 0;

    // Throws WireTypeError when "name" is not a text.
    static UserPlan fromJson(const WireJson& plan);
    bool operator==(const UserPlan&) const = default;
};

// The user's subscription, the "data" of "/api/v1/app/user/subscribe".
struct UserSubscription {
    // Absent means no plan.
    std::optional<qint64> planId;
    std::optional<qint64> expiredAt;
    // Bytes uploaded and downloaded in the current period.
    qint64 u = 0;
    qint64 d = 0;
    // Traffic allowance of the period in bytes.
    qint64 transferEnable = 0;
    std::optional<UserPlan> plan;
    // Days until the traffic reset.
    std::optional<qint64> resetDay;
    qint64 allowNewPeriod = 0;
    qint64 renewOrderEventId = 0;
    std::optional<qint64> resetPeriod;
    // A change makes the node list reload.
    std::optional<QString> nodesVersion;

    // Upload and download together, stopping at the 64-bit bounds.
    qint64 usedBytes() const;
    // Used up: an allowance of at least 1 byte that upload and download reached.
    bool isTrafficUsedUp() const;

    // Throws WireTypeError when a text member has another type.
    static UserSubscription fromJson(const WireJson& data);
    bool operator==(const UserSubscription&) const = default;
};
