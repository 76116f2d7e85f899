#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>

class ApiClient;

// The service's proxy-core base configurations.
class CoreConfigApi {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/core-config/fetch";

    explicit CoreConfigApi(ApiClient& api);

    // POSTs {"platform", "build"} and answers the answer's "data" object;
    // StateError "Invalid core-config response: " + the body otherwise.
    QCoro::Task<WireJson> fetch(qint64 build, QString platform);

private:
    ApiClient& m_api;
};
