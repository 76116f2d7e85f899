/*
 * Checks that a JSON member is there and of the right kind before converting it, so bad input
 * yields nullopt instead of an exception.
 */
#include "fake_json_fields.h"

namespace FakeJsonFields {

bool isWholeNumber(const FakeJson& value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

std::optional<qint64> wholeNumber(const FakeJson& body, const char* key) {
    // Const operator[] may not be used with an absent key, so contains() comes first.
    if (!body.contains(key)) return std::nullopt;
    const FakeJson& value = body[key];
    if (isWholeNumber(value)) return value.get<qint64>();
    return std::nullopt;
}

std::optional<QString> textOf(const FakeJson& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    return QString::fromStdString(body[key].get<std::string>());
}

bool isEmptyBody(const FakeJson& body) {
    return body.is_null() || (body.is_object() && body.empty());
}

std::string str(const QString& text) {
    return text.toStdString();
}

}  // namespace FakeJsonFields
