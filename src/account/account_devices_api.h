#pragma once

#include <QCoro/QCoroTask>

class ApiClient;

// The device requests of the account. So far the sign-out of this device,
// which the logout sends while the session token is still valid.
class AccountDevicesApi {
public:
    static constexpr char kLogoutPath[] = "/api/v1/app/device/logout";

    explicit AccountDevicesApi(ApiClient& client);

    // Posts without a body; true when "data" is the JSON value true.
    QCoro::Task<bool> logout();

private:
    ApiClient& m_client;
};
