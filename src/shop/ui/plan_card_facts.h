#pragma once

#include "account/user_info.h"
#include "core/ui/kit/app_icons.h"
#include "shop/plan.h"

#include <QList>
#include <QString>

#include <optional>

// What a plan card shows, worked out from the plan, the user and the
// wallet: the title row's badges, the collapsed card's chips and the
// statistics of the selected period. The texts are translated on the spot.

struct PlanBadge {
    enum class Kind { current, membership, hot, coupon };
    Kind kind;
    QString labelKey;

    bool operator==(const PlanBadge&) const = default;
};

// The current badge (the user's pack plan, or its partner plan), the
// membership badge of the other partner plans, the hot badge of a
// highlighted plan that is not the current one, and the coupon badge.
QList<PlanBadge> planBadges(const Plan& plan, const std::optional<UserInfo>& user, bool couponUsable);

// A traffic allowance in GB as the cards write it: a multiple of 1024 (at
// least 1024) in TB, anything else in GB.
struct TrafficAmount {
    QString number;
    QString unit;
};
TrafficAmount trafficAmount(qint64 gigabytes);
// None or less than 1 is unlimited.
bool isUnlimited(const std::optional<qint64>& limit);

// The collapsed card's chips: traffic and "from" price for a pack plan, the
// discount and the rebate for a partner plan.
QStringList planSummaryChips(const Plan& plan, const PeriodPrices& prices);

// One cell of the statistics row.
struct PlanStatCell {
    AppIcon icon;
    QString value;
    // "" without a unit.
    QString unit;
    QString labelKey;

    bool operator==(const PlanStatCell&) const = default;
};
QList<PlanStatCell> planStatCells(const Plan& plan, PeriodKey period);

// The buy button's period label: "plans.pack.forever" for the one-time
// period, else the period's own label key (translated).
QString periodLabelText(PeriodKey period);

// The user's own plan that may not be bought again ("renew" 0).
bool isUnrenewableOwnPlan(const Plan& plan, const std::optional<UserInfo>& user);
