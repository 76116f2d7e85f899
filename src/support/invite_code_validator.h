#pragma once

#include <QString>

#include <optional>

// The invite-code check of the forms that take one: an empty text is an
// error only when the code is required; otherwise 1 to 64 ASCII letters and
// digits. Answers the translated error text, or none.
std::optional<QString> validateInviteCode(const QString& text, bool required);
