#pragma once

#include "core/wire_json.h"

#include <QString>

#include <optional>

// One payment method the service offers for an order. Fees are hundredths
// of the currency unit (fixed) and percent of the amount; a text member of
// another JSON type makes the record unreadable (WireTypeError).
struct PaymentMethod {
    // The channel the list leaves out: it cannot pay an order here.
    static constexpr char kExcludedChannel[] = "StripeCredit";

    // Sent as "method" with the checkout.
    qint64 id = 0;
    QString name;
    // The payment channel's code.
    std::optional<QString> payment;
    // The icon's URL; none when absent or blank.
    std::optional<QString> icon;
    qint64 handlingFeeFixed = 0;
    double handlingFeePercent = 0;
    // Whether this method's payment results may be kept on disk.
    bool clientCache = false;

    static PaymentMethod fromJson(const WireJson& object);

    // The fee for `amount`: the fixed fee plus the percent of the amount,
    // rounded to whole hundredths with halves away from zero. Computed on
    // the percent's shortest decimal text as an exact integer (9.2 % of 375
    // is 34.5, which floating point would round to 34), saturating at the
    // 64-bit range instead of wrapping.
    qint64 feeFor(qint64 amount) const;
    // The fee caption ("orderCheckout.method.fee" with "2.5% +1.00", "3%" or
    // "+0.50"); none for a method without fees.
    std::optional<QString> feeText() const;

    bool operator==(const PaymentMethod&) const = default;
};

// The shortest decimal text of a percent without exponent: 3.0 gives "3",
// 2.5 gives "2.5", 9.2 gives "9.2".
QString shortestDecimalText(double value);
