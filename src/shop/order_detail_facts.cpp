/*
 * Reads an order-detail object into OrderDetailFacts and turns those facts into a timeline, a
 * header and price breakdowns. After fromJson the display functions work on the facts alone and do
 * not go back to the JSON. The timeline and orderTypeText return translation keys, while the
 * header and breakdowns return finished text. The two breakdown builders do not check the
 * category, so the caller has to choose the one that fits the order.
 */
#include "shop/order_detail_facts.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/saturating_math.h"
#include "shop/order.h"

#include <cmath>

namespace {
const QString kDash = QStringLiteral("—");

// An empty text counts as a value; only a member that is not text gives none.
std::optional<QString> factText(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    if (!value.is_string()) return std::nullopt;
    return value.get<QString>();
}

// Stricter than jsonIntOrNull, which also reads integers out of text: here the text "3" gives
// none.
std::optional<qint64> numberOf(const WireJson& value) {
    if (value.is_number_integer()) return jsonInt(value);
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // Infinity and NaN have no integer value, so they are turned away before the conversion.
        if (!std::isfinite(real)) return std::nullopt;
        return jsonInt(value);
    }
    return std::nullopt;
}

bool present(const WireJson& object, std::string_view key) {
    return !jsonMember(object, key).is_null();
}
}  // namespace

qint64 orderStatusOf(const WireJson& detail) {
    // -1 matches none of the statuses handled below, so an order with an unreadable status counts
    // as neither pending nor paid.
    return numberOf(jsonMember(detail, "status")).value_or(-1);
}

std::optional<QString> orderTypeText(std::optional<qint64> type) {
    if (!type) return std::nullopt;
    switch (*type) {
        case 1:
            return QStringLiteral("orders.type.new");
        case 2:
            return QStringLiteral("orders.type.renew");
        case 3:
            return QStringLiteral("orders.type.upgrade");
        case 4:
            return QStringLiteral("orders.type.reset");
        case 9:
            return QStringLiteral("orders.type.deposit");
        default:
            return std::nullopt;
    }
}

OrderDetailFacts OrderDetailFacts::fromJson(const WireJson& detail) {
    OrderDetailFacts facts;
    facts.status = orderStatusOf(detail);
    facts.total = jsonIntOrNull(detail, "total_amount");
    facts.balance = jsonIntOrNull(detail, "balance_amount");
    facts.discount = jsonIntOrNull(detail, "discount_amount");
    facts.surplus = jsonIntOrNull(detail, "surplus_amount");
    // Presence decides which key is read: a "bonus" that is there but unreadable gives none and
    // does not fall back.
    facts.bonus = present(detail, "bonus") ? jsonIntOrNull(detail, "bonus") : jsonIntOrNull(detail, "bounus");
    facts.credited = jsonIntOrNull(detail, "get_amount");
    facts.base = jsonIntOrNull(detail, "original_amount");
    facts.period = factText(detail, "period").value_or(QString());
    facts.category = orderCategoryOf(facts.period);
    const WireJson& plan = jsonMember(detail, "plan");
    // The same rule holds for the plan: a "plan_id" sent as text blocks the fallback to the "plan"
    // object and leaves planId empty.
    if (present(detail, "plan_id")) {
        facts.planId = numberOf(jsonMember(detail, "plan_id"));
    } else if (plan.is_object()) {
        facts.planId = numberOf(jsonMember(plan, "id"));
    }
    facts.planName = plan.is_object() ? factText(plan, "name").value_or(kDash) : kDash;
    facts.type = jsonIntOrNull(detail, "type");
    facts.paymentName = factText(detail, "payment_name");
    // Trimming here lets the breakdown test the code with isEmpty() alone, since a code of only
    // spaces becomes "".
    facts.couponCode = factText(detail, "coupon_code").value_or(QString()).trimmed();
    facts.couponName = factText(detail, "coupon_name").value_or(QString()).trimmed();
    facts.expiresAt = jsonIntOrNull(detail, "expires_at");
    facts.createdAt = jsonIntOrNull(detail, "created_at");
    facts.paidAt = jsonIntOrNull(detail, "paid_at");
    facts.updatedAt = jsonIntOrNull(detail, "updated_at");
    // Borrows OrderPreview for its reading of adjustments, so previews and details interpret the
    // list alike. It is given an object in every case, {} when the detail is something else.
    OrderPreview lines;
    lines.data = detail.is_object() ? detail : WireJson::object();
    facts.adjustments = lines.adjustments();
    return facts;
}

