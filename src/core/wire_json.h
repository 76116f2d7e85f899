#pragma once

// The one JSON type of the client for wire bodies, signed bytes, stored JSON
// and core configurations: members keep the order in which they arrived or
// were inserted (QJsonObject sorts them, which changes signed bytes).

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

using WireJson = nlohmann::ordered_json;

// QString <-> JSON string, so `json = qstring` and `json.get<QString>()` work.
void to_json(WireJson& json, const QString& text);
void from_json(const WireJson& json, QString& text);

// Compact form: no blanks, UTF-8 as is, "/" not escaped.
QByteArray toWireBytes(const WireJson& json);
QString toWireText(const WireJson& json);

// Parses JSON text; throws nlohmann::json::parse_error on malformed input.
WireJson parseWire(QByteArrayView bytes);
// Parses JSON text; nullopt on malformed input.
std::optional<WireJson> tryParseWire(QByteArrayView bytes);

// Lenient readers: the service sends numbers and flags as numbers or text.
// An integer as is, another number truncated toward zero, anything else
// parsed from its text as a decimal integer; null or unparsable gives 0.
qint64 jsonInt(const WireJson& value);
// Null stays none; otherwise as jsonInt, but unparsable text gives none.
std::optional<qint64> jsonIntOrNull(const WireJson& value);
// A boolean as is; a number is true when not zero; a text is true when it is
// "1" or "true" in any case; anything else is false.
bool jsonBool(const WireJson& value);

// The same readers on a member of an object; a missing member reads as null.
const WireJson& jsonMember(const WireJson& object, std::string_view key);
inline qint64 jsonInt(const WireJson& object, std::string_view key) {
    return jsonInt(jsonMember(object, key));
}
inline std::optional<qint64> jsonIntOrNull(const WireJson& object, std::string_view key) {
    return jsonIntOrNull(jsonMember(object, key));
}
inline bool jsonBool(const WireJson& object, std::string_view key) {
    return jsonBool(jsonMember(object, key));
}
// A member's text: strings as is, numbers and flags in their JSON form, null
// or missing as `fallback`.
QString jsonString(const WireJson& object, std::string_view key, const QString& fallback = {});

// The "data" member of an answer when it is an object; otherwise a
// StateError `failureText` (by default "Invalid response: ") followed by the
// body's text as answerTextForMessage gives it (short, secrets and
// addresses masked).
WireJson unwrapData(const WireJson& body, std::string_view failureText = "Invalid response: ");
