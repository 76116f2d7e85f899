/*
 * Sends the coupon request and hands on the answer's body unread, leaving its checking to the
 * caller.
 */
#include "shop/coupon_api.h"

#include "api/api_client.h"

CouponApi::CouponApi(ApiClient& client) : m_client(client) {}

QCoro::Task<WireJson> CouponApi::fetchMine() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kMinePath));
    const HttpResponse response = co_await posting;
    co_return response.body;
}
