/*
 * Checks how the optimiser's per-country results become extra nodes, called variants, in the
 * server list. A result holds up to one address per family, each naming its source node;
 * buildOptimizedNodes turns them into variants that fit the local network stack, and the
 * controller places these in its list. Loading a list also prunes results that no longer match
 * their source, and a rebuilt list may move the selection. Tests that need both families probe the
 * stack first, since an unknown stack yields only IPv4 variants. The remaining tests cover the
 * stored forms of the results and of the good-address history.
 */
#include "nodes_test_support.h"

#include "nodes/cdn_api.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/node_errors.h"
#include "nodes/optimized_nodes.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The provider comes last here so that it can default, and moves back before the address in the
// struct. The speed is a fixed 120.0.
CdnOptimizedIp address(qint64 source, QString ip, QString provider = QStringLiteral("cloudflare")) {
    return CdnOptimizedIp{source, std::move(provider), std::move(ip), 120.0};
}

// Both families name node 17 as their source, so a test gets variants from this result only if its
// list holds a node 17 with a sealed payload.
CdnOptimizationResult jpResult() {
    return CdnOptimizationResult{QStringLiteral("JP"), address(17, QStringLiteral("104.16.1.1")),
                                 address(17, QStringLiteral("2606:4700::1")), 1741350000000};
}

// testNode sets no provider. This one matches the default of address(), so a result built with it
// survives the check made when a list loads.
ServerNode cdnNode(qint64 id, QString country, bool sealed = true) {
    ServerNode node = testNode(id, std::move(country), sealed);
    node.cdnProvider = QStringLiteral("cloudflare");
    return node;
}

// Member order matters: the optimiser refers to cdnApi and to the storage inside fx, so it is
// declared after them and destroyed before them. The locale is set first because the tests compare
// English variant names.
class OptimizedNodesTest : public ::testing::Test {
protected:
    // Writes raw JSON under the results key, past the optimiser, so that loadResults has to parse
    // forms which persistResults would not write.
    void storeResults(const char* json) {
        fireAndForget(fx.storage->write(CdnOptimizerService::kResultsKey, WireJson::parse(json)));
    }
    CdnOptimizerService& optimiser() { return *m_optimiser; }

    ScopedLocale locale{QStringLiteral("en_US")};
    ControllerFixture fx;
    CdnApi cdnApi{*fx.api};
    Registered<CdnOptimizerService, CdnOptimizerService> m_optimiser{
        std::make_shared<CdnOptimizerService>(cdnApi, *fx.storage)};
};

}  // namespace

TEST(OptimizedNodeIdTest, FollowsTheCountryCodesHash) {
    struct Case {
        const char* code;
        qint64 v4;
        qint64 v6;
    };
    // The hash h takes 31 times the running value plus the next character: JP gives 31 * 74 + 80 =
    // 2374. The IPv4 id is -(2h + 1) = -4749 and the IPv6 id -(2h + 2) = -4750. Stored selections
    // hold these ids, so a changed formula would no longer find them.
    for (const Case& c : {Case{"JP", -4749, -4750}, Case{"HK", -4615, -4616}, Case{"US", -5437, -5438}}) {
        EXPECT_EQ(optimizedNodeId(c.code, false), c.v4) << c.code;
        EXPECT_EQ(optimizedNodeId(c.code, true), c.v6) << c.code;
    }
    // The hash wraps at 2^31, so long keys stay negative and apart.
    const QString longKey(40, u'Z');
    EXPECT_LT(optimizedNodeId(longKey, true), optimizedNodeId(longKey, false));
    EXPECT_LT(optimizedNodeId(longKey, false), 0);
}

