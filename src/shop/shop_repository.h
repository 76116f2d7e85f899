#pragma once

#include "core/wire_json.h"
#include "shop/deposit_tier.h"
#include "shop/order_page.h"
#include "shop/order_preview.h"
#include "shop/payment_method.h"
#include "shop/payment_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class OrderApi;

// The shop's orders, payments and top-ups over OrderApi: one instance for
// the whole run, looked up by type. Failures are ApiException; a record
// that does not read fails with WireTypeError.
class ShopRepository {
public:
    explicit ShopRepository(OrderApi& api);

    OrderApi& api() const { return m_api; }

    // One page of the order list ("data" and the top-level "total").
    QCoro::Task<OrderPage> orderPage(int page);
    // The order's detail: the answer's "data" when it is an object, else an empty object.
    QCoro::Task<WireJson> orderDetail(QString tradeNo);
    // The methods for `amount` (none: asked without a body), in the
    // service's order, without the channel this client cannot pay with.
    QCoro::Task<QList<PaymentMethod>> paymentMethods(std::optional<qint64> amount);
    // Starts paying the order with `method` (0: from the balance); "type"
    // and "data" are top-level members of the answer.
    QCoro::Task<PaymentResult> checkout(QString tradeNo, qint64 method);
    // The order's status: the answer's "data" as a number (truncated) or a
    // numeric text; anything else reads as 0.
    QCoro::Task<qint64> orderStatus(QString tradeNo);
    // True when the service answered "data": true; then the balance and the
    // coupon wallet are reloaded (refreshAfterOrderChange).
    QCoro::Task<bool> cancelOrder(QString tradeNo);

    // The service's price of a plan order: {"plan_id", "period"} and
    // "coupon_code" only for a non-empty code. The answer's "data" object
    // (else an empty one) read as the preview.
    QCoro::Task<OrderPreview> previewOrder(QString period, qint64 planId, std::optional<QString> couponCode);
    // Makes an order and answers its trade number: "period" is the given
    // text, or "deposit" for none or an empty one; "coupon_code" and
    // "deposit_amount" only when given. "data" as a text is the number; a
    // JSON integer (or an integral real up to 2^53) its decimal text;
    // anything else fails with StateError "Unexpected order/save response shape".
    // Any answer the service accepted reloads the balance and the coupon
    // wallet (refreshAfterOrderChange).
    QCoro::Task<QString> saveOrder(qint64 planId, std::optional<QString> period, std::optional<QString> couponCode,
                                   std::optional<qint64> depositAmount = std::nullopt);
    // The newest order (page 1's first) when it is pending or provisioning.
    QCoro::Task<std::optional<Order>> findOpenOrder();
    // The top-up bonus ladder: each object of the answer's "data" list in
    // list order; anything but a list gives none.
    QCoro::Task<QList<DepositTier>> depositTiers();
    // The trade number in an "order/save" answer's "data", or none for another shape.
    static std::optional<QString> tradeNumberOf(const WireJson& data);

private:
    OrderApi& m_api;
};
