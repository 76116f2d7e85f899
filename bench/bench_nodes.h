#pragma once

// The node list the screen benchmarks show: a repository that answers a
// fixed catalogue, and a seal-key service that always has its id.
#include "api/seal_key_service_interface.h"
#include "nodes/node_repository.h"

#include <QStringList>

class BenchNodeCatalogue final : public NodeRepository {
public:
    // `count` online nodes with ids from 1000, spread over `countries` in
    // turn and named "<code> <prefix><index>"; every `premiumEvery`-th one
    // (0: none) tagged "Premium".
    BenchNodeCatalogue(NodeApi& api, int count, const QStringList& countries, const std::string& namePrefix = {},
                       int premiumEvery = 0)
        : NodeRepository(api) {
        for (int i = 0; i < count; ++i) {
            const std::string code = countries[i % countries.size()].toStdString();
            WireJson node = WireJson::object();
            node["id"] = 1000 + i;
            node["name"] = code + " " + namePrefix + std::to_string(i);
            node["country"] = code;
            node["is_online"] = 1;
            node["tags"] = premiumEvery > 0 && i % premiumEvery == 0 ? WireJson{"Premium"} : WireJson::array();
            node["sealed"] = {{"v", 1}, {"e", "bench"}, {"c", std::string(96, char('A' + i % 26))}};
            m_nodes.append(ServerNode::fromJson(node));
        }
    }
    QCoro::Task<NodeListResponse> fetchNodes(QString, QString, std::optional<QString>) override {
        co_return NodeListResponse{m_nodes, false};
    }

private:
    QList<ServerNode> m_nodes;
};

class BenchSealKey final : public SealKeyServiceInterface {
public:
    std::optional<QString> keyId() const override { return QStringLiteral("bench"); }
    QCoro::Task<> ensureKeyId() override { co_return; }
    void whenKeyReady(std::function<void()> callback) override { callback(); }
};