TEST_F(OptimizedNodesTest, TheLocalStackDecidesWhichFamiliesBecomeVariants) {
    const QList<ServerNode> nodes{testNode(3, "HK"), cdnNode(17, "JP")};
    struct Case {
        NetworkStack stack;
        QList<qint64> ids;
        QStringList names;
    };
    // The family appears in the name only when both variants exist, as they would otherwise read
    // the same. An unknown stack is treated like an IPv4-only one.
    const Case cases[] = {
        {NetworkStack::dual, {-4749, -4750}, {"JP Optimized (IPv4)", "JP Optimized (IPv6)"}},
        {NetworkStack::v6Only, {-4750}, {"JP Optimized"}},
        {NetworkStack::unknown, {-4749}, {"JP Optimized"}},
        {NetworkStack::v4Only, {-4749}, {"JP Optimized"}},
    };
    for (const Case& c : cases) {
        const QList<ServerNode> variants = buildOptimizedNodes(jpResult(), nodes, c.stack);
        EXPECT_EQ(idsOf(variants), c.ids) << enumValueName(c.stack).toStdString();
        QStringList names;
        for (const ServerNode& variant : variants) names << variant.name;
        EXPECT_EQ(names, c.names) << enumValueName(c.stack).toStdString();
    }

    const QList<ServerNode> dual = buildOptimizedNodes(jpResult(), nodes, NetworkStack::dual);
    ASSERT_EQ(dual.size(), 2);
    // Both sides are shared pointers, so equality means the very same payload object, not an equal
    // copy.
    EXPECT_EQ(dual[0].sealed, nodes[1].sealed) << "the variant carries the source's sealed payload";
    EXPECT_EQ(dual[0].sourceNodeId, 17);
    EXPECT_EQ(dual[0].addressOverride, "104.16.1.1");
    EXPECT_EQ(dual[1].addressOverride, "2606:4700::1");
    // The ingress flags follow the family of the override address, not those of the source node.
    EXPECT_TRUE(dual[0].ingressV4);
    EXPECT_FALSE(dual[0].ingressV6);
    EXPECT_FALSE(dual[1].ingressV4);
    EXPECT_TRUE(dual[1].ingressV6);
    EXPECT_EQ(dual[0].cdnProvider, "cloudflare");
    EXPECT_EQ(dual[0].country, "JP");

    EXPECT_TRUE(
        buildOptimizedNodes(jpResult(), {testNode(3, "HK"), cdnNode(17, "JP", false)}, NetworkStack::dual).isEmpty())
        << "a source without a sealed payload yields no variant";
}

TEST_F(OptimizedNodesTest, AFreshListGetsTheVariantsBeforeItsFirstNodeOfTheCountry) {
    fx.probeStack(true, true);
    optimiser().setResult(QStringLiteral("JP"), jpResult());
    // The source, node 3, is in HK while the result is for SG: the result's country decides the
    // place in the list, not the source's.
    CdnOptimizationResult elsewhere{QStringLiteral("SG"), address(3, QStringLiteral("104.16.9.9")), std::nullopt, 1};
    optimiser().setResult(QStringLiteral("SG"), elsewhere);
    // Node 5 is the first JP node, so the JP variants go before it and not next to their source,
    // node 17.
    fx.load({cdnNode(3, "HK"), testNode(5, "JP"), cdnNode(17, "JP")});
    EXPECT_EQ(idsOf(fx.controller->nodes()), (QList<qint64>{optimizedNodeId("SG", false), 3, -4749, -4750, 5, 17}))
        << "a country without nodes gets its variants at the start";
}

TEST_F(OptimizedNodesTest, AStoredSourceWithoutSealedPayloadIsSkipped) {
    fx.probeStack(true, true);
    // The provider still matches, so the missing payload alone keeps the variants out; the node
    // itself stays in the list.
    ServerNode unsealed = cdnNode(17, "JP", false);
    optimiser().setResult(QStringLiteral("JP"), jpResult());
    fx.load({testNode(3, "HK"), unsealed});
    EXPECT_EQ(idsOf(fx.controller->nodes()), (QList<qint64>{3, 17}));
}

