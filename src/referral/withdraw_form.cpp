/*
 * Checks a typed withdrawal amount and picks the message to show, with the first failed test
 * deciding.
 */
#include "referral/withdraw_form.h"

#include "core/amount_cents.h"
#include "core/app_format.h"
#include "core/app_translations.h"

std::optional<QString> validateWithdrawAmount(const QString& text, bool lenient, qint64 availableCents,
                                              qint64 minimumCents) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        if (lenient) return std::nullopt;
        return appText(QStringLiteral("withdraw.amount.invalid"));
    }
    const std::optional<qint64> cents = parseAmountToCents(trimmed);
    if (!cents) return appText(QStringLiteral("withdraw.amount.invalid"));
    // The minimum is tested before the balance: with 3000 available and a minimum of 5000, 4000
    // reports the minimum. An amount equal to either bound passes.
    if (*cents < minimumCents)
        return appText(QStringLiteral("withdraw.amount.belowMin"),
                       {{QStringLiteral("limit"), formatMoneyWithCurrency(minimumCents)}});
    if (*cents > availableCents) return appText(QStringLiteral("withdraw.exceed"));
    return std::nullopt;
}
