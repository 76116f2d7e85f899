#pragma once

#include "fake_texts.h"

#include <QString>

#include <optional>
#include <string>

// Reading the members of a request's JSON body the way every path of the
// fake service reads them, and the text form the JSON library keeps.
namespace FakeJsonFields {
// A JSON integer, signed or unsigned (not text, not a fraction).
bool isWholeNumber(const FakeJson& value);
// The member `key` of `body` when it is a whole number; none otherwise
// (also when `body` is not an object or lacks it).
std::optional<qint64> wholeNumber(const FakeJson& body, const char* key);
// The member `key` of `body` when it is a text; none otherwise.
std::optional<QString> textOf(const FakeJson& body, const char* key);
// No body at all, or an empty object.
bool isEmptyBody(const FakeJson& body);
// `text` as the JSON library keeps a text (UTF-8).
std::string str(const QString& text);
}  // namespace FakeJsonFields
