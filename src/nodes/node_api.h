#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class ApiClient;

// The node-list area of the service API.
class NodeApi {
public:
    static constexpr char kNodesPath[] = "/api/v1/app/subscribe/nodes";

    explicit NodeApi(ApiClient& client) : m_client(client) {}

    // POSTs {"core_key_id", "country" (only when known and not empty),
    // "client_stack" (only when not empty)} and answers the "data" object;
    // StateError "Invalid response: …" when the answer has none.
    QCoro::Task<WireJson> requestNodes(QString clientStack, QString keyId, std::optional<QString> country);

private:
    ApiClient& m_client;
};
