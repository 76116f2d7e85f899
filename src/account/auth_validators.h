#pragma once

#include <QString>

#include <optional>

// The validators of the sign-in forms (the change-password page uses the
// password one too). Each answers the translated error text, or none.

// Required; at most 254 characters matching local@domain.tld (ASCII letters,
// digits and "_" with the few marks an address may carry).
std::optional<QString> validateEmail(const QString& text);
// Required; 8 to 128 UTF-16 code units, counted as typed (never trimmed).
std::optional<QString> validatePassword(const QString& text);
// Required: none when the text without surrounding white space is not
// empty, else "validator.required" naming "validator.field".
std::optional<QString> validateRequired(const QString& text);
