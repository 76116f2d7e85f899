#pragma once

#include "core/saturating_math.h"
#include "core/wire_json.h"
#include "shop/order_preview.h"
#include "shop/order_texts.h"
#include "shop/shop_enums.h"

#include <QList>
#include <QString>

#include <optional>

// The status of an order-detail object: "status" when it is a number
// (truncated), else −1.
qint64 orderStatusOf(const WireJson& detail);

// The key of an order's "type": 1 new, 2 renew, 3 upgrade, 4 reset, 9
// deposit; none for any other value.
std::optional<QString> orderTypeText(std::optional<qint64> type);

// An order-detail object read leniently: amounts in hundredths and times
// in epoch seconds, none where a value is absent or does not read.
struct OrderDetailFacts {
    qint64 status = -1;
    std::optional<qint64> total;
    std::optional<qint64> balance;
    std::optional<qint64> discount;
    std::optional<qint64> surplus;
    // "bonus", or "bounus" when "bonus" is absent.
    std::optional<qint64> bonus;
    std::optional<qint64> credited;
    std::optional<qint64> base;
    OrderCategory category = OrderCategory::subscription;
    // "period" when it is text, else "".
    QString period;
    // "plan_id", or the "plan" object's "id" without one; only numbers count.
    std::optional<qint64> planId;
    // The "plan" object's "name", else "—".
    QString planName;
    std::optional<qint64> type;
    std::optional<QString> paymentName;
    // Trimmed; "" when absent.
    QString couponCode;
    QString couponName;
    std::optional<qint64> expiresAt;
    std::optional<qint64> createdAt;
    std::optional<qint64> paidAt;
    std::optional<qint64> updatedAt;
    QList<OrderAdjustment> adjustments;

    static OrderDetailFacts fromJson(const WireJson& detail);

    qint64 totalOr0() const { return total.value_or(0); }
    qint64 balanceOr0() const { return balance.value_or(0); }
    qint64 bonusOr0() const { return bonus.value_or(0); }
    // What a top-up credits: "get_amount", else total plus bonus.
    qint64 creditedAmount() const { return credited.value_or(saturatingAdd(totalOr0(), bonusOr0())); }
    bool isPending() const { return status == 0; }
    // A subscription of a known plan: shown with the plan's own icon tile.
    bool hasPlanTile() const { return category == OrderCategory::subscription && planId.value_or(0) > 0; }
};

// One step of the order's timeline; its state is a StepState (shop_enums.h).
struct TimelineStep {
    QString labelKey;
    std::optional<qint64> time;
    StepState state = StepState::pending;

    bool operator==(const TimelineStep&) const = default;
};

// Created (done); then, unless canceled, the payment (done at the paid time,
// else the updated one, for statuses 1, 3 and 4; pending without a time
// otherwise); then the final step of statuses 1 to 4.
QList<TimelineStep> orderTimeline(const OrderDetailFacts& facts);

// The header's title and subtitle, translated.
struct OrderDetailHeader {
    QString title;
    std::optional<QString> subtitle;
};
OrderDetailHeader orderDetailHeader(const OrderDetailFacts& facts);

// One row of the price breakdown: its label and value, both as shown.
struct BreakdownRow {
    QString label;
    QString value;

    bool operator==(const BreakdownRow&) const = default;
};

// What the breakdown card shows, texts translated and money formatted.
struct OrderDetailBreakdownTexts {
    QList<BreakdownRow> rows;
    QString totalLabel;
    QString totalValue;
    // The small lines under the total, in order.
    QList<BreakdownRow> notes;
    // A pending top-up's note of what it will credit.
    std::optional<QString> hint;

    bool operator==(const OrderDetailBreakdownTexts&) const = default;
};

// A top-up: paid and bonus, the total, what is credited and the hint.
OrderDetailBreakdownTexts depositBreakdownTexts(const OrderDetailFacts& facts);
// Any other order: subtotal, the adjustments (or discount and surplus), the
// total or amount due, and the balance and store shares.
OrderDetailBreakdownTexts orderDetailBreakdownTexts(const OrderDetailFacts& facts);
// "-" or "+" and the money text of the absolute value; 0 as plain money.
QString signedMoneyText(qint64 amount);
