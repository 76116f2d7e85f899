/*
 * Posts the fixed first-page request and returns the answer's JSON unread, leaving "data" to the
 * caller; a failed post passes on.
 */
#include "referral/notice_api.h"

#include "api/api_client.h"

NoticeApi::NoticeApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> NoticeApi::fetch() {
    WireJson body = WireJson::object();
    body["current"] = 1;
    body["page_size"] = kPageSize;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kFetchPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return WireJson(response.body);
}
