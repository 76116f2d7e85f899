/*
 * Maps a period to its price field, length and label through one constant table, and picks the
 * period a plan card starts from. The lookups index the table by the key's numeric value, so row
 * order and enumeration order have to agree; a compile-time check holds them together.
 */
#include "shop/period_option.h"

#include <algorithm>
#include <iterator>

namespace {
struct PeriodRow {
    PeriodKey key;
    const char* priceKey;
    int months;
    const char* labelKey;
};

// Indexed by the key's position in its enumeration.
constexpr PeriodRow kPeriodTable[] = {
    {PeriodKey::year, "year_price", 12, "plans.period.year"},
    {PeriodKey::halfYear, "half_year_price", 6, "plans.period.halfYear"},
    {PeriodKey::quarter, "quarter_price", 3, "plans.period.quarter"},
    {PeriodKey::month, "month_price", 1, "plans.period.month"},
    {PeriodKey::twoYear, "two_year_price", 24, "plans.period.twoYear"},
    {PeriodKey::threeYear, "three_year_price", 36, "plans.period.threeYear"},
    {PeriodKey::forever_, "onetime_price", 0, "plans.pack.forever"},
};
// Compares each row's key with its index and the row count with the enumeration's. A key added or
// moved without its row then stops the build, instead of making rowOf return the wrong row or read
// past the end.
constexpr bool inEnumerationOrder() {
    for (std::size_t i = 0; i < std::size(kPeriodTable); ++i)
        if (static_cast<std::size_t>(kPeriodTable[i].key) != i) return false;
    return std::size(kPeriodTable) == enumValues<PeriodKey>().size();
}
static_assert(inEnumerationOrder());

const PeriodRow& rowOf(PeriodKey key) {
    return kPeriodTable[static_cast<std::size_t>(key)];
}
}  // namespace

PeriodOption periodOptionOf(PeriodKey key) {
    const PeriodRow& row = rowOf(key);
    return PeriodOption{row.key, QString::fromLatin1(row.labelKey), row.months};
}

QString priceKey(PeriodKey key) {
    return QString::fromLatin1(rowOf(key).priceKey);
}

// Walks the keys rather than the prices, so the order of `prices` has no effect: with month and
// quarter present, quarter wins because it comes earlier in the enumeration.
PeriodKey preferredPeriod(const PeriodPrices& prices) {
    // The enumeration's own order is the order of preference.
    for (const PeriodKey key : enumValues<PeriodKey>()) {
        const bool present =
            std::any_of(prices.begin(), prices.end(), [key](const auto& entry) { return entry.first == key; });
        if (present) return key;
    }
    return PeriodKey::month;
}
