#pragma once

#include "core/wire_json.h"
#include "shop/shop_enums.h"

#include <QString>

#include <optional>

// The answer of a checkout: how the order is paid and the raw "data" the
// service gave with it (a QR text or a payment link for most kinds).
struct PaymentResult {
    CheckoutKind kind = CheckoutKind::unknown;
    WireJson data;

    // From an object with "type" and "data": a number is truncated, a text
    // parsed as an integer, anything else counts as -99; 0 is a QR code, 1
    // a redirect link, 2 an external redirect, -1 paid from the balance,
    // every other value unknown. "data" is kept unchanged.
    static PaymentResult fromJson(const WireJson& object);
    // The type code a stored result is written with (the inverse of fromJson).
    static int typeCode(CheckoutKind kind);

    // The text to show or open: `data` when the kind is a QR code or a
    // redirect and `data` is a text; none otherwise.
    std::optional<QString> target() const;
    // The target is a non-empty text: the result can be shown again.
    bool isReusable() const;

    bool operator==(const PaymentResult&) const = default;
};
