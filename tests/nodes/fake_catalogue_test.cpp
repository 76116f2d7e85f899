#include "fake_nodes.h"
#include "nodes/server_node.h"

#include <QHash>

#include <gtest/gtest.h>

// The list `make run` serves, grouped by country as the nodes tab and the TV
// grid group it: a country the TV grid lists counts every node the nodes tab
// shows for it, since only nodes with a sealed payload can be pushed.
TEST(FakeCatalogueTest, EveryCountryTheTvCanTakeHasOnlyNodesItCanTake) {
    FakeNodes fake;
    QHash<QString, int> nodes;
    QHash<QString, int> pushable;
    for (const FakeNodeEntry& entry : FakeNodes::showcaseCatalogue(QStringLiteral("127.0.0.1"), {9})) {
        const ServerNode node = ServerNode::fromJson(WireJson::parse(fake.nodeJson(entry).dump()));
        const QString country = nodeCountryCode(node);
        nodes[country] += 1;
        if (hasSealedPayload(node)) pushable[country] += 1;
    }
    EXPECT_GE(nodes.size(), 19);
    int withoutCredentials = 0;
    for (auto it = nodes.constBegin(); it != nodes.constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const int tv = pushable.value(it.key());
        if (tv == 0) ++withoutCredentials;
        if (tv > 0) {
            EXPECT_EQ(tv, it.value());
        }
    }
    EXPECT_EQ(withoutCredentials, 1) << "the node without credentials still shows on the nodes tab";
}
