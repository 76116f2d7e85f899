#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The coupon requests of the service API.
class CouponApi {
public:
    static constexpr char kMinePath[] = "/api/v1/app/coupon/mine";

    explicit CouponApi(ApiClient& client);

    // Posts without a body; answers the whole answer body.
    QCoro::Task<WireJson> fetchMine();

private:
    ApiClient& m_client;
};
