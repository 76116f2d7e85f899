/*
 * Sends the update check through the shared API client and hands back the answer's JSON body.
 */
#include "support/upgrade_api.h"

#include "api/api_client.h"

UpgradeApi::UpgradeApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> UpgradeApi::check(QString platform, QString currentVersion) {
    WireJson body = WireJson::object();
    body["platform"] = platform;
    body["current_version"] = currentVersion;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kCheckPath), std::move(body));
    const HttpResponse response = co_await posting;
    // A body that is a list, text or null becomes an empty object, so callers can look up members
    // without testing its kind.
    if (!response.body.is_object()) co_return WireJson::object();
    co_return WireJson(response.body);
}
