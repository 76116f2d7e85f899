#pragma once

#include "api/api_client.h"
#include "api/seal_key_service_interface.h"
#include "core/wire_json.h"
#include "nodes/network_stack_service.h"
#include "nodes/node_repository.h"
#include "nodes/server_node.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

// A node list that answers a fixed catalogue: `count` nodes, ids from 1000,
// named "<country> <n>", going round the countries in order, each sealed
// for `keyId`; with `ipv6EveryThird` every third node also has IPv6, and
// every `premiumEvery`-th one (0: none) is tagged "Premium".
class CatalogueRepository final : public NodeRepository {
public:
    CatalogueRepository(NodeApi& api, const QStringList& countries, int count, const QString& keyId,
                        bool ipv6EveryThird = false, int premiumEvery = 0)
        : NodeRepository(api) {
        for (int i = 0; i < count; ++i) {
            const std::string country = countries[i % countries.size()].toStdString();
            WireJson node = WireJson::object();
            node["id"] = 1000 + i;
            node["name"] = country + " " + std::to_string(i);
            node["country"] = country;
            node["is_online"] = 1;
            if (ipv6EveryThird) node["ipv6"] = i % 3 == 0;
            node["tags"] = premiumEvery > 0 && i % premiumEvery == 0 ? WireJson::array({"Premium"}) : WireJson::array();
            node["sealed"] = {{"v", 1}, {"e", keyId.toStdString()}, {"c", std::string(96, char('A' + i % 26))}};
            m_nodes.append(ServerNode::fromJson(node));
        }
    }
    QCoro::Task<NodeListResponse> fetchNodes(QString, QString, std::optional<QString>) override {
        co_return NodeListResponse{m_nodes, false};
    }

private:
    QList<ServerNode> m_nodes;
};

// A seal key that is always known.
class FixedSealKey final : public SealKeyServiceInterface {
public:
    explicit FixedSealKey(QString keyId) : m_keyId(std::move(keyId)) {}
    std::optional<QString> keyId() const override { return m_keyId; }
    QCoro::Task<> ensureKeyId() override { co_return; }
    void whenKeyReady(std::function<void()> callback) override { callback(); }

private:
    QString m_keyId;
};

// An API client whose base URL answers nothing: the benchmarks that use it
// never reach the service.
inline ApiClient::Settings offlineApiSettings() {
    ApiClient::Settings settings;
    settings.baseUrl = QStringLiteral("http://127.0.0.1:9");
    return settings;
}

// Settings for a network-stack service made without a connectivity source,
// which therefore follows no notifications.
inline NetworkStackService::Settings stillStackSettings() {
    return NetworkStackService::Settings{};
}
