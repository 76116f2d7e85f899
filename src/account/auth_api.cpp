/*
 * Builds the JSON bodies of the sign-in requests, posts them through the shared ApiClient and
 * checks the shape of the answers. Two requests answer a bool, and an unexpected "data" is simply
 * false there. The three that sign in pass their answer through parseAuthResponse, so an
 * unexpected "data" raises a StateError in the awaiting caller. Failures of the post itself pass
 * through unchanged.
 */
#include "account/auth_api.h"

#include "api/api_client.h"
#include "core/errors.h"
#include "core/log_redaction.h"

namespace {
// An empty text counts as not given, which keeps blank form fields out of the bodies.
bool present(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

// Not a coroutine itself: it hands on the client's task, which the caller awaits.
QCoro::Task<HttpResponse> post(ApiClient& client, const char* path, WireJson body) {
    return client.post(QString::fromLatin1(path), std::move(body));
}

bool dataIsTrue(const HttpResponse& response) {
    const WireJson& data = jsonMember(response.body, "data");
    return data.is_boolean() && data.get<bool>();
}
}  // namespace

// Returns a copy of the map, so the result does not depend on the answer staying alive.
WireJson parseAuthResponse(const WireJson& answer) {
    const WireJson& data = jsonMember(answer, "data");
    if (data.is_object()) return data;
    // The message text comes from answerTextForMessage, not from a plain dump, because the answer
    // may hold tokens.
    throw StateError("Invalid auth response: " + answerTextForMessage(answer).toStdString());
}

AuthApi::AuthApi(ApiClient& client) : m_client(client) {}

QCoro::Task<bool> AuthApi::sendEmailCode(QString email, bool isForget) {
    WireJson body = WireJson::object();
    body["email"] = email;
    body["isforget"] = isForget;
    QCoro::Task<HttpResponse> posting = post(m_client, kSendEmailCodePath, std::move(body));
    const HttpResponse response = co_await posting;
    co_return dataIsTrue(response);
}

// The parameters run email, code, password, but the body puts the password before "email_code".
QCoro::Task<bool> AuthApi::resetPasswordWithCode(QString email, QString code, QString password) {
    WireJson body = WireJson::object();
    body["email"] = email;
    body["password"] = password;
    body["email_code"] = code;
    QCoro::Task<HttpResponse> posting = post(m_client, kForgetPath, std::move(body));
    const HttpResponse response = co_await posting;
    co_return dataIsTrue(response);
}

QCoro::Task<WireJson> AuthApi::signInAnonymously(std::optional<QString> inviteCode) {
    WireJson body = WireJson::object();
    // Without an invite code the body is still posted, as the empty object {}.
    if (present(inviteCode)) body["invite_code"] = *inviteCode;
    QCoro::Task<HttpResponse> posting = post(m_client, kAnonymousPath, std::move(body));
    const HttpResponse response = co_await posting;
    co_return parseAuthResponse(response.body);
}

QCoro::Task<WireJson> AuthApi::registerAccount(QString email, std::optional<QString> code,
                                               std::optional<QString> inviteCode, QString password) {
    WireJson body = WireJson::object();
    body["email"] = email;
    body["password"] = password;
    if (present(code)) body["email_code"] = *code;
    if (present(inviteCode)) body["invite_code"] = *inviteCode;
    QCoro::Task<HttpResponse> posting = post(m_client, kRegisterPath, std::move(body));
    const HttpResponse response = co_await posting;
    co_return parseAuthResponse(response.body);
}

QCoro::Task<WireJson> AuthApi::requestLogin(bool confirmMigrate, QString email, QString password,
                                            std::optional<QString> totpCode) {
    WireJson body = WireJson::object();
    body["email"] = email;
    body["password"] = password;
    // Sent only as true; without consent the key is absent, never false.
    if (confirmMigrate) body["confirm_migrate"] = true;
    if (present(totpCode)) body["totp_code"] = *totpCode;
    QCoro::Task<HttpResponse> posting = post(m_client, kLoginPath, std::move(body));
    const HttpResponse response = co_await posting;
    co_return parseAuthResponse(response.body);
}