TEST_F(OptimizedNodesTest, ValidationDropsFamiliesWhoseSourceChangedProvider) {
    CdnOptimizationResult mixed = jpResult();
    // The families now have different sources, 17 and 18, so one can be dropped while the other
    // stays.
    mixed.v6 = address(18, QStringLiteral("2606:4700::2"));
    optimiser().setResult(QStringLiteral("JP"), mixed);
    optimiser().setResult(QStringLiteral("HK"),
                          CdnOptimizationResult{QStringLiteral("HK"), address(20, "104.16.2.2"), std::nullopt, 5});
    ServerNode moved = cdnNode(20, "HK");
    moved.cdnProvider = QStringLiteral("fastly");
    // Loading the list triggers the validation. Node 20 now has another provider than its HK
    // result, which loses its only family.
    fx.load({cdnNode(17, "JP"), testNode(18, "JP"), moved});

    ASSERT_EQ(optimiser().results().size(), 1) << "a result left without a family is removed";
    const CdnOptimizationResult& kept = optimiser().results()[0].second;
    EXPECT_EQ(kept.country, "JP");
    EXPECT_TRUE(kept.v4);
    EXPECT_FALSE(kept.v6) << "node 18 has no provider: its family is dropped";
    // Dropping a family is not a new test run, so the time stays.
    EXPECT_EQ(kept.testedAtMs, 1741350000000);
    // The pruned results must reach the store as well, or the dropped ones would return with the
    // next loadResults.
    const WireJson stored = fx.storage->read(CdnOptimizerService::kResultsKey, LocalStorage::ValueType::map);
    EXPECT_EQ(stored, (WireJson{{"JP", kept.toJson()}}));
}

TEST_F(OptimizedNodesTest, ResultsLoadInTheCurrentAndTheLegacyForms) {
    // JP has the current form, with one object per family. HK, SG and TW have flat legacy forms: a
    // single address, one per family, and IPv6 only with its own speed field. KR has a speed that
    // is text, US a fractional time and no family, and GB is no object.
    storeResults(R"({
        "JP": {"country": "JP", "v4": {"source_node_id": 17, "provider_key": "cloudflare", "ip": "104.16.1.1",
               "speed_mbps": 96.5}, "tested_at": 1741350000000},
        "HK": {"tested_at": 1741350000001, "country": "HK", "source_node_id": 4, "cdn_provider_key": "cloudflare",
               "optimized_ip": "104.16.3.3", "speed_mbps": 80},
        "SG": {"tested_at": 1741350000002, "country": "SG", "source_node_id": 6, "cdn_provider_key": "cloudflare",
               "optimized_ip_v4": "104.16.4.4", "optimized_ip_v6": "2606:4700::4"},
        "TW": {"tested_at": 1741350000003, "country": "TW", "source_node_id": 7, "cdn_provider_key": "cloudflare",
               "optimized_ip_v6": "2606:4700::7", "speed_mbps_v6": 12},
        "KR": {"country": "KR", "v4": {"source_node_id": 8, "provider_key": "cloudflare", "ip": "104.16.5.5",
               "speed_mbps": "fast"}, "tested_at": 1741350000004},
        "US": {"country": "US", "tested_at": 1.5},
        "GB": "not an object"
    })");
    optimiser().loadResults();
    const CdnResults& results = optimiser().results();
    QStringList keys;
    for (const auto& entry : results) keys << entry.first;
    // The order is that of the stored text; sorted keys would put HK before JP.
    EXPECT_EQ(keys, (QStringList{"JP", "HK", "SG", "TW"})) << "unreadable entries are skipped, the others load";

    const CdnOptimizationResult hk = *optimiser().resultFor("HK");
    ASSERT_TRUE(hk.v4);
    EXPECT_FALSE(hk.v6);
    EXPECT_EQ(hk.v4->ip, "104.16.3.3");
    EXPECT_EQ(hk.v4->speedMbps, 80.0);
    EXPECT_EQ(hk.v4->sourceNodeId, 4);
    const CdnOptimizationResult sg = *optimiser().resultFor("SG");
    EXPECT_TRUE(sg.v4);
    EXPECT_FALSE(sg.v6) << "a legacy entry with both addresses loads only the IPv4 one";
    const CdnOptimizationResult tw = *optimiser().resultFor("TW");
    ASSERT_TRUE(tw.v6);
    EXPECT_EQ(tw.v6->speedMbps, 12.0);

    optimiser().persistResults();
    const WireJson stored = fx.storage->read(CdnOptimizerService::kResultsKey, LocalStorage::ValueType::map);
    // Comparing text also pins the key order, the speed written as 80.0 and the absence of a "v6"
    // key for a family that has no address.
    EXPECT_EQ(
        toWireText(stored["HK"]),
        R"({"country":"HK","v4":{"source_node_id":4,"provider_key":"cloudflare","ip":"104.16.3.3","speed_mbps":80.0},"tested_at":1741350000001})")
        << "a legacy entry is written back in the current form";
}

