/*
 * Builds a plan from one JSON object and derives from its prices which periods are on sale.
 * fromJson fills the optional price fields, periodPrices reduces them to the offered periods, and
 * isLifetime decides from that list, so a change to what counts as on sale reaches both.
 */
#include "shop/plan.h"

#include "account/account_json.h"

#include <algorithm>

Plan Plan::fromJson(const WireJson& object) {
    Plan plan;
    plan.id = jsonInt(object, "id");
    plan.transferEnable = jsonIntOrNull(object, "transfer_enable");
    plan.deviceLimit = jsonIntOrNull(object, "device_limit");
    plan.name = textOrEmpty(object, "name");
    plan.sort = jsonInt(object, "sort");
    plan.renew = jsonInt(object, "renew");
    plan.features = PlanFeatures::parse(textMember(object, "content"));
    plan.monthPrice = jsonIntOrNull(object, "month_price");
    plan.quarterPrice = jsonIntOrNull(object, "quarter_price");
    plan.halfYearPrice = jsonIntOrNull(object, "half_year_price");
    plan.yearPrice = jsonIntOrNull(object, "year_price");
    plan.twoYearPrice = jsonIntOrNull(object, "two_year_price");
    plan.threeYearPrice = jsonIntOrNull(object, "three_year_price");
    plan.onetimePrice = jsonIntOrNull(object, "onetime_price");
    plan.resetPrice = jsonIntOrNull(object, "reset_price");
    // A plan_type other than 1 reads as a pack, so an unknown kind is listed among the packs.
    plan.kind = jsonInt(object, "plan_type") == 1 ? PlanKind::partner : PlanKind::pack;
    plan.promoterDiscount = jsonIntOrNull(object, "promoter_discount");
    plan.promoterCommissionRate = jsonIntOrNull(object, "promoter_commission_rate");
    plan.inviteBuildEnabled = isTrueOrOne(jsonMember(object, "invite_build_enabled"));
    return plan;
}

PeriodPrices Plan::periodPrices() const {
    // resetPrice is left out because a traffic reset is not a period. A new period needs a row
    // here, or it is not offered.
    const QPair<PeriodKey, std::optional<qint64>> listed[] = {
        {PeriodKey::month, monthPrice},      {PeriodKey::quarter, quarterPrice}, {PeriodKey::halfYear, halfYearPrice},
        {PeriodKey::year, yearPrice},        {PeriodKey::twoYear, twoYearPrice}, {PeriodKey::threeYear, threeYearPrice},
        {PeriodKey::forever_, onetimePrice},
    };
    PeriodPrices prices;
    // An absent price and a price of 0 both mean not on sale: month 0 and year 9900 give the
    // single entry year, 9900.
    for (const auto& [key, price] : listed)
        if (price && *price > 0) prices.append({key, *price});
    return prices;
}

bool Plan::isLifetime() const {
    if (kind != PlanKind::pack) return false;
    const PeriodPrices prices = periodPrices();
    // all_of holds for an empty range, so without the isEmpty test a pack with no price would
    // count as lifetime.
    return !prices.isEmpty() && std::all_of(prices.begin(), prices.end(),
                                            [](const auto& entry) { return entry.first == PeriodKey::forever_; });
}
