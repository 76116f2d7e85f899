/*
 * Accepts or refuses each edit of an amount as a whole, except a lone point, which becomes "0.".
 */
#include "core/decimal_amount_input_formatter.h"

TextEditValue DecimalAmountInputFormatter::operator()(const TextEditValue& oldValue,
                                                      const TextEditValue& newValue) const {
    const QString& text = newValue.text;
    if (text.isEmpty()) return newValue;
    const qsizetype points = text.count(u'.');
    if (points > 1) return oldValue;
    if (text == QStringLiteral(".")) return TextEditValue{QStringLiteral("0."), 2};
    if (points == 0) return newValue;
    // "12.345" gives 6 - 2 - 1 = 3 decimals, so the old value stays.
    const qsizetype decimals = text.size() - text.indexOf(u'.') - 1;
    return decimals <= kMaxDecimals ? newValue : oldValue;
}
