#pragma once

#include "core/wire_json.h"

#include <QList>
#include <QString>

#include <optional>

// One step of the service's top-up bonus ladder.
struct DepositTier {
    // Hundredths: the least amount the step applies from.
    qint64 amount = 0;
    // What the step adds at `amount` ("bounus" first, then "bonus").
    qint64 bonus = 0;
    // The bonus grows with the amount (bonus / amount per unit); otherwise it is fixed.
    bool linear = true;

    // 0 below an amount of 1, else bonus / amount.
    double rate() const;
    // The step's bonus as a whole percentage of its amount, halves away from zero.
    qint64 ratePercent() const;

    // "amount" and "bounus" (when present and not null, else "bonus") with
    // jsonInt; "linear" when it is a boolean, else true.
    static DepositTier fromJson(const WireJson& object);
};

// The least and the first refused top-up, in hundredths.
inline constexpr qint64 kTopUpMinimum = 500;
inline constexpr qint64 kTopUpTooLarge = 9'999'999;

// A typed whole amount in hundredths: none for an empty text, one that is
// not a decimal integer that fits 64 bits, or one that is not above 0. The
// product saturates instead of wrapping, so any huge value stays too large.
std::optional<qint64> parseTopUpAmount(const QString& text);

// The error text of an amount (none when it is accepted): "profile.topup.invalid"
// for none, "profile.topup.tooSmall" below 5.00, "profile.topup.tooLarge" from
// kTopUpTooLarge. Translated.
std::optional<QString> topUpAmountError(std::optional<qint64> amount);

// The step an amount falls in: scanning from the last listed to the first,
// the first one whose amount is not above `amount`; none without one.
std::optional<DepositTier> tierForAmount(const QList<DepositTier>& tiers, qint64 amount);

// The bonus the step gives at `amount`: for a linear step amount × bonus ÷
// step amount in whole hundredths, rounded down and computed in integers
// (so {50000, 900} at 50000 gives exactly 900); else the step's bonus.
qint64 tierBonus(const DepositTier& tier, qint64 amount);

// tierBonus × 100 / amount as a whole percentage, halves away from zero; 0 below an amount of 1.
qint64 tierBonusPercent(const DepositTier& tier, qint64 amount);
