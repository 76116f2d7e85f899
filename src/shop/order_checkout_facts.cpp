/*
 * Derives the amounts and texts of a checkout straight from an order's JSON, with no parsed order
 * in between. OrderBreakdown::of reads the order through the OrderCheckoutFacts helpers and picks
 * one of three row layouts: deposit, listed adjustments, or the discount and surplus fields. Sums
 * use saturating helpers, so extreme amounts stop at the limit instead of overflowing. A payment
 * method's fee enters only in payAmount, not in the breakdown.
 */
#include "shop/order_checkout_facts.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/saturating_math.h"
#include "shop/order.h"
#include "shop/order_preview.h"
#include "shop/payment_method.h"

namespace {
qint64 amountOf(const WireJson& order, std::string_view key) {
    return jsonIntOrNull(order, key).value_or(0);
}

QString text(const char* key) {
    return appText(QString::fromLatin1(key));
}

// A breakdown line's amount: "-" for a deduction, else "+", then the absolute value.
QString signedMoney(qint64 amount) {
    // The money text carries the minus sign, also of the most negative amount.
    return amount < 0 ? formatMoney(amount) : QStringLiteral("+") + formatMoney(amount);
}

// Elements that are not objects are skipped rather than failing the order. An empty result sends a
// non-deposit order to the discount and surplus layout.
QList<OrderAdjustment> adjustmentsOf(const WireJson& order) {
    QList<OrderAdjustment> list;
    const WireJson& adjustments = jsonMember(order, "adjustments");
    if (!adjustments.is_array()) return list;
    for (const WireJson& item : adjustments)
        if (item.is_object()) list.append(OrderAdjustment::fromJson(item));
    return list;
}

// An explicit JSON null counts as absent too.
bool isAbsent(const WireJson& order, std::string_view key) {
    return jsonMember(order, key).is_null();
}
}  // namespace

OrderBreakdown OrderBreakdown::of(const WireJson& order) {
    OrderBreakdown breakdown;
    const qint64 total = OrderCheckoutFacts::total(order);
    const qint64 balance = amountOf(order, "balance_amount");
    const bool deposit = OrderCheckoutFacts::category(order) == OrderCategory::deposit;
    const qint64 bonus = deposit ? OrderCheckoutFacts::bonus(order) : 0;
    const QList<OrderAdjustment> adjustments = adjustmentsOf(order);

    // Tested before the adjustments, so a deposit that lists some still shows only its paid and
    // bonus rows.
    if (deposit) {
        breakdown.rows.append({text("order.detail.deposit.paid"), formatMoney(total)});
        if (bonus > 0)
            breakdown.rows.append({text("order.detail.deposit.bonus"), QStringLiteral("+") + formatMoney(bonus)});
    } else if (!adjustments.isEmpty()) {
        qint64 subtotal = total;
        if (const std::optional<qint64> original = jsonIntOrNull(order, "original_amount")) {
            subtotal = *original;
        } else {
            // Undoes each adjustment to get back to the starting price: a total of 800 with
            // adjustments of -150 and -50 gives 1000. Balance deductions are undone as well,
            // although they get no row below.
            for (const OrderAdjustment& adjustment : adjustments) subtotal = saturatingSub(subtotal, adjustment.amount);
        }
        breakdown.rows.append({text("order.detail.subtotal"), formatMoney(subtotal)});
        for (const OrderAdjustment& adjustment : adjustments) {
            // What the balance paid is reported from "balance_amount" and is part of amountDue; a
            // row here would present it as a price cut.
            if (adjustment.kind == OrderAdjustmentKind::balanceDeduct) continue;
            breakdown.rows.append({adjustmentText(adjustment), signedMoney(adjustment.amount)});
        }
    } else {
        const qint64 discount = amountOf(order, "discount_amount");
        const qint64 surplus = amountOf(order, "surplus_amount");
        // Adds back everything that was taken off: discount 100, surplus 50, total 800 and balance
        // 50 give a subtotal of 1000. The two rows below remove 150, which leaves the 850 shown as
        // amountDue.
        breakdown.rows.append(
            {text("order.detail.subtotal"),
             formatMoney(saturatingAdd(saturatingAdd(discount, surplus), saturatingAdd(total, balance)))});
        if (discount > 0) {
            QString label = text("order.detail.discount");
            const WireJson& code = jsonMember(order, "coupon_code");
            if (code.is_string()) {
                const QString trimmed = QString::fromStdString(code.get<std::string>()).trimmed();
                // Checked after trimming, so a blank code does not leave a dangling separator in
                // the label.
                if (!trimmed.isEmpty()) label += QStringLiteral(" · ") + trimmed;
            }
            breakdown.rows.append({label, QStringLiteral("-") + formatMoney(discount)});
        }
        if (surplus > 0)
            breakdown.rows.append({text("order.detail.surplus"), QStringLiteral("-") + formatMoney(surplus)});
    }

    breakdown.amountDue = formatMoney(saturatingAdd(balance, total));
    if (balance > 0) breakdown.paidByBalance = formatMoney(balance);
    if (balance > 0 && total > 0) breakdown.paidByStore = formatMoney(total);
    if (deposit && bonus > 0)
        breakdown.credited = formatMoney(jsonIntOrNull(order, "get_amount").value_or(saturatingAdd(total, bonus)));
    return breakdown;
}

OrderCategory OrderCheckoutFacts::category(const WireJson& order) {
    const WireJson& period = jsonMember(order, "period");
    return orderCategoryOf(period.is_string() ? QString::fromStdString(period.get<std::string>()) : QString());
}

qint64 OrderCheckoutFacts::orderType(const WireJson& order) {
    return jsonIntOrNull(order, "type").value_or(0);
}

std::optional<qint64> OrderCheckoutFacts::planId(const WireJson& order) {
    const WireJson& direct = jsonMember(order, "plan_id");
    if (direct.is_number()) return jsonInt(direct);
    // A "plan_id" that is present but not a number ends the search; the "plan" object is consulted
    // only when "plan_id" is absent.
    if (!direct.is_null()) return std::nullopt;
    const WireJson& plan = jsonMember(order, "plan");
    if (plan.is_object()) {
        const WireJson& id = jsonMember(plan, "id");
        if (id.is_number()) return jsonInt(id);
    }
    return std::nullopt;
}

QString OrderCheckoutFacts::planName(const WireJson& order) {
    const WireJson& plan = jsonMember(order, "plan");
    if (plan.is_object()) {
        const WireJson& name = jsonMember(plan, "name");
        if (name.is_string()) return QString::fromStdString(name.get<std::string>());
    }
    return QStringLiteral("—");
}

qint64 OrderCheckoutFacts::total(const WireJson& order) {
    return amountOf(order, "total_amount");
}

qint64 OrderCheckoutFacts::bonus(const WireJson& order) {
    // The key is chosen by presence, not by value: a "bonus" of 0 stays 0 and the other key is not
    // read.
    return amountOf(order, isAbsent(order, "bonus") ? "bounus" : "bonus");
}

bool OrderCheckoutFacts::nothingToPay(const WireJson& order) {
    return total(order) < 1;
}

qint64 OrderCheckoutFacts::payAmount(const WireJson& order, const PaymentMethod* selected) {
    const qint64 amount = total(order);
    // Returning before feeFor keeps a fee from making an order with nothing to pay cost something.
    // Otherwise a total of 1000 with a fee of 30 gives 1030.
    if (nothingToPay(order) || !selected) return amount;
    return saturatingAdd(amount, selected->feeFor(amount));
}
