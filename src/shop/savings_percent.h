#pragma once

#include "shop/period_option.h"
#include "shop/shop_enums.h"

#include <optional>

// How much a period saves per month against the shortest priced period, in
// whole percent (halves away from zero). None for the one-time period, for
// the shortest period itself, without two priced periods that have months,
// and for savings of 2 % or less.
std::optional<int> savingsPercent(const PeriodPrices& prices, PeriodKey period);
