/*
 * Reads single members of account records, in a strict and a lenient manner. The strict readers
 * throw WireTypeError on a wrong type, the lenient ones fall back to 0, none or false. The integer
 * readers share integerOf, which clamps numbers outside the qint64 range instead of letting them
 * wrap.
 */
#include "account/account_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {
std::string memberText(std::string_view key) {
    return std::string(key);
}

std::optional<qint64> truncated(double number) {
    if (!std::isfinite(number)) return std::nullopt;
    const double whole = std::trunc(number);
    // The largest qint64, 2^63 - 1, becomes 2^63 as a double, so the test needs >=: casting 2^63
    // itself would be undefined. Thus 1e19 gives 9223372036854775807, while -2.9 gives -2.
    if (whole >= static_cast<double>(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
    if (whole <= static_cast<double>(std::numeric_limits<qint64>::min())) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(whole);
}

std::optional<qint64> integerOf(const WireJson& value) {
    // Unsigned values must be tested first, because is_number_integer() is true for them as well
    // and 2^63 read as qint64 would turn negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : static_cast<qint64>(number);
    }
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_float()) return truncated(value.get<double>());
    return std::nullopt;
}
}  // namespace

std::optional<QString> textMember(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string())
        throw WireTypeError("member \"" + memberText(key) + "\" is not a text but " + value.type_name());
    return value.get<QString>();
}

QString textOrEmpty(const WireJson& object, std::string_view key) {
    return textMember(object, key).value_or(QString());
}

std::optional<qint64> integerMember(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_number())
        throw WireTypeError("member \"" + memberText(key) + "\" is not a number but " + value.type_name());
    return integerOf(value);
}

qint64 parseIntOrZero(const WireJson& value) {
    return integerOf(value).value_or(0);
}

std::optional<qint64> parseUserId(const WireJson& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_number()) return integerOf(value);
    // The text "42" gives 42, while "12.5" gives none. A text beyond the qint64 range also gives
    // none, unlike a JSON number, which is clamped.
    const QString text = value.is_string() ? value.get<QString>() : toWireText(value);
    bool ok = false;
    const qint64 id = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

bool isTrueOrOne(const WireJson& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() == 1.0;
    return false;
}
