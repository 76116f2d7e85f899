/*
 * Checks an invite code by its length and characters as typed: nothing is trimmed, so "ABC " with
 * its trailing space is invalid.
 */
#include "support/invite_code_validator.h"

#include "core/app_translations.h"

namespace {
constexpr qsizetype kMaxInviteCodeLength = 64;

// Plain ranges, because QChar::isLetterOrNumber would also accept letters such as "é".
bool isAsciiLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
}  // namespace

std::optional<QString> validateInviteCode(const QString& text, bool required) {
    if (text.isEmpty()) {
        if (required) return appText(QStringLiteral("validator.code.required"));
        return std::nullopt;
    }
    if (text.size() <= kMaxInviteCodeLength && std::all_of(text.begin(), text.end(), isAsciiLetterOrDigit))
        return std::nullopt;
    return appText(QStringLiteral("validator.code.invalid"));
}
