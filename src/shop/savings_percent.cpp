/*
 * Works out how much cheaper per month a period is than the shortest priced one. The prices are
 * first reduced to periods with at least one month, then sorted by length, so the first entry
 * becomes the base.
 */
#include "shop/savings_percent.h"

#include <algorithm>
#include <cmath>

std::optional<int> savingsPercent(const PeriodPrices& prices, PeriodKey period) {
    if (period == PeriodKey::forever_) return std::nullopt;
    struct Entry {
        PeriodKey key;
        qint64 price;
        int months;
    };
    QList<Entry> timed;
    for (const auto& [key, price] : prices) {
        const int months = periodOptionOf(key).months;
        if (key != PeriodKey::forever_ && months >= 1) timed.append({key, price, months});
    }
    if (timed.size() < 2) return std::nullopt;
    std::stable_sort(timed.begin(), timed.end(), [](const Entry& a, const Entry& b) { return a.months < b.months; });
    const Entry& base = timed.first();
    if (period == base.key) return std::nullopt;
    const auto found =
        std::find_if(timed.begin(), timed.end(), [period](const Entry& entry) { return entry.key == period; });
    if (found == timed.end()) return std::nullopt;
    const double x =
        1.0 - (static_cast<double>(found->price) / found->months) / (static_cast<double>(base.price) / base.months);
    // 1000 for one month and 9600 for twelve give x = 1 - 800/1000 = 0.2, so 20. The negated test
    // also turns NaN, from 0/0, into none.
    if (!(x > 0.02)) return std::nullopt;
    // std::llround: halves away from zero, as the shop rounds everywhere.
    return static_cast<int>(std::llround(x * 100));
}
