#pragma once

#include "shop/order.h"

#include <QString>

#include <optional>

// The colour an order status is shown in, by its palette role.
enum class OrderStatusTone { amber, accent, secondary, success };

// The status text of an order: its translation key and colour.
struct OrderStatusText {
    QString key;
    OrderStatusTone tone = OrderStatusTone::secondary;

    bool operator==(const OrderStatusText&) const = default;
};

// 0 pending (amber), 1 provisioning (accent), 2 canceled, 3 completed
// (success), 4 dissolved; any other code "common.empty" (secondary).
OrderStatusText orderStatusText(qint64 status);

// The label of an order's period by exact match of its text: the price
// fields, "reset_price" and "deposit" by their keys, any other text as it
// is, "" as "—". Translated.
QString orderPeriodText(const QString& period);

// The remaining time of a countdown: none when negative; from a day on
// "1d 3h" (days and the remaining hours); under a day "hh:mm:ss" while at
// least an hour is left, else "mm:ss".
std::optional<QString> formatCountdown(qint64 secondsLeft);

// The deadline (epoch seconds) minus now in whole seconds; negative once passed.
qint64 orderSecondsLeft(qint64 deadline);

// What a row of the order list shows of an order, its texts translated.
struct OrderRowTexts {
    OrderCategory category = OrderCategory::subscription;
    // A subscription with a plan id above 0 and a plan name: the plan's own
    // icon tile; otherwise the category's.
    bool planTile = false;
    QString title;
    std::optional<QString> subtitle;
    // Total plus the balance used ("#,##0.00").
    QString amount;
    OrderStatusText status;
    // Pending with an "expires_at": the row counts down to it.
    std::optional<qint64> countdownDeadline;

    bool operator==(const OrderRowTexts&) const = default;
};

OrderRowTexts orderRowTexts(const Order& order);

// Shown between the parts of a row's subtitle.
inline constexpr char16_t kRowSubtitleSeparator[] = u"  ·  ";
