/*
 * Sends the invite requests as POSTs through the shared ApiClient and cuts each answer down to
 * what callers use. Each method awaits the post and then reads the body; an answer of an
 * unexpected shape mostly becomes an empty object, false or none instead of an error. An exception
 * from the post is not caught here and reaches whoever awaits the method. Only a reference to the
 * client is held, so the client must outlive this object.
 */
#include "referral/invite_api.h"

#include "api/api_client.h"

namespace {
// The type is tested first because get<bool>() throws on anything but a boolean; a 1 or the text
// "true" therefore counts as false.
bool exactlyTrue(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    return value.is_boolean() && value.get<bool>();
}

// Returns a copy, because the reference may point into the response, which the calling coroutine
// destroys when it ends.
WireJson dataObject(const HttpResponse& response) {
    const WireJson& data = jsonMember(response.body, "data");
    return data.is_object() ? data : WireJson::object();
}
}  // namespace

InviteApi::InviteApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> InviteApi::fetch() {
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kFetchPath));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    co_return data.is_object() ? data : WireJson::object();
}

QCoro::Task<WireJson> InviteApi::details(int page) {
    WireJson body = WireJson::object();
    body["current"] = page;
    body["page_size"] = kPageSize;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kDetailsPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return response.body.is_object() ? response.body : WireJson::object();
}

QCoro::Task<WireJson> InviteApi::save() {
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kSavePath));
    const HttpResponse response = co_await posting;
    // Passed on without a shape check, so the caller must be ready for null, a number or a list
    // here.
    co_return jsonMember(response.body, "data");
}

QCoro::Task<InviteBindResult> InviteApi::bind(QString code) {
    WireJson body = WireJson::object();
    body["invite_code"] = code;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kBindPath), std::move(body));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    // Both flags start false, so an answer without a "data" object reads as "not bound" and not as
    // a failure.
    InviteBindResult result;
    if (data.is_object()) {
        result.bound = exactlyTrue(data, "bound");
        result.gift = exactlyTrue(data, "gift");
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> InviteApi::matchByIp() {
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kMatchPath));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    if (!data.is_object()) co_return std::nullopt;
    const WireJson& code = jsonMember(data, "code");
    if (!code.is_string()) co_return std::nullopt;
    QString text = code.get<QString>();
    // Only a text of length zero is refused; the code is not trimmed, so one made of spaces would
    // be returned.
    if (text.isEmpty()) co_return std::nullopt;
    co_return text;
}

QCoro::Task<WireJson> InviteApi::fetchInviteBuildStatus(qint64 codeId) {
    WireJson body = WireJson::object();
    body["invite_code_id"] = codeId;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kBuildStatusPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return dataObject(response);
}

QCoro::Task<WireJson> InviteApi::triggerInviteBuild(qint64 codeId, QStringList platforms, QString appVersion) {
    WireJson body = WireJson::object();
    body["invite_code_id"] = codeId;
    WireJson ids = WireJson::array();
    // The ids keep the caller's order, and an empty list is sent as an empty array, not left out.
    for (const QString& platform : platforms) ids.push_back(platform);
    body["platforms"] = std::move(ids);
    body["app_version"] = appVersion;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kBuildTriggerPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return dataObject(response);
}
