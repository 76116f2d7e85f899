/*
 * Turns shop calls into OrderApi requests and their JSON answers into typed records. Each request
 * method is a coroutine that starts the call, awaits the body and reads it, so an exception from
 * the call or the reading reaches whoever awaits the method. The only state is the reference to
 * the OrderApi, which must outlive the repository and its running coroutines. Only cancelOrder and
 * saveOrder call refreshAfterOrderChange, and only after the service has answered.
 */
#include "shop/shop_repository.h"

#include "shop/order_api.h"
#include "shop/refresh_after_order_change.h"
#include "shop/shop_json.h"

#include "core/errors.h"

#include <cmath>

ShopRepository::ShopRepository(OrderApi& api) : m_api(api) {}

QCoro::Task<OrderPage> ShopRepository::orderPage(int page) {
    QCoro::Task<WireJson> fetching = m_api.fetchOrders(page);
    const WireJson body = co_await fetching;
    co_return OrderPage::fromJson(body);
}

QCoro::Task<WireJson> ShopRepository::orderDetail(QString tradeNo) {
    QCoro::Task<WireJson> fetching = m_api.detail(std::move(tradeNo));
    const WireJson body = co_await fetching;
    const WireJson& data = jsonMember(body, "data");
    // The result is a copy, since `body` ends with this coroutine.
    co_return data.is_object() ? data : WireJson::object();
}

QCoro::Task<QList<PaymentMethod>> ShopRepository::paymentMethods(std::optional<qint64> amount) {
    QCoro::Task<WireJson> fetching = m_api.paymentMethods(amount);
    const WireJson body = co_await fetching;
    QList<PaymentMethod> methods =
        readObjectList<PaymentMethod>(jsonMember(body, "data"), "a payment method", &PaymentMethod::fromJson);
    // Filtering follows reading, so an element that is not an object fails the whole list before
    // any channel is dropped.
    methods.removeIf([](const PaymentMethod& method) {
        return method.payment == QLatin1StringView(PaymentMethod::kExcludedChannel);
    });
    co_return methods;
}

QCoro::Task<PaymentResult> ShopRepository::checkout(QString tradeNo, qint64 method) {
    QCoro::Task<WireJson> paying = m_api.checkout(std::move(tradeNo), method);
    const WireJson body = co_await paying;
    co_return PaymentResult::fromJson(body);
}

QCoro::Task<qint64> ShopRepository::orderStatus(QString tradeNo) {
    QCoro::Task<WireJson> checking = m_api.check(std::move(tradeNo));
    const WireJson body = co_await checking;
    co_return jsonInt(jsonMember(body, "data"));
}

QCoro::Task<bool> ShopRepository::cancelOrder(QString tradeNo) {
    QCoro::Task<WireJson> cancelling = m_api.cancel(std::move(tradeNo));
    const WireJson body = co_await cancelling;
    const WireJson& data = jsonMember(body, "data");
    // Only a JSON true counts; 1 or "true" gives false and no reload.
    const bool cancelled = data.is_boolean() && data.get<bool>();
    if (cancelled) refreshAfterOrderChange();
    co_return cancelled;
}

QCoro::Task<OrderPreview> ShopRepository::previewOrder(QString period, qint64 planId,
                                                       std::optional<QString> couponCode) {
    WireJson body = WireJson::object();
    body["plan_id"] = planId;
    body["period"] = period.toStdString();
    // An empty code is left out like a missing one, so the service is not asked to check a blank
    // coupon.
    if (couponCode && !couponCode->isEmpty()) body["coupon_code"] = couponCode->toStdString();
    QCoro::Task<WireJson> previewing = m_api.preview(std::move(body));
    const WireJson answer = co_await previewing;
    const WireJson& data = jsonMember(answer, "data");
    co_return OrderPreview::fromJson(data.is_object() ? data : WireJson::object());
}

std::optional<QString> ShopRepository::tradeNumberOf(const WireJson& data) {
    if (data.is_string()) return QString::fromStdString(data.get<std::string>());
    // Covers signed and unsigned integers. Writing the digits straight from the JSON value avoids
    // a detour through qint64, so a large unsigned number stays exact.
    if (data.is_number_integer()) return QString::fromStdString(data.dump());
    if (data.is_number_float()) {
        // Beyond 2^53 a real no longer names one integer.
        constexpr double kExactLimit = 9007199254740992.0;
        const double value = data.get<double>();
        // 1234.0 gives "1234", while 12.5 gives none. The limit also keeps the cast to qint64 in
        // range.
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kExactLimit)
            return QString::number(static_cast<qint64>(value));
    }
    return std::nullopt;
}

QCoro::Task<QString> ShopRepository::saveOrder(qint64 planId, std::optional<QString> period,
                                               std::optional<QString> couponCode, std::optional<qint64> depositAmount) {
    WireJson body = WireJson::object();
    body["plan_id"] = planId;
    // "deposit" stands in for an absent or empty period, so a caller making a plan order must pass
    // a period text.
    body["period"] = period && !period->isEmpty() ? period->toStdString() : std::string("deposit");
    if (couponCode && !couponCode->isEmpty()) body["coupon_code"] = couponCode->toStdString();
    if (depositAmount) body["deposit_amount"] = *depositAmount;
    QCoro::Task<WireJson> saving = m_api.save(std::move(body));
    const WireJson answer = co_await saving;
    // The service made the order, whatever shape its number comes in.
    refreshAfterOrderChange();
    const std::optional<QString> tradeNo = tradeNumberOf(jsonMember(answer, "data"));
    // This error does not mean that no order was made: the call has succeeded and the reload has
    // already been started above. Callers should not treat it as a refusal.
    if (!tradeNo) throw StateError("Unexpected order/save response shape");
    co_return *tradeNo;
}

// Looks at the first entry of page 1 alone and relies on the service listing the newest order
// first. An open order behind a closed first one gives none.
QCoro::Task<std::optional<Order>> ShopRepository::findOpenOrder() {
    QCoro::Task<OrderPage> fetching = orderPage(1);
    const OrderPage page = co_await fetching;
    if (page.items.isEmpty()) co_return std::nullopt;
    const Order& newest = page.items.first();
    if (newest.status == Order::kPending || newest.status == Order::kProvisioning) co_return newest;
    co_return std::nullopt;
}

QCoro::Task<QList<DepositTier>> ShopRepository::depositTiers() {
    QCoro::Task<WireJson> fetching = m_api.depositTiers();
    const WireJson answer = co_await fetching;
    QList<DepositTier> tiers;
    const WireJson& data = jsonMember(answer, "data");
    if (!data.is_array()) co_return tiers;
    // Unlike readObjectList, this skips an element that is not an object instead of failing the
    // whole list.
    for (const WireJson& element : data)
        if (element.is_object()) tiers.append(DepositTier::fromJson(element));
    co_return tiers;
}
