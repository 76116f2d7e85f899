/*
 * Puts one overridable fetch between callers and NodeApi, so a subclass can supply node lists in
 * another way.
 */
#pragma once

#include "nodes/server_node.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class NodeApi;

// Turns the node-list answer into a NodeListResponse.
class NodeRepository {
public:
    explicit NodeRepository(NodeApi& api) : m_api(api) {}
    virtual ~NodeRepository() = default;

    virtual QCoro::Task<NodeListResponse> fetchNodes(QString clientStack, QString keyId,
                                                     std::optional<QString> country);

private:
    // Held by reference, so it must outlive the repository.
    NodeApi& m_api;
};
