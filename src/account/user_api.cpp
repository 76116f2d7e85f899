#include "account/user_api.h"

#include "api/api_client.h"

UserApi::UserApi(ApiClient& client) : m_client(client) {}

QCoro::Task<WireJson> UserApi::fetchInfo() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kInfoPath));
    const HttpResponse response = co_await posting;
    co_return unwrapData(response.body);
}

QCoro::Task<WireJson> UserApi::fetchSubscribe() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kSubscribePath));
    const HttpResponse response = co_await posting;
    co_return unwrapData(response.body);
}

QCoro::Task<WireJson> UserApi::fetchStat() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kStatPath));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    WireJson list = data.is_array() ? data : WireJson::array();
    co_return list;
}

QCoro::Task<SubscribeUrlInfo> UserApi::requestSubscribeUrl() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kSubscribeUrlPath));
    const HttpResponse response = co_await posting;
    co_return SubscribeUrlInfo::fromData(jsonMember(response.body, "data"));
}

QCoro::Task<WireJson> UserApi::redeemGiftCard(QString code) {
    WireJson body = WireJson::object();
    body["giftcard"] = code;
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kRedeemGiftCardPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return response.body;
}

QCoro::Task<WireJson> UserApi::newPeriod() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kNewPeriodPath));
    const HttpResponse response = co_await posting;
    co_return response.body;
}

QCoro::Task<WireJson> UserApi::transfer(qint64 cents) {
    WireJson body = WireJson::object();
    body["transfer_amount"] = cents;
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kTransferPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return jsonMember(response.body, "data");
}
