/*
 * Posts the configuration and country lookup requests through the shared API client and unwraps
 * the "data" object of each answer. The three configuration calls share one helper and differ just
 * in path and failure text, while the country lookup sends a body of its own.
 */
#include "api/config_api.h"

#include "api/api_client.h"

ConfigApi::ConfigApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> ConfigApi::fetchData(QString path, QString failureText) {
    // No body: the envelope seals an empty object.
    QCoro::Task<HttpResponse> posting = m_api.post(std::move(path));
    const HttpResponse response = co_await posting;
    // The failure text is passed along for unwrapData to use when "data" is no object.
    co_return unwrapData(response.body, failureText.toStdString());
}

QCoro::Task<WireJson> ConfigApi::bundle() {
    return fetchData(QString::fromLatin1(kBundlePath), QStringLiteral("Invalid config bundle response: "));
}

QCoro::Task<WireJson> ConfigApi::bundleFull() {
    return fetchData(QString::fromLatin1(kBundleFullPath), QStringLiteral("Invalid config bundleFull response: "));
}

QCoro::Task<WireJson> ConfigApi::site() {
    return fetchData(QString::fromLatin1(kSitePath), QStringLiteral("Invalid site config response: "));
}

QCoro::Task<WireJson> ConfigApi::resolveGeo(QString ip) {
    WireJson body = WireJson::object();
    body["ip"] = ip;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kGeoResolvePath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return unwrapData(response.body);
}
