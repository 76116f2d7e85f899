#pragma once

#include <QString>

#include <optional>

// The largest amount in cents a typed amount may come to: 2^53, the last
// whole number every consumer of the wire's JSON numbers holds exactly.
inline constexpr qint64 kMaxAmountCents = qint64(1) << 53;

// A typed amount in the currency's main unit turned into cents: the
// trimmed text must be a decimal number (an optional sign, digits with an
// optional point and fraction, an optional exponent; no grouping), greater
// than 0. It is multiplied by 100 exactly on its digits and rounded half
// away from zero, so "1.005" gives 101, never through binary floating
// point. None for anything else, for a result of 0 and for one above 2^53.
std::optional<qint64> parseAmountToCents(const QString& text);

// Cents as a plain amount in the main unit: exactly two decimals, no
// grouping ("123.45", "0.00", "-0.05").
QString centsToPlainAmount(qint64 cents);
