/*
 * Posts the account's device requests through the shared ApiClient and reduces each answer to what
 * callers need: a list of devices, or a bool read from "data". Each request is a coroutine that
 * builds its body, if it has one, before the post and reads the answer after it resumes. Failures
 * of the post are not caught here, so they reach the awaiting caller. The client is held by
 * reference and must outlive this object.
 */
#include "account/account_devices_api.h"

#include "api/api_client.h"

namespace {
// The type is checked before get<bool>(), which throws on another type. The number 1 or the text
// "true" therefore reads as false.
bool isTrue(const HttpResponse& response) {
    const WireJson& data = jsonMember(response.body, "data");
    return data.is_boolean() && data.get<bool>();
}
}  // namespace

std::optional<RequestOptions> managementTokenOptions(const std::optional<QString>& token) {
    if (!token || token->isEmpty()) return std::nullopt;
    RequestOptions options;
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    options.extras["app_mgmt_token"] = true;
    return options;
}

AccountDevicesApi::AccountDevicesApi(ApiClient& client) : m_client(client) {}

QCoro::Task<QList<DeviceInfo>> AccountDevicesApi::list() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kListPath));
    const HttpResponse response = co_await posting;
    QList<DeviceInfo> devices;
    const WireJson& data = jsonMember(response.body, "data");
    if (data.is_array())
        for (const WireJson& device : data) devices.append(DeviceInfo::fromJson(device));
    co_return devices;
}

QCoro::Task<bool> AccountDevicesApi::kick(QString deviceId, std::optional<QString> managementToken) {
    WireJson body = WireJson::object();
    body["device_id"] = deviceId.toStdString();
    // With no usable token the options are empty, so the kick is posted without an Authorization
    // header or extras of its own.
    RequestOptions options = managementTokenOptions(managementToken).value_or(RequestOptions{});
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kKickPath), std::move(body),
                                                      std::move(options.headers), std::move(options.extras));
    const HttpResponse response = co_await posting;
    co_return isTrue(response);
}

QCoro::Task<bool> AccountDevicesApi::logout() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kLogoutPath));
    const HttpResponse response = co_await posting;
    co_return isTrue(response);
}

QCoro::Task<bool> AccountDevicesApi::reportTvDevice(TvDeviceReport report) {
    WireJson body = WireJson::object();
    body["tv_id"] = report.tvId;
    body["channel"] = report.channel;
    // An unset optional leaves its key out instead of sending null; a set but empty text is still
    // sent.
    if (report.tvVersion) body["tv_version"] = *report.tvVersion;
    if (report.tvModel) body["tv_model"] = *report.tvModel;
    if (report.tvOs) body["tv_os"] = *report.tvOs;
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kTvReportPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return isTrue(response);
}
