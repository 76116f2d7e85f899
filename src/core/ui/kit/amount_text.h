#pragma once

#include "core/ui/kit/plain_text_view.h"

// An amount already written by the money format, optionally led by "+" or
// "-": shown as sign, the site's currency symbol, then the number ("+¥12.00").
class AmountText : public PlainTextView {
    Q_OBJECT

public:
    AmountText(const QString& amount, const TextStyle& style, int maxLines = 1, QWidget* parent = nullptr);

    void setAmount(const QString& amount);
    // sign + symbol + number.
    static QString compose(const QString& amount, const QString& currencySymbol);

private:
    QString m_amount;
};
