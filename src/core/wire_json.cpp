/*
 * Turns wire bytes into JSON values and back, and reads numbers, flags and texts leniently out of
 * them. Parsing tries the quick reader first and falls back to nlohmann's parser, so both parse
 * functions accept the same texts and differ in how they report failure. The lenient readers meet
 * in lenientInt and valueText, and the member forms go through jsonMember, where a missing member
 * becomes null.
 */
#include "core/wire_json.h"

#include "core/errors.h"
#include "core/log_redaction.h"
#include "core/saturating_math.h"
#include "core/wire_json_reader.h"

#include <cmath>
#include <limits>

void to_json(WireJson& json, const QString& text) {
    json = text.toStdString();
}

// get_ref throws a type_error when the value is not a string, so null is not read as empty text
// here.
void from_json(const WireJson& json, QString& text) {
    text = QString::fromStdString(json.get_ref<const std::string&>());
}

QByteArray toWireBytes(const WireJson& json) {
    // With the replace handler, invalid UTF-8 in a string is written as U+FFFD; the default
    // handler would throw from dump.
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString toWireText(const WireJson& json) {
    return QString::fromUtf8(toWireBytes(json));
}

// The quick reader takes what it can; the full parser decides the rest
// (and words the errors).
WireJson parseWire(QByteArrayView bytes) {
    if (std::optional<WireJson> read = readWireQuickly(bytes)) return std::move(*read);
    return WireJson::parse(bytes.begin(), bytes.end());
}

std::optional<WireJson> tryParseWire(QByteArrayView bytes) {
    if (std::optional<WireJson> read = readWireQuickly(bytes)) return read;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    WireJson parsed = WireJson::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

namespace {
std::optional<qint64> truncateToInt(double number) {
    if (!std::isfinite(number)) return std::nullopt;
    return saturatedFromReal(number);
}

// A decimal integer, with an optional sign; one beyond 64 bits stops at the
// nearest bound like a number does.
std::optional<qint64> parseDecimal(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    if (ok) return value;
    // toLongLong fails both for text that is no number and for one too large, so the digits are
    // checked again: "-99999999999999999999" gives kSaturatedMin, while "12a" and "-" give none.
    const bool negative = trimmed.startsWith(u'-');
    const QStringView digits = QStringView(trimmed).mid(negative || trimmed.startsWith(u'+') ? 1 : 0);
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;
    return negative ? kSaturatedMin : kSaturatedMax;
}

// The text form used when a value that is not a string is read as text.
QString valueText(const WireJson& value) {
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    return QString::fromUtf8(toWireBytes(value));
}

std::optional<qint64> lenientInt(const WireJson& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto unsignedValue = value.get<std::uint64_t>();
            // Casting a larger unsigned value would turn it negative, so it stops at the qint64
            // maximum.
            return unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                       ? std::numeric_limits<qint64>::max()
                       : static_cast<qint64>(unsignedValue);
        }
        return value.get<qint64>();
    }
    if (value.is_number_float()) return truncateToInt(value.get<double>());
    // A boolean, array or object arrives here as its JSON text, which is no decimal integer: true
    // becomes "true" and gives none, hence 0 from jsonInt.
    return parseDecimal(valueText(value));
}
}  // namespace

qint64 jsonInt(const WireJson& value) {
    if (value.is_null()) return 0;
    return lenientInt(value).value_or(0);
}

std::optional<qint64> jsonIntOrNull(const WireJson& value) {
    if (value.is_null()) return std::nullopt;
    return lenientInt(value);
}

bool jsonBool(const WireJson& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return jsonInt(value) != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_string()) {
        const QString text = valueText(value);
        return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

const WireJson& jsonMember(const WireJson& object, std::string_view key) {
    // Returned by reference, so the null must outlive the call. A found member is a reference into
    // the object, which the caller has to keep alive while using it.
    static const WireJson null;
    if (!object.is_object()) return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

QString jsonString(const WireJson& object, std::string_view key, const QString& fallback) {
    const WireJson& value = jsonMember(object, key);
    return value.is_null() ? fallback : valueText(value);
}

WireJson unwrapData(const WireJson& body, std::string_view failureText) {
    const WireJson& data = jsonMember(body, "data");
    if (data.is_object()) return data;
    // The answer goes into logs and error texts: cut short, without secrets.
    throw StateError(std::string(failureText) + answerTextForMessage(body).toStdString());
}
