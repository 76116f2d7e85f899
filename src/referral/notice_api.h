#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The notice requests of the service API.
class NoticeApi {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/notice/fetch";
    // Only the first page is ever asked for.
    static constexpr int kPageSize = 50;

    explicit NoticeApi(ApiClient& api);

    // POSTs {"current": 1, "page_size": 50}; answers the whole answer body.
    QCoro::Task<WireJson> fetch();

private:
    ApiClient& m_api;
};
