#pragma once

#include "core/wire_json.h"
#include "support/server_status.h"

#include <QCoro/QCoroTask>

class ApiClient;

// "/api/v1/app/server/status": POSTed without a body; answers the reply
// object (its members at the top level), an empty one when there is none.
// Failures are the API client's, passed on.
class ServerStatusApi {
public:
    static constexpr char kPath[] = "/api/v1/app/server/status";

    explicit ServerStatusApi(ApiClient& api) : m_api(api) {}
    QCoro::Task<WireJson> fetchServerStatus();

private:
    ApiClient& m_api;
};

// The server status as read from the reply.
class ServerStatusRepository {
public:
    explicit ServerStatusRepository(ServerStatusApi& api) : m_api(api) {}
    // The empty status for an empty reply; WireTypeError for an unreadable one.
    QCoro::Task<ServerStatus> load();

private:
    ServerStatusApi& m_api;
};
