#pragma once

#include "core/wire_json.h"
#include "shop/shop_enums.h"

#include <QList>
#include <QString>

#include <optional>

// The kind of a breakdown line's "type": the exact wire names, anything
// else (an absent type included) is unknown.
OrderAdjustmentKind orderAdjustmentKindFromWire(const QString& type);

// One line of the breakdown the order preview (and the order detail) sends.
struct OrderAdjustment {
    OrderAdjustmentKind kind = OrderAdjustmentKind::unknown;
    // Hundredths, signed: deductions arrive negative.
    qint64 amount = 0;
    QString label;
    // The "meta" object, else an empty object.
    WireJson meta = WireJson::object();

    // Lenient: a number is taken as its integer value, any other amount is
    // read as the text of an integer (0 when it is none).
    static OrderAdjustment fromJson(const WireJson& object);
};

// The service's price of an order before it is made.
struct OrderPreview {
    qint64 originalAmount = 0;
    qint64 totalAmount = 0;
    // A non-empty "coupon_code" text, else none.
    std::optional<QString> couponCode;
    // The whole "data" object, for the breakdown.
    WireJson data = WireJson::object();

    static OrderPreview fromJson(const WireJson& data);
    // The "adjustments" in the order sent; elements that are not objects are
    // left out, and anything but a list gives none.
    QList<OrderAdjustment> adjustments() const;
};

// The translated label of a breakdown line.
QString adjustmentText(const OrderAdjustment& adjustment);
// The amount of a line as the summary writes it: "-" and the money text of
// its absolute value when negative, else the money text.
QString adjustmentAmountText(qint64 amount);
