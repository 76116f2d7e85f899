/*
 * Turns account operations into POST requests on one ApiClient and reduces the answers to what
 * callers use. The reading methods await the client directly and return the whole body, its "data"
 * or a typed value built from it. Changes whose answer carries nothing of interest go through
 * postForSuccess, where finishing without an exception is the only sign of success. Failures reach
 * the awaiting caller as exceptions, since no method here catches them. The object keeps no state
 * besides the client reference, so calls don't depend on one another, but the client has to
 * outlive it.
 */
#include "account/user_api.h"

#include "api/api_client.h"
#include "core/errors.h"

UserApi::UserApi(ApiClient& client) : m_client(client) {}

QCoro::Task<WireJson> UserApi::fetchInfo() {
    // The task is a named local, so the coroutine frame keeps it alive while this method is
    // suspended on it.
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kInfoPath));
    const HttpResponse response = co_await posting;
    co_return unwrapData(response.body);
}

QCoro::Task<WireJson> UserApi::fetchSubscribe() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kSubscribePath));
    const HttpResponse response = co_await posting;
    co_return unwrapData(response.body);
}

QCoro::Task<WireJson> UserApi::fetchStat() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kStatPath));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    // Makes a value of its own, because response ends with the coroutine. {"data": [5, 7, 9]}
    // gives that list, while {"data": null} gives [] rather than an error.
    WireJson list = data.is_array() ? data : WireJson::array();
    co_return list;
}

QCoro::Task<SubscribeUrlInfo> UserApi::requestSubscribeUrl() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kSubscribeUrlPath));
    const HttpResponse response = co_await posting;
    co_return SubscribeUrlInfo::fromData(jsonMember(response.body, "data"));
}

QCoro::Task<WireJson> UserApi::redeemGiftCard(QString code) {
    WireJson body = WireJson::object();
    body["giftcard"] = code;
    // The body is moved into the request and must not be read afterwards.
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kRedeemGiftCardPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return response.body;
}

QCoro::Task<WireJson> UserApi::newPeriod() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kNewPeriodPath));
    const HttpResponse response = co_await posting;
    co_return response.body;
}

QCoro::Task<WireJson> UserApi::transfer(qint64 cents) {
    WireJson body = WireJson::object();
    // Sent as a whole number of cents: 1250 posts {"transfer_amount": 1250}, with no conversion to
    // a decimal amount.
    body["transfer_amount"] = cents;
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kTransferPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return jsonMember(response.body, "data");
}

namespace {
// Awaits the request and drops its answer. The body is taken by value so that this coroutine's
// frame owns it, while client and path are only borrowed; the callers pass the static path
// constants.
QCoro::Task<> postForSuccess(ApiClient& client, const char* path, WireJson body) {
    QCoro::Task<HttpResponse> posting = client.post(QString::fromLatin1(path), std::move(body));
    co_await posting;
}

// A member that must be text when present; absent or null reads as empty.
QString checkedText(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    // Null is accepted before the type check, so callers can't tell a missing text from an empty
    // one. A value such as 42 goes on to the check below and throws, with the key named in the
    // message.
    if (value.is_null()) return {};
    if (!value.is_string()) throw StateError("Invalid response: \"" + std::string(key) + "\" is not a text");
    return QString::fromStdString(value.get<std::string>());
}
}  // namespace

QCoro::Task<> UserApi::requestChangePassword(QString oldPassword, QString newPassword) {
    WireJson body = WireJson::object();
    body["old_password"] = oldPassword.toStdString();
    body["new_password"] = newPassword.toStdString();
    QCoro::Task<> posting = postForSuccess(m_client, kChangePasswordPath, std::move(body));
    co_await posting;
}

QCoro::Task<> UserApi::updateProfileOptions(std::optional<qint64> autoRenewal, std::optional<qint64> remindExpire,
                                            std::optional<qint64> remindTraffic) {
    WireJson body = WireJson::object();
    // Tests whether a value was given, not whether it is nonzero: an autoRenewal of 0 alone posts
    // {"auto_renewal": 0}, which is how an option is set to 0. With no value given, the body is an
    // empty object.
    if (autoRenewal) body["auto_renewal"] = *autoRenewal;
    if (remindExpire) body["remind_expire"] = *remindExpire;
    if (remindTraffic) body["remind_traffic"] = *remindTraffic;
    QCoro::Task<> posting = postForSuccess(m_client, kUpdatePath, std::move(body));
    co_await posting;
}

QCoro::Task<QString> UserApi::resetSubscribeToken() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kResetSubscribeTokenPath));
    const HttpResponse response = co_await posting;
    // The new text is the result here, so the type is checked: {"data": 5} throws instead of being
    // turned into text.
    co_return checkedText(response.body, "data");
}

QCoro::Task<> UserApi::deleteAccount(QString password) {
    WireJson body = WireJson::object();
    body["password"] = password.toStdString();
    QCoro::Task<> posting = postForSuccess(m_client, kDeleteAccountPath, std::move(body));
    co_await posting;
}

QCoro::Task<UserApi::TwoFactorSetup> UserApi::setupTwoFactor() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kTotpSetupPath));
    const HttpResponse response = co_await posting;
    const WireJson data = unwrapData(response.body);
    // The members are read in the order written, so when both have a wrong type the error names
    // "otpauth_url".
    co_return TwoFactorSetup{checkedText(data, "otpauth_url"), checkedText(data, "secret")};
}

QCoro::Task<> UserApi::confirmTwoFactor(QString code) {
    WireJson body = WireJson::object();
    // Sent as text, not as a number, so that a code such as "012345" keeps its leading zero.
    body["totp_code"] = code.toStdString();
    QCoro::Task<> posting = postForSuccess(m_client, kTotpConfirmPath, std::move(body));
    co_await posting;
}

QCoro::Task<> UserApi::requestDisableTwoFactor(std::optional<QString> password, std::optional<QString> code) {
    WireJson body = WireJson::object();
    // An empty text counts as not given. The code "123456" with an empty password posts only
    // {"totp_code": "123456"}; with neither, an empty object is posted.
    if (code && !code->isEmpty()) body["totp_code"] = code->toStdString();
    if (password && !password->isEmpty()) body["password"] = password->toStdString();
    QCoro::Task<> posting = postForSuccess(m_client, kTotpDisablePath, std::move(body));
    co_await posting;
}
