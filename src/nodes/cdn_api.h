#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QList>

class ApiClient;

// The two CDN endpoints of the service API.
class CdnApi {
public:
    static constexpr char kIpRangesPath[] = "/api/v1/app/cdn/ip-ranges";
    static constexpr char kReportPath[] = "/api/v1/app/cdn/report";

    explicit CdnApi(ApiClient& client) : m_client(client) {}
    virtual ~CdnApi() = default;

    // POSTs without a body; answers the elements of "data"."providers".
    // NodeFormatError "Invalid CDN ip-ranges response: …" when the answer has
    // no such list.
    virtual QCoro::Task<QList<WireJson>> fetchIpRanges();
    // POSTs a success or connect-failure report; fails with the API error.
    virtual QCoro::Task<> postReport(WireJson body);

private:
    ApiClient& m_client;
};