// Steps are appended in display order. Status 3 without a paid time gives created, paid at
// updatedAt and completed at updatedAt; status 0 gives created and a pending payment; status 2
// goes straight from created to canceled.
QList<TimelineStep> orderTimeline(const OrderDetailFacts& facts) {
    QList<TimelineStep> steps;
    steps.append(TimelineStep{QStringLiteral("order.detail.createdAt"), facts.createdAt, StepState::done});
    const qint64 status = facts.status;
    if (status != 2) {
        const bool paid = status == 1 || status == 3 || status == 4;
        const std::optional<qint64> time = paid ? (facts.paidAt ? facts.paidAt : facts.updatedAt) : std::nullopt;
        steps.append(
            TimelineStep{QStringLiteral("order.detail.paidAt"), time, paid ? StepState::done : StepState::pending});
    }
    switch (status) {
        // Pending although it carries a time: the payment step before it is done, but the order is
        // not yet completed.
        case 1:
            steps.append(
                TimelineStep{QStringLiteral("orders.status.provisioning"), facts.updatedAt, StepState::pending});
            break;
        case 2:
            steps.append(TimelineStep{QStringLiteral("orders.status.canceled"), facts.updatedAt, StepState::canceled});
            break;
        case 3:
            steps.append(TimelineStep{QStringLiteral("orders.status.completed"), facts.updatedAt, StepState::done});
            break;
        case 4:
            steps.append(TimelineStep{QStringLiteral("orders.status.dissolved"), facts.updatedAt, StepState::canceled});
            break;
        // Status 0 and unknown values, -1 included, end with the pending payment step.
        default:
            break;
    }
    return steps;
}

OrderDetailHeader orderDetailHeader(const OrderDetailFacts& facts) {
    switch (facts.category) {
        case OrderCategory::reset:
            return {appText(QStringLiteral("orders.reset.title")), std::nullopt};
        case OrderCategory::deposit: {
            // Without "get_amount" the header takes the total, so it shows no credit.
            const qint64 credited = facts.credited.value_or(facts.totalOr0());
            std::optional<QString> subtitle;
            // A total of 10000 with a credit of 12000 gets the subtitle; with equal amounts it
            // would only repeat what was paid.
            if (facts.totalOr0() < credited)
                subtitle = appText(QStringLiteral("orders.deposit.credited"),
                                   {{QStringLiteral("amount"), formatMoneyWithCurrency(credited)}});
            return {appText(QStringLiteral("orders.deposit.title")), subtitle};
        }
        // Leaves the switch instead of returning, so a value outside the enum also reaches the
        // final return.
        case OrderCategory::subscription:
            break;
    }
    return {facts.planName, orderPeriodText(facts.period)};
}

QString signedMoneyText(qint64 amount) {
    // The money text carries the minus sign, also of the most negative amount.
    if (amount <= 0) return formatMoney(amount);
    return QStringLiteral("+") + formatMoney(amount);
}

