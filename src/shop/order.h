#pragma once

#include "core/wire_json.h"
#include "shop/shop_enums.h"

#include <QString>

#include <optional>

// One order as the order list and its detail screens read it. Amounts are
// hundredths of the currency unit, times epoch seconds; a text member of
// another JSON type makes the record unreadable (WireTypeError).
struct Order {
    // The status codes the service gives.
    static constexpr qint64 kPending = 0;
    static constexpr qint64 kProvisioning = 1;
    static constexpr qint64 kCanceled = 2;
    static constexpr qint64 kCompleted = 3;
    static constexpr qint64 kDissolved = 4;

    QString tradeNo;
    std::optional<qint64> planId;
    // A plan's price field, "reset_price" or "deposit".
    QString period;
    qint64 totalAmount = 0;
    std::optional<qint64> discountAmount;
    std::optional<qint64> balanceAmount;
    std::optional<qint64> surplusAmount;
    qint64 status = kPending;
    std::optional<qint64> paidAt;
    std::optional<qint64> createdAt;
    // The nested plan's name; "" when the order carries none.
    QString planName;
    std::optional<QString> paymentName;
    std::optional<QString> paymentType;
    // 1 new purchase, 2 renewal, 3 upgrade, 4 traffic reset, 9 balance top-up.
    std::optional<qint64> type;
    std::optional<qint64> expiresAt;
    std::optional<qint64> pendingTimeoutMinutes;
    // "bonus", or the service's older spelling "bounus" when that is absent.
    std::optional<qint64> bonus;
    std::optional<qint64> getAmount;

    static Order fromJson(const WireJson& object);

    // A copy with `status` and, when given, `paidAt` (otherwise its own).
    Order withStatus(qint64 newStatus, std::optional<qint64> newPaidAt = std::nullopt) const;

    // Pending or provisioning.
    bool isOpen() const { return status == kPending || status == kProvisioning; }

    bool operator==(const Order&) const = default;
};

// "deposit" and "reset_price" by exact match; every other period text
// (price fields, "", anything unknown) is a subscription.
OrderCategory orderCategoryOf(const QString& period);
