/*
 * Reads a payment method from JSON and works out and captions its handling fee. fromJson() accepts
 * several spellings of the percent and the cache flag, and feeFor() adds the fixed fee to
 * percentOf(), which calculates on the decimal digits of the percent. feeText() writes the percent
 * with the same shortest decimal text, so the caption shows the digits the calculation starts
 * from.
 */
#include "shop/payment_method.h"

#include "account/account_json.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/saturating_math.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace {
using Wide = __int128;

// Decimals of the percent beyond these cannot move the fee of any amount
// the 64-bit range holds by half a hundredth; they are dropped.
constexpr std::size_t kMaxDecimals = 24;

// Shortest round-trip text in fixed notation ("9.2", "3", "0.00001").
std::string_view fixedText(double value, char (&buffer)[400]) {
    // The largest double has 309 digits before the point, and the smallest ones also fit in 400
    // characters, so the error return is only a guard.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return {};
    return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

// amount × percent / 100, rounded half away from zero, in exact integers.
qint64 percentOf(qint64 amount, double percent) {
    // Infinity and NaN have to leave here, since their text holds letters that the digit loop
    // below would take for digits.
    if (amount == 0 || percent == 0 || !std::isfinite(percent)) return 0;
    const bool negative = (amount < 0) != (percent < 0);
    // The result when the 128-bit arithmetic overflows: the end of the 64-bit range on the side of
    // the product's sign.
    const qint64 limit = negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    char buffer[400];
    const std::string_view text = fixedText(std::fabs(percent), buffer);
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (fraction.size() > kMaxDecimals) fraction = fraction.substr(0, kMaxDecimals);

    // 9.2 becomes 92 with a scale of 100 × 10.
    Wide digits = 0;
    Wide scale = 100;
    // Both parts run into one integer as if the point were not there; the scale then grows tenfold
    // for each decimal to make up for it.
    for (const std::string_view part : {whole, fraction}) {
        for (const char c : part) {
            if (__builtin_mul_overflow(digits, Wide(10), &digits) ||
                __builtin_add_overflow(digits, Wide(c - '0'), &digits))
                return limit;
        }
    }
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;

    Wide product = 0;
    // Widened before the negation, because the negated minimum of qint64 does not fit in 64 bits.
    const Wide magnitude = amount < 0 ? -Wide(amount) : Wide(amount);
    if (__builtin_mul_overflow(magnitude, digits, &product)) return limit;
    Wide quotient = product / scale;
    // For 375 at 9.2 percent the product is 375 × 92 = 34,500 and the scale 1,000: quotient 34,
    // remainder 500, and twice 500 reaches the scale, so the result is 35. The sign is applied
    // afterwards, which makes halves round away from zero on both sides.
    if (2 * (product % scale) >= scale) ++quotient;
    return saturated(negative ? -quotient : quotient);
}

// True for true, the number 1 and the exact texts "1" and "true"; everything else, also "True" or
// 2, is false.
bool clientCacheFlag(const WireJson& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() == 1;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        return text == "1" || text == "true";
    }
    return false;
}

// Takes a number or a numeric text with spaces around it; a missing, unreadable or non-finite
// percent counts as 0, so no percentage fee is charged.
double percentValue(const WireJson& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double parsed = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(parsed)) return parsed;
    }
    return 0;
}
}  // namespace

QString shortestDecimalText(double value) {
    char buffer[400];
    const std::string_view text = fixedText(value, buffer);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

PaymentMethod PaymentMethod::fromJson(const WireJson& object) {
    PaymentMethod method;
    method.id = jsonInt(object, "id");
    method.name = textOrEmpty(object, "name");
    method.payment = textMember(object, "payment");
    method.icon = textMember(object, "icon");
    if (method.icon && method.icon->trimmed().isEmpty()) method.icon.reset();
    method.handlingFeeFixed = jsonInt(object, "handling_fee_fixed");
    method.handlingFeePercent = percentValue(jsonMember(object, "handling_fee_percent"));
    method.clientCache = clientCacheFlag(jsonMember(object, "client_cache"));
    return method;
}

qint64 PaymentMethod::feeFor(qint64 amount) const {
    return saturatingAdd(handlingFeeFixed, percentOf(amount, handlingFeePercent));
}

std::optional<QString> PaymentMethod::feeText() const {
    // Only positive parts are captioned, while feeFor() also counts negative ones.
    const bool percent = handlingFeePercent > 0 && std::isfinite(handlingFeePercent);
    const bool fixed = handlingFeeFixed > 0;
    if (!percent && !fixed) return std::nullopt;
    QStringList parts;
    if (percent) parts << shortestDecimalText(handlingFeePercent) + u'%';
    if (fixed) parts << u'+' + formatMoneyWithCurrency(handlingFeeFixed);
    return appText(QStringLiteral("orderCheckout.method.fee"), {{QStringLiteral("fee"), parts.join(u' ')}});
}
