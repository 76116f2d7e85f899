#pragma once

#include "core/wire_json.h"
#include "shop/shop_enums.h"

#include <QList>
#include <QString>

#include <optional>

struct PaymentMethod;

// One row of an order's price breakdown: its label and its amount text.
struct BreakdownLine {
    QString label;
    QString amount;

    bool operator==(const BreakdownLine&) const = default;
};

// The price breakdown of an order's detail object, read leniently (each
// amount through jsonIntOrNull, absent counting as 0): the rows, the amount
// due (balance + total), the part the balance paid and the part the store
// takes (each only when the balance paid some), and for a deposit with a
// bonus the credited amount ("get_amount", else total + bonus). Texts are
// translated when the breakdown is made.
struct OrderBreakdown {
    QList<BreakdownLine> rows;
    QString amountDue;
    std::optional<QString> paidByBalance;
    std::optional<QString> paidByStore;
    std::optional<QString> credited;

    static OrderBreakdown of(const WireJson& order);
};

// The facts of an order detail object that the checkout page reads.
struct OrderCheckoutFacts {
    // From "period": "deposit", "reset_price", else a plan subscription.
    static OrderCategory category(const WireJson& order);
    // "type": a number truncated, else its text as an integer, else 0.
    static qint64 orderType(const WireJson& order);
    // "plan_id", else the "id" of a "plan" object; only numbers count.
    static std::optional<qint64> planId(const WireJson& order);
    // The "name" of the "plan" object when it is a text, else "—".
    static QString planName(const WireJson& order);
    // "total_amount", absent as 0.
    static qint64 total(const WireJson& order);
    // The bonus of a deposit: "bonus", or the older "bounus" when "bonus" is absent.
    static qint64 bonus(const WireJson& order);
    // Nothing is left to pay: the total is below 1.
    static bool nothingToPay(const WireJson& order);
    // What the pay button asks: the total plus the selected method's fee
    // (none selected or nothing to pay: no fee).
    static qint64 payAmount(const WireJson& order, const PaymentMethod* selected);
};
