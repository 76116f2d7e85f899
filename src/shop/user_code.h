#pragma once

#include <QString>

#include <optional>

// Codes the user types (redeem codes, promo codes): 1 to 64 ASCII letters
// and digits once the separators are removed.
inline constexpr int kUserCodeMaxLength = 64;

// Whether `code` is 1 to 64 ASCII letters and digits.
bool isWellFormedUserCode(const QString& code);

// The redeem code in typed text: every white-space character and every "-" removed.
QString redeemCodeOf(const QString& typed);
// The translation key of what is wrong with a redeem code (as redeemCodeOf
// gives it): "plans.redeem.empty", "plans.redeem.invalid"; none when it may be sent.
std::optional<QString> redeemCodeError(const QString& code);

// The promo code in typed text: every white-space character removed.
QString promoCodeOf(const QString& typed);
// "plans.checkout.promo.empty" or "plans.checkout.promo.invalid" for a promo
// code as promoCodeOf gives it; none when it may be sent.
std::optional<QString> promoCodeError(const QString& code);
