#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The check-in requests of the service API; neither has a body.
class CheckinApi {
public:
    static constexpr char kStatusPath[] = "/api/v1/app/checkin/status";
    static constexpr char kCheckinPath[] = "/api/v1/app/checkin";

    explicit CheckinApi(ApiClient& api);

    // Each answers the whole answer body.
    QCoro::Task<WireJson> status();
    QCoro::Task<WireJson> checkIn();

private:
    ApiClient& m_api;
};
