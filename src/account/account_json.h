#pragma once

// The readers of the account records: members that must have one JSON type
// (a wrong type fails the whole record with WireTypeError) and the lenient
// number readers the records use besides those of wire_json.h.

#include "core/errors.h"
#include "core/wire_json.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string_view>

// A member of an answer had a JSON type its record cannot take (a number
// where a text is read, a text where a number is read, a list that is not one).
class WireTypeError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    QString typeName() const override { return QStringLiteral("WireTypeError"); }
};

// A text member: its text, none when absent or null; any other type throws.
std::optional<QString> textMember(const WireJson& object, std::string_view key);
// The same, "" when absent.
QString textOrEmpty(const WireJson& object, std::string_view key);
// A number member, truncated toward zero: none when absent or null; any other
// type than a number throws.
std::optional<qint64> integerMember(const WireJson& object, std::string_view key);

// An integer as is, another number truncated toward zero, anything else
// (text included) 0.
qint64 parseIntOrZero(const WireJson& value);
// An integer as is, another number truncated toward zero, anything else read
// from its text as a decimal integer; none when that fails or the value is
// absent.
std::optional<qint64> parseUserId(const WireJson& value);
// True for the JSON value true or the number 1 (also 1.0).
bool isTrueOrOne(const WireJson& value);
