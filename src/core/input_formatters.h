#pragma once

#include <QRegularExpression>
#include <QString>

#include <functional>

// The content of a text field: its text and where the cursor stands (in
// UTF-16 units).
struct TextEditValue {
    QString text;
    int cursor = 0;

    bool operator==(const TextEditValue& other) const = default;
};

// Given the content before an edit and the content the edit would leave,
// answers the content to keep. A field runs its formatters in order on
// every edit.
using InputFormatter = std::function<TextEditValue(const TextEditValue& oldValue, const TextEditValue& newValue)>;

// Keeps only the characters that `allowed` matches one at a time
// (digits only: QRegularExpression("[0-9]")).
InputFormatter filteringInputFormatter(QRegularExpression allowed);
// Keeps the previous content when an edit would go past `maxLength` units.
InputFormatter lengthLimitingInputFormatter(int maxLength);
// What one edit put into a field: the new text without the part it shares
// with the old one before the cursor and after it, the cursor at its end.
// Typing a character gives that character; a deletion gives the empty text.
TextEditValue insertedText(const TextEditValue& oldValue, const TextEditValue& newValue);
