/*
 * Posts the platform and build number through the shared API client, then waits for the answer and
 * unwraps its "data" object for the caller.
 */
#include "api/core_config_api.h"

#include "api/api_client.h"

CoreConfigApi::CoreConfigApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> CoreConfigApi::fetch(qint64 build, QString platform) {
    WireJson body = WireJson::object();
    body["platform"] = platform;
    body["build"] = build;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kFetchPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return unwrapData(response.body, "Invalid core-config response: ");
}
