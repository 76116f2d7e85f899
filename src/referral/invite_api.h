#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The invite requests of the service API (codes and statistics, the pages
// of commissions, a new code). Every failure is the API client's
// ApiException, passed on unchanged.
class InviteApi {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/invite/fetch";
    static constexpr char kDetailsPath[] = "/api/v1/app/invite/details";
    static constexpr char kSavePath[] = "/api/v1/app/invite/save";
    static constexpr int kPageSize = 10;

    explicit InviteApi(ApiClient& api);

    // No body: the answer's "data" when it is an object, else an empty one.
    QCoro::Task<WireJson> fetch();
    // {"current": page, "page_size": 10}: the whole answer body ("total"
    // sits beside "data"); an empty object when there is none.
    QCoro::Task<WireJson> details(int page);
    // No body: the service makes one more code; the answer's "data" as sent.
    QCoro::Task<WireJson> save();

private:
    ApiClient& m_api;
};
