#include "core/amount_cents.h"

namespace {
// Exponents beyond this carry no meaning for an amount: every digit
// string is then either far too large or rounds to 0.
constexpr qint64 kExponentCap = 100000;

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
}  // namespace

std::optional<qint64> parseAmountToCents(const QString& input) {
    const QString text = input.trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // The significant digits and the power of ten of their last digit.
    QString digits;
    qint64 exponent = 0;
    qsizetype mantissaDigits = 0;
    while (i < n && isDigit(text[i])) {
        digits += text[i++];
        ++mantissaDigits;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            digits += text[i++];
            ++mantissaDigits;
            --exponent;
        }
    }
    if (mantissaDigits == 0) return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) negativeExponent = text[i++] == u'-';
        qint64 written = 0;
        qsizetype exponentDigits = 0;
        while (i < n && isDigit(text[i])) {
            written = std::min(kExponentCap, written * 10 + (text[i++].unicode() - u'0'));
            ++exponentDigits;
        }
        if (exponentDigits == 0) return std::nullopt;
        exponent += negativeExponent ? -written : written;
    }
    if (i != n) return std::nullopt;

    // Leading zeros carry nothing.
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == u'0') ++first;
    digits = digits.mid(first);
    if (digits.isEmpty() || negative) return std::nullopt;

    // Cents: the digits times 10^(exponent + 2).
    const qint64 shift = exponent + 2;
    // The whole part of the cents has this many digits; 2^53 has 16.
    const qint64 wholeDigits = qint64(digits.size()) + shift;
    if (wholeDigits > 16) return std::nullopt;
    qint64 cents = 0;
    bool roundUp = false;
    if (wholeDigits > 0) {
        for (qint64 k = 0; k < wholeDigits; ++k)
            cents = cents * 10 + (k < digits.size() ? digits[qsizetype(k)].unicode() - u'0' : 0);
        roundUp = wholeDigits < digits.size() && digits[qsizetype(wholeDigits)] >= u'5';
    } else {
        // Below one cent: only a first dropped digit of 5 or more, right
        // after the point of the cents, rounds up to one.
        roundUp = wholeDigits == 0 && digits[0] >= u'5';
    }
    if (roundUp) ++cents;
    if (cents <= 0 || cents > kMaxAmountCents) return std::nullopt;
    return cents;
}

QString centsToPlainAmount(qint64 cents) {
    const bool negative = cents < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}
