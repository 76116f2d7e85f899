/*
 * Supplies the error for list elements that are not objects and reads a page's total, with a
 * fallback count.
 */
#include "shop/shop_json.h"

#include "account/account_json.h"

#include <cmath>
#include <string>

void throwNotAnObject(std::string_view what, const WireJson& element) {
    throw WireTypeError(std::string(what) + " is not an object but " + element.type_name());
}

qint64 readPageTotal(const WireJson& body, qint64 itemCount) {
    const WireJson& total = jsonMember(body, "total");
    if (total.is_number_integer() || total.is_number_unsigned()) return jsonInt(total);
    if (total.is_number_float()) {
        const double number = total.get<double>();
        // The range test comes before the cast because converting NaN, infinity or a too large
        // double is undefined. 41.9 gives 41.
        if (std::isfinite(number) && std::abs(number) < 9.0e15) return static_cast<qint64>(std::trunc(number));
    }
    return itemCount;
}
