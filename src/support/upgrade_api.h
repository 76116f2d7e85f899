#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>

class ApiClient;

// The service's update check.
class UpgradeApi {
public:
    static constexpr char kCheckPath[] = "/api/v1/app/upgrade/check";

    explicit UpgradeApi(ApiClient& api);

    // POSTs {"platform", "current_version"} and answers the opened body (an
    // empty object when it is not one).
    QCoro::Task<WireJson> check(QString platform, QString currentVersion);

private:
    ApiClient& m_api;
};
