/*
 * Checks the texts of the account forms and answers a translated message for the first rule
 * broken, or none. Emptiness is tested first, so an untouched field reads as required, not as
 * invalid or too short.
 */
#include "account/auth_validators.h"

#include "core/app_translations.h"

#include <QRegularExpression>

namespace {
constexpr qsizetype kMaxEmailLength = 254;
constexpr qsizetype kMinPasswordLength = 8;
constexpr qsizetype kMaxPasswordLength = 128;
}  // namespace

std::optional<QString> validateEmail(const QString& text) {
    if (text.isEmpty()) return appText(QStringLiteral("validator.email.required"));
    // Spelled out rather than \w, which must not take letters beyond ASCII.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.+-]+@[A-Za-z0-9_-]+\\.[A-Za-z0-9_.-]+$"));
    if (text.size() <= kMaxEmailLength && pattern.match(text).hasMatch()) return std::nullopt;
    return appText(QStringLiteral("validator.email.invalid"));
}

std::optional<QString> validatePassword(const QString& text) {
    if (text.isEmpty()) return appText(QStringLiteral("validator.password.required"));
    // Seven units fail with "min" filled in as 8; eight blanks pass, since any character counts.
    if (text.size() < kMinPasswordLength)
        return appText(QStringLiteral("validator.password.tooShort"),
                       {{QStringLiteral("min"), QString::number(kMinPasswordLength)}});
    if (text.size() > kMaxPasswordLength)
        return appText(QStringLiteral("validator.password.tooLong"),
                       {{QStringLiteral("max"), QString::number(kMaxPasswordLength)}});
    return std::nullopt;
}

std::optional<QString> validateRequired(const QString& text) {
    if (!text.trimmed().isEmpty()) return std::nullopt;
    return appText(QStringLiteral("validator.required"),
                   {{QStringLiteral("field"), appText(QStringLiteral("validator.field"))}});
}
