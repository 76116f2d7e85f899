#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>

class ApiClient;

// The service's debug-log paths: one chunk of a bundle per request.
class DiagnosticsApi {
public:
    // A bundle the operator asked for.
    static constexpr char kUploadPath[] = "/api/v1/app/debug-log/upload";
    // An automatic failure report.
    static constexpr char kReportPath[] = "/api/v1/app/debug-log/report";

    explicit DiagnosticsApi(ApiClient& api);

    // POSTs the chunk's body to the path and answers the answer map (an
    // empty map when the answer is not an object).
    QCoro::Task<WireJson> postChunk(QString path, WireJson body);

private:
    ApiClient& m_api;
};
