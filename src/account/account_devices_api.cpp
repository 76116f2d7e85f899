#include "account/account_devices_api.h"

#include "api/api_client.h"

AccountDevicesApi::AccountDevicesApi(ApiClient& client) : m_client(client) {}

QCoro::Task<bool> AccountDevicesApi::logout() {
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kLogoutPath));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    co_return data.is_boolean() && data.get<bool>();
}
