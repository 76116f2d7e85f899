#include "api/core_config_api.h"

#include "api/api_client.h"
#include "core/errors.h"

CoreConfigApi::CoreConfigApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> CoreConfigApi::fetch(qint64 build, QString platform) {
    WireJson body = WireJson::object();
    body["platform"] = platform;
    body["build"] = build;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kFetchPath), std::move(body));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    if (!data.is_object())
        throw StateError(("Invalid core-config response: " + toWireText(response.body)).toStdString());
    co_return WireJson(data);
}
