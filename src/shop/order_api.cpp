/*
 * Turns order operations into POST requests. Each public call builds a JSON body, or none, and
 * passes it with its path to post(), which awaits the client and hands back the answer. The client
 * is held by reference, so it must outlive this object and its running requests.
 */
#include "shop/order_api.h"

#include "api/api_client.h"

OrderApi::OrderApi(ApiClient& client) : m_client(client) {}

QCoro::Task<WireJson> OrderApi::post(const char* path, std::optional<WireJson> body) {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(path), std::move(body));
    const HttpResponse response = co_await posting;
    // An answer that is an array, a plain value or null becomes {}, so callers can look up members
    // without checking the type first.
    co_return response.body.is_object() ? response.body : WireJson::object();
}

// Not a coroutine: the text is copied into the body before post() is called, so the reference need
// not live until the answer arrives.
QCoro::Task<WireJson> OrderApi::postTradeNo(const char* path, const QString& tradeNo) {
    WireJson body = WireJson::object();
    body["trade_no"] = tradeNo.toStdString();
    return post(path, std::move(body));
}

QCoro::Task<WireJson> OrderApi::fetchOrders(int page) {
    WireJson body = WireJson::object();
    body["current"] = page;
    body["page_size"] = kPageSize;
    return post(kFetchPath, std::move(body));
}

QCoro::Task<WireJson> OrderApi::detail(QString tradeNo) {
    return postTradeNo(kDetailPath, tradeNo);
}

QCoro::Task<WireJson> OrderApi::paymentMethods(std::optional<qint64> amount) {
    std::optional<WireJson> body;
    // Without an amount the optional stays empty; an amount of 0 still sends {"amount": 0}.
    if (amount) body = WireJson{{"amount", *amount}};
    return post(kPaymentMethodsPath, std::move(body));
}

QCoro::Task<WireJson> OrderApi::checkout(QString tradeNo, qint64 method) {
    WireJson body = WireJson::object();
    body["trade_no"] = tradeNo.toStdString();
    body["method"] = method;
    return post(kCheckoutPath, std::move(body));
}

QCoro::Task<WireJson> OrderApi::check(QString tradeNo) {
    return postTradeNo(kCheckPath, tradeNo);
}

QCoro::Task<WireJson> OrderApi::cancel(QString tradeNo) {
    return postTradeNo(kCancelPath, tradeNo);
}

QCoro::Task<WireJson> OrderApi::preview(WireJson body) {
    return post(kPreviewPath, std::move(body));
}

QCoro::Task<WireJson> OrderApi::save(WireJson body) {
    return post(kSavePath, std::move(body));
}

QCoro::Task<WireJson> OrderApi::depositTiers() {
    return post(kDepositTiersPath, std::nullopt);
}
