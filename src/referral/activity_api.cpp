#include "referral/activity_api.h"

#include "api/api_client.h"

ActivityApi::ActivityApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> ActivityApi::fetch() {
    WireJson body = WireJson::object();
    body["channel"] = "direct";
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kFetchPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return WireJson(response.body);
}

QCoro::Task<WireJson> ActivityApi::grants(int page) {
    WireJson body = WireJson::object();
    body["current"] = page;
    body["page_size"] = kGrantsPageSize;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kGrantsPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return WireJson(response.body);
}