OrderDetailBreakdownTexts depositBreakdownTexts(const OrderDetailFacts& facts) {
    OrderDetailBreakdownTexts texts;
    const qint64 total = facts.totalOr0();
    const qint64 bonus = facts.bonusOr0();
    // "get_amount" wins over the sum: total 10000 and bonus 500 give 10500 only when it is absent.
    const qint64 credited = facts.creditedAmount();
    texts.rows.append({appText(QStringLiteral("order.detail.deposit.paid")), formatMoney(total)});
    if (bonus > 0)
        texts.rows.append(
            {appText(QStringLiteral("order.detail.deposit.bonus")), QStringLiteral("+") + formatMoney(bonus)});
    texts.totalLabel = appText(QStringLiteral("order.detail.total"));
    // The balance is not added here, unlike in orderDetailBreakdownTexts.
    texts.totalValue = formatMoney(total);
    // The note depends on the bonus, not on the credited amount, so a deposit without a bonus
    // shows only its paid row and total.
    if (bonus > 0)
        texts.notes.append({appText(QStringLiteral("order.detail.deposit.credited")), formatMoney(credited)});
    // The hint announces a future credit, so it needs status 0 as well; once the order moves on,
    // only the note remains.
    if (facts.isPending() && bonus > 0)
        texts.hint = appText(QStringLiteral("order.detail.deposit.hint"),
                             {{QStringLiteral("amount"), formatMoneyWithCurrency(credited)}});
    return texts;
}

OrderDetailBreakdownTexts orderDetailBreakdownTexts(const OrderDetailFacts& facts) {
    OrderDetailBreakdownTexts texts;
    const qint64 total = facts.totalOr0();
    const qint64 balance = facts.balanceOr0();
    const QString subtotalLabel = appText(QStringLiteral("order.detail.subtotal"));
    if (!facts.adjustments.isEmpty()) {
        qint64 subtotal = 0;
        if (facts.base) {
            // A given base is used as it is, even 0, and the adjustments are then not checked
            // against it.
            subtotal = *facts.base;
        } else {
            subtotal = total;
            // Works backwards from the total: 850 with adjustments of +50 and -200 gives 850 - 50
            // + 200 = 1000. Balance deductions take part here even though the rows leave them out.
            for (const OrderAdjustment& line : facts.adjustments) subtotal = saturatingSub(subtotal, line.amount);
        }
        texts.rows.append({subtotalLabel, formatMoney(subtotal)});
        // The balance share appears in the notes under the total, so it is kept out of the price
        // rows.
        for (const OrderAdjustment& line : facts.adjustments)
            if (line.kind != OrderAdjustmentKind::balanceDeduct)
                texts.rows.append({adjustmentText(line), signedMoneyText(line.amount)});
    } else {
        const qint64 discount = facts.discount.value_or(0);
        const qint64 surplus = facts.surplus.value_or(0);
        // Total 700, discount 200, surplus 0 and balance 100 give a subtotal of 1000; after the
        // discount row 800 remains, the same sum that totalValue shows.
        texts.rows.append({subtotalLabel, formatMoney(saturatingAdd(saturatingAdd(total, discount),
                                                                    saturatingAdd(surplus, balance)))});
        if (discount > 0) {
            QString label = appText(QStringLiteral("order.detail.discount"));
            if (!facts.couponCode.isEmpty()) label += QStringLiteral(" · ") + facts.couponCode;
            texts.rows.append({label, QStringLiteral("-") + formatMoney(discount)});
        }
        if (surplus > 0)
            texts.rows.append(
                {appText(QStringLiteral("order.detail.surplus")), QStringLiteral("-") + formatMoney(surplus)});
    }
    // Only the label depends on the status; the value is balance plus total either way.
    texts.totalLabel =
        appText(facts.isPending() ? QStringLiteral("order.detail.amountDue") : QStringLiteral("order.detail.total"));
    texts.totalValue = formatMoney(saturatingAdd(balance, total));
    // The notes split totalValue by who paid: balance 300 and total 700 show 1000 with notes of
    // 300 and 700. When the balance covered everything, the store note is left out.
    if (balance > 0) {
        texts.notes.append({appText(QStringLiteral("order.detail.paidByBalance")), formatMoney(balance)});
        if (total > 0) texts.notes.append({appText(QStringLiteral("order.detail.paidByStore")), formatMoney(total)});
    }
    return texts;
}
