/*
 * Posts one chunk through the ApiClient it was given and passes on the answer's JSON body, without
 * status or headers.
 */
#include "support/diagnostics_api.h"

#include "api/api_client.h"

DiagnosticsApi::DiagnosticsApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> DiagnosticsApi::postChunk(QString path, WireJson body) {
    QCoro::Task<HttpResponse> posting = m_api.post(std::move(path), std::move(body));
    const HttpResponse response = co_await posting;
    if (!response.body.is_object()) co_return WireJson::object();
    co_return WireJson(response.body);
}
