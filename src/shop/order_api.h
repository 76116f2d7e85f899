#pragma once

class ApiClient;

// The order requests of the service API ("/api/v1/app/order/…"). Each
// request comes with the screen that sends it.
class OrderApi {
public:
    explicit OrderApi(ApiClient& client);

    ApiClient& client() const { return m_client; }

private:
    ApiClient& m_client;
};
