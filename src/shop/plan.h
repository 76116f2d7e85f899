#pragma once

#include "core/wire_json.h"
#include "shop/period_option.h"
#include "shop/plan_features.h"
#include "shop/shop_enums.h"

#include <QString>

#include <optional>

// One plan of the catalogue. Prices are hundredths of the currency unit;
// numbers are read leniently, and a text member of another JSON type makes
// the record unreadable (WireTypeError).
struct Plan {
    qint64 id = 0;
    // GB; none or less than 1 is unlimited.
    std::optional<qint64> transferEnable;
    // None or less than 1 is unlimited.
    std::optional<qint64> deviceLimit;
    QString name;
    // The catalogue's order key.
    qint64 sort = 0;
    // 0: a user whose current plan it is cannot buy it again.
    qint64 renew = 0;
    PlanFeatures features;
    std::optional<qint64> monthPrice;
    std::optional<qint64> quarterPrice;
    std::optional<qint64> halfYearPrice;
    std::optional<qint64> yearPrice;
    std::optional<qint64> twoYearPrice;
    std::optional<qint64> threeYearPrice;
    // The price of the forever period.
    std::optional<qint64> onetimePrice;
    // The price of a traffic reset.
    std::optional<qint64> resetPrice;
    PlanKind kind = PlanKind::pack;
    // Percent, partner plans.
    std::optional<qint64> promoterDiscount;
    std::optional<qint64> promoterCommissionRate;
    bool inviteBuildEnabled = false;

    static Plan fromJson(const WireJson& object);

    // The periods on sale with their prices (above 0), month first, forever last.
    PeriodPrices periodPrices() const;
    // A pack that sells only the one-time price; a partner plan never is.
    bool isLifetime() const;

    bool operator==(const Plan&) const = default;
};
