#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class ApiClient;

// The order requests of the service API ("/api/v1/app/order/…"). Each
// request answers the whole answer body (an empty object when there is
// none); failures are ApiException.
class OrderApi {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/order/fetch";
    static constexpr char kDetailPath[] = "/api/v1/app/order/detail";
    static constexpr char kPaymentMethodsPath[] = "/api/v1/app/order/getPaymentMethod";
    static constexpr char kCheckoutPath[] = "/api/v1/app/order/checkout";
    static constexpr char kCheckPath[] = "/api/v1/app/order/check";
    static constexpr char kCancelPath[] = "/api/v1/app/order/cancel";
    static constexpr char kPreviewPath[] = "/api/v1/app/order/preview";
    static constexpr char kSavePath[] = "/api/v1/app/order/save";
    static constexpr char kDepositTiersPath[] = "/api/v1/app/order/depositTiers";
    // Orders per page of the list.
    static constexpr int kPageSize = 10;

    explicit OrderApi(ApiClient& client);

    ApiClient& client() const { return m_client; }

    // {"current": page, "page_size": 10}.
    QCoro::Task<WireJson> fetchOrders(int page);
    // {"trade_no": tradeNo}.
    QCoro::Task<WireJson> detail(QString tradeNo);
    // {"amount": amount}, or no body without an amount.
    QCoro::Task<WireJson> paymentMethods(std::optional<qint64> amount);
    // {"trade_no": tradeNo, "method": method}.
    QCoro::Task<WireJson> checkout(QString tradeNo, qint64 method);
    // {"trade_no": tradeNo}.
    QCoro::Task<WireJson> check(QString tradeNo);
    // {"trade_no": tradeNo}.
    QCoro::Task<WireJson> cancel(QString tradeNo);
    // The body as ShopRepository builds it.
    QCoro::Task<WireJson> preview(WireJson body);
    QCoro::Task<WireJson> save(WireJson body);
    // No body.
    QCoro::Task<WireJson> depositTiers();

private:
    QCoro::Task<WireJson> post(const char* path, std::optional<WireJson> body);
    QCoro::Task<WireJson> postTradeNo(const char* path, const QString& tradeNo);

    ApiClient& m_client;
};
