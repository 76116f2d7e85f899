/*
 * Posts to the service's two rule-set paths and checks the shape of the "data" member before
 * handing anything on. A manifest of the wrong shape turns into an empty list, while a download of
 * the wrong shape throws with the tag in the message. Failures of the request itself pass through
 * to the caller.
 */
#include "api/rule_set_api.h"

#include "api/api_client.h"
#include "api/envelope_crypto.h"
#include "core/errors.h"

RuleSetApi::RuleSetApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> RuleSetApi::manifest() {
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kManifestPath));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    co_return data.is_array() ? WireJson(data) : WireJson::array();
}

QCoro::Task<QByteArray> RuleSetApi::download(QString tag) {
    WireJson body = WireJson::object();
    body["tag"] = tag;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kDownloadPath), std::move(body));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    if (!data.is_object()) throw StateError(("Invalid rule-set download response for " + tag).toStdString());
    const WireJson& content = jsonMember(data, "content");
    // Tested before the kind check so that an absent or empty content gets the "Empty" message; a
    // number, say, falls through to "Invalid" below.
    if (content.is_null() || (content.is_string() && content.get_ref<const std::string&>().empty()))
        throw StateError(("Empty rule-set content for " + tag).toStdString());
    if (!content.is_string()) throw StateError(("Invalid rule-set download response for " + tag).toStdString());
    // Strict base64 only: Qt's decoder, even when told to stop at errors,
    // takes a lone letter, left-out padding or stray bits for bytes.
    std::optional<QByteArray> decoded = EnvelopeCrypto::decodeBase64Strict(content.get_ref<const std::string&>());
    if (!decoded) throw StateError(("Invalid rule-set download response for " + tag).toStdString());
    co_return std::move(*decoded);
}