TEST_F(OptimizedNodesTest, ForgettingAGoodAddressRebuildsTheHistory) {
    // The history maps a country to lists keyed by provider and family. The address to forget
    // stands in two countries, and SG holds a value of the wrong type.
    const WireJson history = WireJson::parse(R"({
        "JP": {"cloudflare:v4": ["104.16.1.1", "104.16.1.2"], "cloudflare:v6": ["2606:4700::1"]},
        "HK": {"cloudflare:v4": ["104.16.1.1"]},
        "SG": "odd"
    })");
    fireAndForget(fx.storage->write(CdnOptimizerService::kGoodIpsKey, history));

    optimiser().forgetGoodIp(QStringLiteral("198.51.100.1"));
    // Even the odd SG entry survives, because without a match nothing is rebuilt.
    EXPECT_EQ(fx.storage->read(CdnOptimizerService::kGoodIpsKey, LocalStorage::ValueType::map), history)
        << "an address in no list leaves the history untouched";

    optimiser().forgetGoodIp(QStringLiteral("104.16.1.1"));
    EXPECT_EQ(fx.storage->read(CdnOptimizerService::kGoodIpsKey, LocalStorage::ValueType::map),
              WireJson::parse(R"({"JP": {"cloudflare:v4": ["104.16.1.2"], "cloudflare:v6": ["2606:4700::1"]}})"))
        << "an emptied list goes, and with it an emptied country; odd members are left out";

    // This is the long spelling of 2606:4700::1, which the history holds in short form.
    optimiser().forgetGoodIp(QStringLiteral("2606:4700:0:0:0:0:0:1"));
    EXPECT_EQ(fx.storage->read(CdnOptimizerService::kGoodIpsKey, LocalStorage::ValueType::map),
              WireJson::parse(R"({"JP": {"cloudflare:v4": ["104.16.1.2"]}})"))
        << "IPv6 addresses compare in canonical form";

    // The list holds a number beside the matching "a", and a member that is not a string throws
    // instead of being skipped.
    fireAndForget(fx.storage->write(CdnOptimizerService::kGoodIpsKey, WireJson::parse(R"({"JP": {"x": ["a", 5]}})")));
    EXPECT_THROW(optimiser().forgetGoodIp(QStringLiteral("a")), NodeTypeError);
}

TEST_F(OptimizedNodesTest, AStackChangeRebuildsTheVariantsAndRepairsTheSelection) {
    fx.probeStack(true, true);
    optimiser().setResult(QStringLiteral("JP"), jpResult());
    fx.load({testNode(3, "HK"), cdnNode(17, "JP")});
    fx.controller->selectNode(*findNodeById(fx.controller->nodes(), -4749));

    // The probe alone rebuilds the variants; no new list is fetched.
    EXPECT_EQ(fx.probeStack(false, true), NetworkStack::v6Only);
    EXPECT_EQ(idsOf(fx.controller->nodes()), (QList<qint64>{3, -4750, 17}));
    ASSERT_TRUE(fx.controller->selectedNode());
    EXPECT_EQ(fx.controller->selectedNode()->id, -4750) << "the other family of the same country";
    EXPECT_EQ(fx.storage->getInt(ServerListController::kSelectedKey), -4749) << "the repair is not stored";

    // The stack is still IPv6-only, so a result with just an IPv4 address yields no variant at
    // all.
    CdnOptimizationResult onlyV4 = jpResult();
    onlyV4.v6.reset();
    optimiser().setResult(QStringLiteral("JP"), onlyV4);
    // setResult does not touch the list, so the IPv6 variant can still be found and selected until
    // the reinjection below.
    fx.controller->selectNode(*findNodeById(fx.controller->nodes(), -4750));
    fx.controller->reinjectOptimizedNodes();
    EXPECT_EQ(idsOf(fx.controller->nodes()), (QList<qint64>{3, 17}));
    EXPECT_EQ(fx.controller->selectedNode()->id, 17) << "else the source node";
}

