/*
 * Turns the service's price preview of an order into typed amounts and its breakdown lines into
 * translated texts. OrderPreview::fromJson reads the amounts and the coupon at once but keeps the
 * raw object, and adjustments() parses the lines out of it again on each call. The kind of a line
 * then decides in adjustmentText() whether the label sent with it, a rate from its meta or a fixed
 * text is shown.
 */
#include "shop/order_preview.h"

#include "core/app_format.h"
#include "core/app_translations.h"

#include <QHash>

namespace {
// A value of another JSON type counts as empty text and is not converted, so a numeric label is
// treated like a missing one.
QString wireText(const WireJson& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The plain text of a positive rate as the service wrote it ("15", "12.5"),
// or none.
std::optional<QString> rateText(const WireJson& meta) {
    const WireJson& rate = jsonMember(meta, "rate");
    if (rate.is_number_integer()) {
        const qint64 value = rate.get<qint64>();
        // A rate of 0 or below gives none, which makes adjustmentText() use the wording without a
        // percentage.
        if (value > 0) return QString::number(value);
        return std::nullopt;
    }
    if (rate.is_number_unsigned()) return QString::number(rate.get<quint64>());
    // dump() writes the shortest decimal text that reads back as the same number, so 12.5 stays
    // "12.5" without added digits.
    if (rate.is_number_float() && rate.get<double>() > 0) return QString::fromStdString(rate.dump());
    return std::nullopt;
}
}  // namespace

OrderAdjustmentKind orderAdjustmentKindFromWire(const QString& type) {
    static const QHash<QString, OrderAdjustmentKind> kinds{
        {QStringLiteral("coupon"), OrderAdjustmentKind::coupon},
        {QStringLiteral("personal_discount"), OrderAdjustmentKind::personalDiscount},
        {QStringLiteral("partner_discount"), OrderAdjustmentKind::partnerDiscount},
        {QStringLiteral("surplus_credit"), OrderAdjustmentKind::surplusCredit},
        {QStringLiteral("balance_deduct"), OrderAdjustmentKind::balanceDeduct},
    };
    return kinds.value(type, OrderAdjustmentKind::unknown);
}

OrderAdjustment OrderAdjustment::fromJson(const WireJson& object) {
    OrderAdjustment line;
    line.kind = orderAdjustmentKindFromWire(wireText(jsonMember(object, "type")));
    line.amount = jsonInt(object, "amount");
    line.label = wireText(jsonMember(object, "label"));
    const WireJson& meta = jsonMember(object, "meta");
    // Any other type leaves the default empty object in place, so a parsed line has an object to
    // look "rate" up in.
    if (meta.is_object()) line.meta = meta;
    return line;
}

OrderPreview OrderPreview::fromJson(const WireJson& data) {
    OrderPreview preview;
    preview.originalAmount = jsonInt(data, "original_amount");
    preview.totalAmount = jsonInt(data, "total_amount");
    const QString code = wireText(jsonMember(data, "coupon_code"));
    if (!code.isEmpty()) preview.couponCode = code;
    if (data.is_object()) preview.data = data;
    return preview;
}

QList<OrderAdjustment> OrderPreview::adjustments() const {
    QList<OrderAdjustment> lines;
    const WireJson& list = jsonMember(data, "adjustments");
    if (!list.is_array()) return lines;
    for (const WireJson& element : list)
        if (element.is_object()) lines.append(OrderAdjustment::fromJson(element));
    return lines;
}

QString adjustmentText(const OrderAdjustment& adjustment) {
    // The label sent by the service wins over the app's own text; the key is used only when that
    // label is empty.
    const auto labelOr = [&adjustment](const char* key) {
        return adjustment.label.isEmpty() ? appText(QString::fromLatin1(key)) : adjustment.label;
    };
    // The sent label is ignored here. A meta of {"rate": 15} fills "pct" with "15" in the first
    // text; without a usable rate the second text is taken.
    const auto rated = [&adjustment](const char* rateKey, const char* plainKey) {
        if (const std::optional<QString> rate = rateText(adjustment.meta))
            return appText(QString::fromLatin1(rateKey), {{QStringLiteral("pct"), *rate}});
        return appText(QString::fromLatin1(plainKey));
    };
    switch (adjustment.kind) {
        case OrderAdjustmentKind::coupon:
            return labelOr("order.adjust.coupon");
        case OrderAdjustmentKind::personalDiscount:
            return rated("order.adjust.personal.rate", "order.adjust.personal");
        case OrderAdjustmentKind::partnerDiscount:
            return rated("order.adjust.membership.rate", "order.adjust.membership");
        case OrderAdjustmentKind::surplusCredit:
            return appText(QStringLiteral("order.adjust.surplus"));
        case OrderAdjustmentKind::balanceDeduct:
            return appText(QStringLiteral("order.adjust.balance"));
        case OrderAdjustmentKind::unknown:
            break;
    }
    // Reached by the unknown kind, so a line of a type the app does not know still shows its sent
    // label.
    return labelOr("order.adjust.unknown");
}

QString adjustmentAmountText(qint64 amount) {
    // The money text carries the sign, also of the most negative amount.
    return formatMoney(amount);
}
