#include "referral/invite_api.h"

#include "api/api_client.h"

InviteApi::InviteApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> InviteApi::fetch() {
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kFetchPath));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    co_return data.is_object() ? data : WireJson::object();
}

QCoro::Task<WireJson> InviteApi::details(int page) {
    WireJson body = WireJson::object();
    body["current"] = page;
    body["page_size"] = kPageSize;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kDetailsPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return response.body.is_object() ? response.body : WireJson::object();
}

QCoro::Task<WireJson> InviteApi::save() {
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kSavePath));
    const HttpResponse response = co_await posting;
    co_return jsonMember(response.body, "data");
}
