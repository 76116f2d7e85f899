/*
 * Cleans typed codes and checks the result. Callers strip first and check second: the error
 * functions expect already stripped text and treat leftover separators as invalid.
 */
#include "shop/user_code.h"

bool isWellFormedUserCode(const QString& code) {
    if (code.isEmpty() || code.size() > kUserCodeMaxLength) return false;
    for (const QChar c : code) {
        const char16_t u = c.unicode();
        // Compared by range because QChar's own letter and digit tests also accept non-ASCII
        // characters such as "é".
        const bool asciiAlnum = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!asciiAlnum) return false;
    }
    return true;
}

QString redeemCodeOf(const QString& typed) {
    QString code;
    code.reserve(typed.size());
    // "AB-12 cd" becomes "AB12cd"; the letter case is kept.
    for (const QChar c : typed)
        if (!c.isSpace() && c != u'-') code.append(c);
    return code;
}

std::optional<QString> redeemCodeError(const QString& code) {
    if (code.isEmpty()) return QStringLiteral("plans.redeem.empty");
    if (!isWellFormedUserCode(code)) return QStringLiteral("plans.redeem.invalid");
    return std::nullopt;
}

QString promoCodeOf(const QString& typed) {
    QString code;
    code.reserve(typed.size());
    // A "-" stays here, so "SAVE-10" is later reported as invalid.
    for (const QChar c : typed)
        if (!c.isSpace()) code.append(c);
    return code;
}

std::optional<QString> promoCodeError(const QString& code) {
    if (code.isEmpty()) return QStringLiteral("plans.checkout.promo.empty");
    if (!isWellFormedUserCode(code)) return QStringLiteral("plans.checkout.promo.invalid");
    return std::nullopt;
}
