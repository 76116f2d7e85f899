/*
 * Forwards the request values to NodeApi and parses the returned data into a typed list; an
 * exception from either step passes to the caller.
 */
#include "nodes/node_repository.h"

#include "nodes/node_api.h"

QCoro::Task<NodeListResponse> NodeRepository::fetchNodes(QString clientStack, QString keyId,
                                                         std::optional<QString> country) {
    QCoro::Task<WireJson> request = m_api.requestNodes(std::move(clientStack), std::move(keyId), std::move(country));
    const WireJson data = co_await request;
    co_return NodeListResponse::fromData(data);
}
