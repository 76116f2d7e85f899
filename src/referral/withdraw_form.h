#pragma once

#include <QString>

#include <optional>

// The amount check of the withdrawal form, without the form: the message
// for `text` (already shown as the user's text) or none. Empty text is no
// message while typing (lenient) and "withdraw.amount.invalid" on submit
// (strict); a text parseAmountToCents refuses is "withdraw.amount.invalid";
// below `minimumCents` "withdraw.amount.belowMin" with the minimum; above
// `availableCents` "withdraw.exceed".
std::optional<QString> validateWithdrawAmount(const QString& text, bool lenient, qint64 availableCents,
                                              qint64 minimumCents);
