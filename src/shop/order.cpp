/*
 * Builds an order from a JSON object and sorts period texts into categories. Most numbers are kept
 * as optionals, so a missing one stays apart from 0, while the total and the status are plain
 * numbers. Changing the status yields a new order and leaves the old one as it was.
 */
#include "shop/order.h"

#include "account/account_json.h"

namespace {
// A name that is not a text gives "", so it does not make the order unreadable as other text
// members do.
QString nestedPlanName(const WireJson& object) {
    const WireJson& plan = jsonMember(object, "plan");
    const WireJson& name = jsonMember(plan, "name");
    return name.is_string() ? name.get<QString>() : QString();
}

// Only null falls back to the other spelling; a "bonus" of 0 is a value and is kept.
const WireJson& bonusValue(const WireJson& object) {
    const WireJson& bonus = jsonMember(object, "bonus");
    return bonus.is_null() ? jsonMember(object, "bounus") : bonus;
}
}  // namespace

Order Order::fromJson(const WireJson& object) {
    Order order;
    order.tradeNo = textOrEmpty(object, "trade_no");
    order.planId = jsonIntOrNull(object, "plan_id");
    order.period = textOrEmpty(object, "period");
    order.totalAmount = jsonInt(object, "total_amount");
    order.discountAmount = jsonIntOrNull(object, "discount_amount");
    order.balanceAmount = jsonIntOrNull(object, "balance_amount");
    order.surplusAmount = jsonIntOrNull(object, "surplus_amount");
    order.status = jsonInt(object, "status");
    order.paidAt = jsonIntOrNull(object, "paid_at");
    order.createdAt = jsonIntOrNull(object, "created_at");
    order.planName = nestedPlanName(object);
    order.paymentName = textMember(object, "payment_name");
    order.paymentType = textMember(object, "payment_type");
    order.type = jsonIntOrNull(object, "type");
    order.expiresAt = jsonIntOrNull(object, "expires_at");
    order.pendingTimeoutMinutes = jsonIntOrNull(object, "pending_timeout_minutes");
    order.bonus = jsonIntOrNull(bonusValue(object));
    order.getAmount = jsonIntOrNull(object, "get_amount");
    return order;
}

Order Order::withStatus(qint64 newStatus, std::optional<qint64> newPaidAt) const {
    Order copy = *this;
    copy.status = newStatus;
    // Passing no time keeps the earlier one, so this method cannot clear paidAt.
    if (newPaidAt) copy.paidAt = newPaidAt;
    return copy;
}

OrderCategory orderCategoryOf(const QString& period) {
    if (period == u"deposit") return OrderCategory::deposit;
    if (period == u"reset_price") return OrderCategory::reset;
    return OrderCategory::subscription;
}
