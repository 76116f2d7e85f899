/*
 * Builds the bodies of the poll and the acknowledgement and posts them. The poll's answer is
 * normalised to a JSON object, so its reader can look up members without checking the type first.
 * A failed post passes its exception on.
 */
#include "referral/event_api.h"

#include "api/api_client.h"

EventApi::EventApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> EventApi::poll(qint64 sinceId) {
    WireJson body = WireJson::object();
    body["since_id"] = sinceId;
    // The service answers at once with what it has.
    body["wait"] = 0;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kPollPath), std::move(body));
    const HttpResponse response = co_await posting;
    if (!response.body.is_object()) co_return WireJson::object();
    co_return WireJson(response.body);
}

QCoro::Task<> EventApi::ack(qint64 upToId) {
    WireJson body = WireJson::object();
    body["up_to_id"] = upToId;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kAckPath), std::move(body));
    co_await posting;
}
