#include "shop/shop_repository.h"

#include "shop/order_api.h"
#include "shop/shop_json.h"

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
    co_return data.is_object() ? data : WireJson::object();
}

QCoro::Task<QList<PaymentMethod>> ShopRepository::paymentMethods(std::optional<qint64> amount) {
    QCoro::Task<WireJson> fetching = m_api.paymentMethods(amount);
    const WireJson body = co_await fetching;
    QList<PaymentMethod> methods =
        readObjectList<PaymentMethod>(jsonMember(body, "data"), "a payment method", &PaymentMethod::fromJson);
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
    co_return data.is_boolean() && data.get<bool>();
}
