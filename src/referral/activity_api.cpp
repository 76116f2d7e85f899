/*
 * Sends the activity requests as JSON POSTs through a borrowed ApiClient and gives back the
 * response body unparsed, so callers do the reading. The two requests that send only a channel
 * share one coroutine.
 */
#include "referral/activity_api.h"

#include "api/api_client.h"

ActivityApi::ActivityApi(ApiClient& api) : m_api(api) {}

namespace {
// The path is taken by value so that the coroutine keeps its own copy across the suspension.
QCoro::Task<WireJson> postDirectChannel(ApiClient& api, QString path) {
    WireJson body = WireJson::object();
    body["channel"] = "direct";
    QCoro::Task<HttpResponse> posting = api.post(path, std::move(body));
    const HttpResponse response = co_await posting;
    co_return WireJson(response.body);
}
}  // namespace

QCoro::Task<WireJson> ActivityApi::fetch() {
    return postDirectChannel(m_api, QString::fromLatin1(kFetchPath));
}

QCoro::Task<WireJson> ActivityApi::claimCoupon() {
    return postDirectChannel(m_api, QString::fromLatin1(kClaimCouponPath));
}

QCoro::Task<WireJson> ActivityApi::grants(int page) {
    WireJson body = WireJson::object();
    body["current"] = page;
    body["page_size"] = kGrantsPageSize;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kGrantsPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return WireJson(response.body);
}
