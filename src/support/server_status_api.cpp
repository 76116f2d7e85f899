/*
 * Fetches the status reply and parses it. Any body that is not a JSON object becomes an empty
 * object, which fromJson turns into the empty status.
 */
#include "support/server_status_api.h"

#include "api/api_client.h"

QCoro::Task<WireJson> ServerStatusApi::fetchServerStatus() {
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(kPath));
    const HttpResponse response = co_await posting;
    co_return response.body.is_object() ? response.body : WireJson::object();
}

QCoro::Task<ServerStatus> ServerStatusRepository::load() {
    QCoro::Task<WireJson> fetching = m_api.fetchServerStatus();
    const WireJson reply = co_await fetching;
    co_return ServerStatus::fromJson(reply);
}
