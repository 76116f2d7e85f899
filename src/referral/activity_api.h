#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The activity requests of the service API.
class ActivityApi {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/activity/fetch";
    static constexpr char kGrantsPath[] = "/api/v1/app/activity/grants";
    static constexpr char kClaimCouponPath[] = "/api/v1/app/activity/coupon/claim";
    static constexpr int kGrantsPageSize = 10;

    explicit ActivityApi(ApiClient& api);

    // POSTs {"channel": "direct"}; answers the whole answer body.
    QCoro::Task<WireJson> fetch();
    // POSTs {"current": page, "page_size": 10} (pages from 1); answers the
    // whole answer body, whose "data" and "total" sit at the top level.
    QCoro::Task<WireJson> grants(int page);
    // POSTs {"channel": "direct"} to claim the new-user coupon; answers the
    // whole answer body.
    QCoro::Task<WireJson> claimCoupon();

private:
    ApiClient& m_api;
};
