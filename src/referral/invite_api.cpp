#include "referral/invite_api.h"

#include "api/api_client.h"
#include "core/wire_json.h"

namespace {
// The payload of an answer: its "data" member.
const WireJson& payloadOf(const WireJson& body) {
    return jsonMember(body, "data");
}

bool exactlyTrue(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    return value.is_boolean() && value.get<bool>();
}
}  // namespace

InviteApi::InviteApi(ApiClient& api) : m_api(api) {}

QCoro::Task<InviteBindResult> InviteApi::bind(QString code) {
    WireJson body = WireJson::object();
    body["invite_code"] = code;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kBindPath), std::move(body));
    const HttpResponse response = co_await posting;
    const WireJson& data = payloadOf(WireJson(response.body));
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
    const WireJson body(response.body);
    const WireJson& data = payloadOf(body);
    if (!data.is_object()) co_return std::nullopt;
    const WireJson& code = jsonMember(data, "code");
    if (!code.is_string()) co_return std::nullopt;
    QString text = code.get<QString>();
    if (text.isEmpty()) co_return std::nullopt;
    co_return text;
}
