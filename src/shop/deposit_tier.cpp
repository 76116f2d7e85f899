/*
 * Takes a top-up from typed text to its bonus: the amount is parsed, checked against the limits,
 * matched to a step and given that step's bonus or percentage. Bonus products are formed in 128
 * bits and saturated only at the end, so intermediate results do not overflow.
 */
#include "shop/deposit_tier.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/saturating_math.h"

namespace {
// numerator × 100 / denominator (denominator above 0), rounded half away from zero.
qint64 roundedPercent(qint64 numerator, qint64 denominator) {
    const __int128 scaled = static_cast<__int128>(numerator) * 100;
    const __int128 magnitude = scaled < 0 ? -scaled : scaled;
    // Doubling both sides adds half a denominator without fractions, and using the magnitude sends
    // halves away from zero: 1 of 8 is (200 + 8) / 16 = 13, and -1 of 8 is -13.
    const __int128 rounded = (2 * magnitude + denominator) / (2 * static_cast<__int128>(denominator));
    return saturated(scaled < 0 ? -rounded : rounded);
}
}  // namespace

double DepositTier::rate() const {
    return amount < 1 ? 0.0 : static_cast<double>(bonus) / static_cast<double>(amount);
}

qint64 DepositTier::ratePercent() const {
    return amount < 1 ? 0 : roundedPercent(bonus, amount);
}

DepositTier DepositTier::fromJson(const WireJson& object) {
    DepositTier tier;
    tier.amount = jsonInt(object, "amount");
    const WireJson& misspelt = jsonMember(object, "bounus");
    tier.bonus = misspelt.is_null() ? jsonInt(object, "bonus") : jsonInt(misspelt);
    const WireJson& linear = jsonMember(object, "linear");
    tier.linear = linear.is_boolean() ? linear.get<bool>() : true;
    return tier;
}

std::optional<qint64> parseTopUpAmount(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    if (!ok || value <= 0) return std::nullopt;
    return saturatingMul(value, 100);
}

std::optional<QString> topUpAmountError(std::optional<qint64> amount) {
    if (!amount) return appText(QStringLiteral("profile.topup.invalid"));
    if (*amount < kTopUpMinimum)
        return appText(QStringLiteral("profile.topup.tooSmall"),
                       {{QStringLiteral("min"), formatMoneyWithCurrency(kTopUpMinimum)}});
    if (*amount >= kTopUpTooLarge) return appText(QStringLiteral("profile.topup.tooLarge"));
    return std::nullopt;
}

std::optional<DepositTier> tierForAmount(const QList<DepositTier>& tiers, qint64 amount) {
    // The backward scan finds the highest step reached only when the list rises: with steps 1000,
    // 5000 and 10000, an amount of 7000 gets 5000.
    for (auto it = tiers.crbegin(); it != tiers.crend(); ++it)
        if (it->amount <= amount) return *it;
    return std::nullopt;
}

qint64 tierBonus(const DepositTier& tier, qint64 amount) {
    if (!tier.linear) return tier.bonus;
    if (tier.amount < 1) return 0;
    const __int128 product = static_cast<__int128>(amount) * tier.bonus;
    // Integer division cuts toward zero, so a negative remainder needs one less: -7 / 2 gives -3
    // and becomes -4.
    __int128 quotient = product / tier.amount;
    // Rounded down, also for a negative product.
    if (product % tier.amount != 0 && product < 0) --quotient;
    return saturated(quotient);
}

qint64 tierBonusPercent(const DepositTier& tier, qint64 amount) {
    if (amount < 1) return 0;
    // For a linear step {50000, 900} at 100000 the bonus is 1800, or 1.8 percent, which gives 2.
    return roundedPercent(tierBonus(tier, amount), amount);
}
