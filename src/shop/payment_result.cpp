/*
 * Maps the "type" of a checkout answer to a CheckoutKind and back, and gives out the text to show
 * or open. typeValue() first brings number and text forms to one integer, which fromJson()
 * switches on. isReusable() builds on target(), so a kind that shows nothing is not reusable.
 */
#include "shop/payment_result.h"

#include <cmath>
#include <limits>

namespace {
// Matches none of the known codes, so an unreadable type ends up as the unknown kind.
constexpr qint64 kUnreadable = -99;

qint64 typeValue(const WireJson& type) {
    if (type.is_number_integer()) return type.get<qint64>();
    if (type.is_number()) {
        const double value = std::trunc(type.get<double>());
        // The range is checked before the cast, since casting a double that does not fit an
        // integer is undefined. 1.9 has become 1 by now.
        if (!std::isfinite(value) || std::fabs(value) > 1e15) return kUnreadable;
        return static_cast<qint64>(value);
    }
    if (type.is_string()) {
        bool ok = false;
        const qint64 value = QString::fromStdString(type.get<std::string>()).toLongLong(&ok);
        return ok ? value : kUnreadable;
    }
    return kUnreadable;
}
}  // namespace

PaymentResult PaymentResult::fromJson(const WireJson& object) {
    PaymentResult result;
    switch (typeValue(jsonMember(object, "type"))) {
        case 0:
            result.kind = CheckoutKind::qrImage;
            break;
        case 1:
            result.kind = CheckoutKind::redirectUrl;
            break;
        case 2:
            result.kind = CheckoutKind::externalRedirect;
            break;
        case -1:
            result.kind = CheckoutKind::balancePaid;
            break;
        default:
            result.kind = CheckoutKind::unknown;
            break;
    }
    result.data = jsonMember(object, "data");
    return result;
}

int PaymentResult::typeCode(CheckoutKind kind) {
    switch (kind) {
        case CheckoutKind::balancePaid:
            return -1;
        case CheckoutKind::qrImage:
            return 0;
        case CheckoutKind::redirectUrl:
            return 1;
        case CheckoutKind::externalRedirect:
            return 2;
        case CheckoutKind::unknown:
            break;
    }
    // The original code of an unknown kind is not kept: a type of 7 is written back as -99, which
    // reads as unknown again.
    return static_cast<int>(kUnreadable);
}

std::optional<QString> PaymentResult::target() const {
    const bool shows =
        kind == CheckoutKind::qrImage || kind == CheckoutKind::redirectUrl || kind == CheckoutKind::externalRedirect;
    if (!shows || !data.is_string()) return std::nullopt;
    return QString::fromStdString(data.get<std::string>());
}

bool PaymentResult::isReusable() const {
    const std::optional<QString> text = target();
    return text && !text->isEmpty();
}