TEST_F(OptimizedNodesTest, ASelectedVariantThatIsBuiltAgainIsTakenFromTheNewList) {
    fx.probeStack(true, true);
    optimiser().setResult(QStringLiteral("JP"), jpResult());
    fx.load({testNode(3, "HK"), cdnNode(17, "JP")});
    fx.controller->selectNode(*findNodeById(fx.controller->nodes(), -4749));
    ASSERT_EQ(fx.controller->selectedNode()->name, "JP Optimized (IPv4)");

    // The stack loses IPv6: the IPv4 variant keeps its id but not its name.
    fx.probeStack(true, false);
    // The id depends only on country and family, so it finds the selected variant again in the
    // rebuilt list. The selection must then take the new node, or it would keep the old name.
    ASSERT_EQ(idsOf(fx.controller->nodes()), (QList<qint64>{3, -4749, 17}));
    EXPECT_EQ(fx.controller->selectedNode()->name, "JP Optimized");

    // A new address for the same variant, injected after an optimisation run.
    CdnOptimizationResult fresh = jpResult();
    fresh.v4->ip = QStringLiteral("104.16.7.7");
    // Connected only now, so the count covers the injection and not the earlier selection changes.
    SignalCount selections(fx.controller.get(), &ServerListController::selectedNodeChanged);
    // The fresh result is handed straight to the controller, without a setResult before it.
    fx.controller->injectOptimizedNode(fresh);
    ASSERT_TRUE(fx.controller->selectedNode());
    EXPECT_EQ(fx.controller->selectedNode()->id, -4749);
    EXPECT_EQ(fx.controller->selectedNode()->addressOverride, "104.16.7.7");
    EXPECT_EQ(selections.count(), 1);
    EXPECT_EQ(fx.storage->getInt(ServerListController::kSelectedKey), -4749);
}

TEST_F(OptimizedNodesTest, TheSelectionStaysWhileTheVpnIsBusy) {
    Registered<VpnConnectionInterface, RecordingVpn> vpn;
    fx.probeStack(true, true);
    optimiser().setResult(QStringLiteral("JP"), jpResult());
    fx.load({testNode(3, "HK"), cdnNode(17, "JP")});
    fx.controller->selectNode(*findNodeById(fx.controller->nodes(), -4749));
    // Set after the selection is made. Losing IPv4 would otherwise move the selection to -4750, as
    // the stack-change test shows.
    vpn->current = VpnStatus::connected;
    fx.probeStack(false, true);
    EXPECT_EQ(fx.controller->selectedNode()->id, -4749);
}

TEST_F(OptimizedNodesTest, InjectingOneResultReplacesThatCountrysVariants) {
    fx.probeStack(true, true);
    optimiser().setResult(QStringLiteral("JP"), jpResult());
    fx.load({testNode(3, "HK"), testNode(4, "JP"), cdnNode(17, "JP")});
    ASSERT_EQ(idsOf(fx.controller->nodes()), (QList<qint64>{3, -4749, -4750, 4, 17}));

    CdnOptimizationResult fresh = jpResult();
    // With one family left, the rebuilt variant has the plain name even on a dual stack: the
    // suffix depends on how many variants there are, not on the stack alone.
    fresh.v6.reset();
    fresh.v4->ip = QStringLiteral("104.16.7.7");
    fx.controller->injectOptimizedNode(fresh);
    EXPECT_EQ(idsOf(fx.controller->nodes()), (QList<qint64>{3, -4749, 4, 17}));
    EXPECT_EQ(fx.controller->nodes()[1].addressOverride, "104.16.7.7");
    EXPECT_EQ(fx.controller->nodes()[1].name, "JP Optimized");

    CdnOptimizationResult gone = fresh;
    // No node 99 is in the list, so no variant can be built from this result.
    gone.v4->sourceNodeId = 99;
    fx.controller->injectOptimizedNode(gone);
    EXPECT_EQ(idsOf(fx.controller->nodes()), (QList<qint64>{3, 4, 17})) << "the old variants stay removed";
}
