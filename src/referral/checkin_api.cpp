/*
 * Posts the two check-in requests without a body and returns a copy of the parsed answer body,
 * leaving it to the caller to read its members.
 */
#include "referral/checkin_api.h"

#include "api/api_client.h"

CheckinApi::CheckinApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> CheckinApi::status() {
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kStatusPath));
    const HttpResponse response = co_await posting;
    co_return WireJson(response.body);
}

QCoro::Task<WireJson> CheckinApi::checkIn() {
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kCheckinPath));
    const HttpResponse response = co_await posting;
    co_return WireJson(response.body);
}
