#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The plan requests of the service API.
class PlanApi {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/plan/fetch";

    explicit PlanApi(ApiClient& client);

    // Posts {"channel": "direct"}; answers "data" when it is a list, else
    // the empty list.
    QCoro::Task<WireJson> fetchPlans();

private:
    ApiClient& m_client;
};
