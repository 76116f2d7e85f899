/*
 * Composes the shown text of an amount with its sign ahead of the currency symbol. The symbol is
 * read on each setAmount() call, so a later change of it needs another call.
 */
#include "core/ui/kit/amount_text.h"

#include "core/neighbour_services.h"

AmountText::AmountText(const QString& amount, const TextStyle& style, int maxLines, QWidget* parent)
    : PlainTextView(parent) {
    setStyle(style);
    setMaxLines(maxLines);
    setAmount(amount);
}

void AmountText::setAmount(const QString& amount) {
    m_amount = amount;
    setText(compose(amount, NeighbourServices::currencySymbol()));
}

// With "¥", "-5.00" becomes "-¥5.00" and "5.00" becomes "¥5.00".
QString AmountText::compose(const QString& amount, const QString& currencySymbol) {
    const bool signed_ = amount.startsWith(u'+') || amount.startsWith(u'-');
    const QString sign = signed_ ? amount.left(1) : QString();
    const QString number = signed_ ? amount.mid(1) : amount;
    return sign + currencySymbol + number;
}

#include "moc_amount_text.cpp"
