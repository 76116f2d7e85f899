/*
 * Builds the node-list request from the values that are known, posts it through the API client and
 * hands back the unwrapped data of the response.
 */
#include "nodes/node_api.h"

#include "api/api_client.h"

QCoro::Task<WireJson> NodeApi::requestNodes(QString clientStack, QString keyId, std::optional<QString> country) {
    WireJson body = WireJson::object();
    body["core_key_id"] = keyId;
    if (country && !country->isEmpty()) body["country"] = *country;
    if (!clientStack.isEmpty()) body["client_stack"] = clientStack;
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kNodesPath), std::move(body));
    const HttpResponse response = co_await posting;
    co_return unwrapData(response.body);
}
