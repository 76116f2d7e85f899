/*
 * Checks the nodes page and its parts: the body's states, country groups, tiles, ping and optimise
 * rows, the app bar and its sheets. Most tests fill the shared server list, show the page over the
 * fixture's controller, and then act by clicking widgets or calling the controller. The widgets
 * follow the list and the controller, so each step is given time with settle() before it is read.
 * Services that a test adds go into a global registry and are taken out again at the end.
 */
#include "nodes_ui_fixture.h"

#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "connection/ui/setting_switch_row.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/modal_frame.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "nodes/cdn_api.h"
#include "nodes/ui/country_flag_view.h"
#include "nodes/ui/country_group_section.h"
#include "nodes/ui/find_best_sheet.h"
#include "nodes/ui/group_actions_card.h"
#include "nodes/ui/latency_badge.h"
#include "nodes/ui/latency_badge_pill.h"
#include "nodes/ui/node_export_page.h"
#include "nodes/ui/node_tile.h"
#include "nodes/ui/nodes_page.h"
#include "nodes/ui/nodes_settings_sheet.h"
#include "nodes/ui/server_status_card_slot.h"

using namespace std::chrono_literals;

namespace {

constexpr char kBundlePath[] = "/api/v1/app/config/bundle";

// Builds a node with a sealed payload, so it can be probed unless a test removes the payload.
// Without a name testNode() gets an empty one.
ServerNode nodeOf(qint64 id, const char* country, const char* name = nullptr) {
    return testNode(id, QString::fromLatin1(country), true, name ? QString::fromUtf8(name) : QString());
}

// Records the count and keeps the tap of the status card slot.
class RecordingStatusCards final : public ServerStatusSummaryCardFactory {
public:
    QWidget* createServerStatusSummaryCard(int count, std::function<void()> onTap, QWidget* parent) override {
        counts << count;
        tap = std::move(onTap);
        auto* card = new QWidget(parent);
        // The fixed height gives the layout test a known figure to compare with: the card must
        // still be 48 high after the tab was hidden.
        card->setFixedHeight(48);
        return card;
    }
    QList<int> counts;
    std::function<void()> tap;
};

class NodesPageTest : public NodesUiTest {
protected:
    void TearDown() override {
        page = nullptr;
        // The registry outlives the fixture. The two services are taken out here, while the
        // storage and API objects they were built on still exist.
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<CdnOptimizerService>();
        registry.remove<AppConfigBundleService>();
        NodesUiTest::TearDown();
    }

    // Places a new page over the fixture's controller. Without an argument the page has no
    // optimiser, so the optimise row cannot appear.
    NodesPage* showPage(CdnOptimizerService* optimiser = nullptr) {
        page = new NodesPage(*controller, services(optimiser));
        place(page, QSize(760, 600));
        settle(50ms);
        return page;
    }
    // The items of the configuration bundle, as the service sends them.
    void useBundle(WireJson items) {
        // Each refresh takes the next scripted answer.
        s().envelope.service.setAnswer(kBundlePath, FakeAnswer::ok({{"items", std::move(items)}}), 1);
        // The service is built once and then refreshed. A page that is already open therefore sees
        // the change on the object it knows, which the tests of live flags rely on.
        if (!bundle) {
            configApi = std::make_unique<ConfigApi>(*s().envelope.api);
            bundle = std::make_shared<AppConfigBundleService>(*configApi, s().storage);
            ServiceRegistry::instance().put<AppConfigBundleService>(bundle);
        }
        s().account.drive(bundle->refresh());
        // This ends useBundle() alone; the calling test goes on after a failure here.
        ASSERT_TRUE(bundle->loaded());
        pump();
    }
    std::shared_ptr<CdnOptimizerService> makeOptimiser() {
        cdnApi = std::make_unique<CdnApi>(*s().envelope.api);
        auto optimiser = std::make_shared<CdnOptimizerService>(*cdnApi, s().storage);
        ServiceRegistry::instance().put<CdnOptimizerService>(optimiser);
        return optimiser;
    }
    void open(const char* country) {
        // This toggles, so a second call for the same country closes the group. The wait covers
        // the 260 ms of the animation.
        controller->toggleCountry(QString::fromLatin1(country));
        settle(400ms);
    }
    NodeTile* tile(qint64 id) const {
        // Tiles exist only for an open group and go away when it closes. Looking the tile up by id
        // each time avoids keeping a stale pointer; the result is null for a node of a closed
        // group.
        for (NodeTile* candidate : page->findChildren<NodeTile*>())
            if (candidate->node().id == id) return candidate;
        return nullptr;
    }
    // Reads the ids in the order the section holds its tiles, which is what the sorting tests
    // compare. The country must have a section.
    QList<qint64> tileOrder(const char* country) const {
        QList<qint64> ids;
        for (NodeTile* t : page->groupList()->section(QString::fromLatin1(country))->tiles()) ids << t->node().id;
        return ids;
    }

    NodesPage* page = nullptr;
    std::unique_ptr<ConfigApi> configApi;
    std::shared_ptr<AppConfigBundleService> bundle;
    std::unique_ptr<CdnApi> cdnApi;
};

}  // namespace

TEST_F(NodesPageTest, TheBodyShowsTheSpinnerTheErrorOrTheEmptyStateOnlyWhileTheListIsEmpty) {
    // The long delay keeps the first load under way, so that the spinner can be seen.
    s().repository.delay = 2s;
    s().repository.answerNodes({});
    showPage();
    TaskProbe<void> first(controller->refresh());
    settle(50ms);
    EXPECT_EQ(page->body(), NodesPage::Body::loading);
    EXPECT_TRUE(page->loadingView()->isVisible());
    settle(2100ms);
    ASSERT_TRUE(first.isDone());
    EXPECT_EQ(page->body(), NodesPage::Body::empty) << "a successful load of no nodes";
    ASSERT_TRUE(page->emptyView()->isVisible());
    EXPECT_EQ(page->emptyView()->titleView()->text(), appText("nodes.empty.title"));
    EXPECT_EQ(page->emptyView()->messageView()->text(), appText("nodes.empty.subtitle"));
    EXPECT_EQ(page->emptyView()->action()->label(), appText("nodes.retry"));

    // A failed first load (nothing queued) shows the error with a retry.
    s().repository.delay = 0ms;
    // A second controller with no load behind it. It works on the same server list as the
    // fixture's controller, and that list is still empty at this point.
    NodesController fresh(s().serverList, *probes, *s().vpn, s().storage, *s().account.user);
    auto* errorPage = new NodesPage(fresh, services());
    place(errorPage);
    TaskProbe<void> failing(fresh.refresh());
    ASSERT_TRUE(s().waitFor(
        [&] {
            // Time moves on a second at a time until the refresh gives up; the test does not fix
            // how long that takes.
            settle(1s);
            return failing.isDone();
        },
        60s));
    settle(50ms);
    ASSERT_EQ(fresh.status(), PageState::error);
    EXPECT_EQ(errorPage->body(), NodesPage::Body::error);
    ASSERT_TRUE(errorPage->errorView() && errorPage->errorView()->isVisible());
    EXPECT_EQ(errorPage->errorView()->messageView()->text(), *fresh.errorMessage());
    // The answer must be queued before the tap, since the retry button starts a new load.
    s().repository.answerNodes({nodeOf(1, "JP"), nodeOf(2, "HK")});
    click(errorPage->errorView()->retryButton());
    settle(200ms);
    EXPECT_EQ(errorPage->body(), NodesPage::Body::list) << "the retry loaded the list";
    EXPECT_EQ(errorPage->groupList()->sections().size(), 2);
    // The page refers to the local controller, so it has to go before that controller leaves
    // scope.
    delete errorPage;

    // With nodes, a later loading or error status keeps the list.
    EXPECT_EQ(page->body(), NodesPage::Body::list);
    s().repository.delay = 2s;
    s().repository.answerNodes({nodeOf(1, "JP")});
    TaskProbe<void> again(controller->refresh());
    settle(50ms);
    EXPECT_EQ(controller->status(), PageState::loading);
    EXPECT_EQ(page->body(), NodesPage::Body::list);
    // Lets the running refresh end before its probe is destroyed.
    settle(2100ms);
}

TEST_F(NodesPageTest, GroupsComeInListOrderAndTheOpenOneHoldsItsActionsAndTiles) {
    // Four nodes make three groups. Japan comes first because its first node does, and the third
    // node joins that group instead of opening a new one.
    s().useNodes({nodeOf(1, "JP", "Tokyo 1"), nodeOf(2, "HK"), nodeOf(3, "JP", "Tokyo 3"), nodeOf(4, "US")});
    auto cards = std::make_shared<RecordingStatusCards>();
    ServiceRegistry::instance().put<ServerStatusSummaryCardFactory>(cards);
    showPage();
    // The factory is needed only while the page is built. Removing it at once keeps the registry
    // clean even if an ASSERT below ends the test early.
    ServiceRegistry::instance().remove<ServerStatusSummaryCardFactory>();
    const QList<CountryGroupSection*>& sections = page->groupList()->sections();
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0]->country(), "JP");
    EXPECT_EQ(sections[1]->country(), "HK");
    EXPECT_EQ(sections[2]->country(), "US");
    // One group carries the tour's anchor name, and it has to be the first.
    EXPECT_EQ(sections[0]->objectName(), "intro_country_list");
    EXPECT_NE(sections[1]->objectName(), "intro_country_list");
    EXPECT_EQ(sections[0]->header()->countryName(), appText("country.JP"));
    EXPECT_EQ(sections[0]->header()->nodeCount(), 2);
    EXPECT_EQ(sections[0]->header()->selectedName(), QStringLiteral("Tokyo 1")) << "the selected node is of Japan";
    EXPECT_FALSE(sections[1]->header()->selectedName());
    EXPECT_TRUE(sections[0]->header()->flag()->showsFlag());
    // Every test node is offline (is_online 0): three countries without a node online.
    EXPECT_EQ(cards->counts, QList<int>{3});
    EXPECT_TRUE(cards->tap);

    // Tiles are built when a group opens, so closed groups cost nothing but their header.
    EXPECT_TRUE(page->findChildren<NodeTile*>().isEmpty()) << "no group is open at first";
    click(sections[0]->header());
    settle(400ms);
    EXPECT_EQ(controller->expandedCountry(), QStringLiteral("JP"));
    ASSERT_TRUE(sections[0]->actionsCard());
    EXPECT_EQ(tileOrder("JP"), (QList<qint64>{1, 3}));
    EXPECT_DOUBLE_EQ(sections[0]->openValue(), 1.0);
    EXPECT_GT(sections[0]->height(), CountryGroupHeader::kHeight + 100);

    // Opening another closes the first: one open at a time.
    click(sections[1]->header());
    // 130 ms is half of the 260 ms animation, so the value must lie strictly between open and
    // closed.
    settle(130ms);
    EXPECT_GT(sections[0]->openValue(), 0.0) << "closing takes 260 ms";
    EXPECT_LT(sections[0]->openValue(), 1.0);
    settle(300ms);
    EXPECT_FALSE(sections[0]->actionsCard()) << "a closed group lets its tiles go";
    // Once closed, the section is exactly as tall as its header, with no gap left by the tiles.
    EXPECT_EQ(sections[0]->height(), CountryGroupHeader::kHeight);
    ASSERT_TRUE(sections[1]->actionsCard());
    // A tap on the open group's header closes it and leaves no country expanded.
    click(sections[1]->header());
    settle(400ms);
    EXPECT_FALSE(controller->expandedCountry());
}

TEST_F(NodesPageTest, TilesShowLatencyFailureReachabilityPremiumAndSpeed) {
    QList<ServerNode> nodes;
    // Eight nodes, each marked for one check below. Indexes run one behind ids, so nodes[2] is the
    // tile with id 3.
    for (qint64 id = 1; id <= 8; ++id) nodes << nodeOf(id, "JP");
    nodes[2].sealed.reset();
    nodes[3].ingressV4 = false;
    nodes[3].ingressV6 = true;
    nodes[4].tags = QStringList{"Premium"};
    nodes[5].tags = QStringList{"netflix", "PREMIUM"};
    nodes[6].tags = QStringList{"premium-plus"};
    nodes[7].sourceNodeId = 1;
    s().useNodes(nodes);
    // Three different states: a latency of 0, a failed probe and a latency of 201 ms. The other
    // nodes stay unmeasured.
    s().serverList.recordLatency(1, 0);
    s().serverList.recordProbeFailure(2);
    s().serverList.recordLatency(5, 201);
    showPage();
    open("JP");

    // A recorded 0 gives no badge on this page, unlike the tiles of the find-best sheet, which
    // show "0ms".
    EXPECT_FALSE(tile(1)->latencyBadge()->pill()) << "0 ms shows no badge";
    ASSERT_TRUE(tile(2)->latencyBadge()->pill());
    EXPECT_EQ(tile(2)->latencyBadge()->pill()->text(), appText("nodes.maintenance"));
    // A failed probe dims the tile, whereas a latency of 0 does not.
    EXPECT_TRUE(tile(2)->isDimmed());
    ASSERT_TRUE(tile(5)->latencyBadge()->pill());
    EXPECT_EQ(tile(5)->latencyBadge()->pill()->text(), "201ms");
    EXPECT_EQ(tile(5)->latencyBadge()->level(), LatencyLevel::medium);
    EXPECT_FALSE(tile(1)->isDimmed());

    // Premium: any tag that lower-cases to "premium".
    EXPECT_TRUE(tile(5)->proBadge());
    EXPECT_TRUE(tile(6)->proBadge());
    EXPECT_FALSE(tile(7)->proBadge());
    // The rocket marks a node that was derived from another one, which is known by its source node
    // id.
    EXPECT_TRUE(tile(8)->showsRocket());
    EXPECT_FALSE(tile(1)->showsRocket());

    // The stack still unknown: nothing is unreachable; IPv4 only dims the IPv6-only node.
    EXPECT_FALSE(tile(4)->noteView());
    // The listeners answer over IPv4 but not over IPv6, so the probe finds an IPv4-only stack and
    // node 4 becomes unreachable. Until then no tile carried the note, because the stack was
    // unknown.
    s().listeners.setReachable(true, false);
    runTask(s().networkStack.probe());
    settle(50ms);
    ASSERT_EQ(s().networkStack.stack(), NetworkStack::v4Only);
    ASSERT_TRUE(tile(4)->noteView());
    EXPECT_EQ(tile(4)->noteView()->text(), appText("nodes.network_unreachable"));
    EXPECT_TRUE(tile(4)->isDimmed());
    EXPECT_FALSE(tile(1)->noteView());

    // A node without a sealed payload cannot be probed but can be selected.
    EXPECT_FALSE(tile(3)->pingButton()->isTapEnabled());
    EXPECT_FALSE(tile(3)->speedButton()->isTapEnabled());
    EXPECT_TRUE(tile(1)->pingButton()->isTapEnabled());
    // The tap must be swallowed by the disabled button. If it fell through to the tile, it would
    // select node 3.
    click(tile(3)->pingButton());
    settle(50ms);
    EXPECT_FALSE(s().serverList.selectedNode()->id == 3) << "a tap on a disabled button is not a tile tap";
    // The point is given so that the tap lands on the tile itself and not on one of its buttons.
    click(tile(3), QPointF(60, tile(3)->height() / 2.0));
    settle(50ms);
    EXPECT_EQ(s().serverList.selectedNode()->id, 3);
    EXPECT_TRUE(tile(3)->state().selected);
    EXPECT_FALSE(tile(1)->state().selected);

    // A confirmed speed test: the spinner while it runs, then the chip.
    speedAnswers.insert(1, 4'165'000);
    // The speed test asks first. Its answer has to be queued before the tap, or the test would not
    // start.
    s().screens.answers.push_back(true);
    click(tile(1)->speedButton());
    settle(100ms);
    EXPECT_TRUE(tile(1)->speedButton()->isBusy());
    EXPECT_FALSE(tile(1)->speedButton()->isTapEnabled());
    settle(600ms);
    EXPECT_FALSE(tile(1)->speedButton()->isBusy());
    ASSERT_TRUE(tile(1)->speedChip());
    EXPECT_EQ(tile(1)->speedChip()->text(), "100.0 Mbps");
    EXPECT_EQ(tile(1)->speedChip()->level(), SpeedLevel::fast);
    EXPECT_FALSE(tile(2)->speedChip());
}

TEST_F(NodesPageTest, ThePingButtonSpinsWhileItsNodeIsPingedAndSortingReordersTheOpenGroup) {
    s().useNodes({nodeOf(1, "JP"), nodeOf(2, "JP"), nodeOf(3, "JP")});
    showPage();
    // With no latency there is nothing to sort by, so the button stays hidden.
    EXPECT_TRUE(page->sortButton()->isHidden()) << "no latency yet";
    open("JP");
    pingAnswers.insert(3, 40);
    // The delay leaves time to see the spinner: at 100 ms the ping still runs, at 500 ms it is
    // over.
    pingDelay = 300ms;
    click(tile(3)->pingButton());
    settle(100ms);
    EXPECT_TRUE(tile(3)->pingButton()->isBusy());
    EXPECT_FALSE(tile(1)->pingButton()->isBusy());
    settle(400ms);
    EXPECT_FALSE(tile(3)->pingButton()->isBusy());
    ASSERT_TRUE(tile(3)->latencyBadge()->pill());
    EXPECT_EQ(tile(3)->latencyBadge()->pill()->text(), "40ms");
    EXPECT_FALSE(page->sortButton()->isHidden()) << "shown once a latency exists";
    EXPECT_EQ(tileOrder("JP"), (QList<qint64>{1, 2, 3})) << "list order while sorting is off";

    click(page->sortButton());
    settle(50ms);
    EXPECT_TRUE(controller->sortByLatency());
    // Node 3 has 40 ms and comes first. Nodes 1 and 2 have no latency yet, so they go last and
    // keep their list order.
    EXPECT_EQ(tileOrder("JP"), (QList<qint64>{3, 1, 2}));
    // A finished ping re-sorts the open group at once.
    pingAnswers.insert(2, 10);
    TaskProbe<void> second(controller->pingOneNode(tile(2)->node()));
    settle(400ms);
    ASSERT_TRUE(second.isDone());
    // Now node 2 has 10 ms, node 3 has 40 ms and node 1 still has none.
    EXPECT_EQ(tileOrder("JP"), (QList<qint64>{2, 3, 1}));
    click(page->sortButton());
    settle(50ms);
    EXPECT_FALSE(controller->sortByLatency());
    // Sorting changes only what is shown, so switching it off brings the list order back.
    EXPECT_EQ(tileOrder("JP"), (QList<qint64>{1, 2, 3}));
}

TEST_F(NodesPageTest, ThePingRowSpinsForItsOwnCountryAndKeepsSpinningUntilACancelledBatchEnds) {
    // Five Japanese nodes are more than the three probes that run at once, so a stopped batch
    // leaves some nodes it never started.
    s().useNodes(
        {nodeOf(1, "JP"), nodeOf(2, "JP"), nodeOf(3, "JP"), nodeOf(4, "JP"), nodeOf(5, "JP"), nodeOf(6, "HK")});
    for (qint64 id = 1; id <= 6; ++id) pingAnswers.insert(id, int(20 * id));
    pingDelay = 1s;
    // The cards are built without a page. They follow the controller directly, so both countries
    // can be watched side by side.
    GroupActionsCard japan(QStringLiteral("JP"), *controller, services());
    GroupActionsCard hongKong(QStringLiteral("HK"), *controller, services());
    EXPECT_EQ(japan.pingRow()->button()->label(), appText("nodes.ping_group"));
    EXPECT_FALSE(japan.pingRow()->button()->isBusy());

    // A single-node ping of a Japanese node: Japan's row spins, Hong Kong's stays usable.
    TaskProbe<void> single(controller->pingOneNode(nodeOf(2, "JP")));
    settle(100ms);
    EXPECT_TRUE(japan.pingRow()->button()->isBusy());
    // Losing the tap action while busy keeps a group ping from being started on top of the single
    // one.
    EXPECT_FALSE(japan.pingRow()->button()->hasTapAction());
    EXPECT_FALSE(hongKong.pingRow()->button()->isBusy());
    EXPECT_TRUE(hongKong.pingRow()->button()->hasTapAction());
    settle(1s);
    ASSERT_TRUE(single.isDone());
    EXPECT_FALSE(japan.pingRow()->button()->isBusy());

    // The group batch: cancel, then the spinner until the batch really ends.
    click(japan.pingRow()->button());
    settle(100ms);
    EXPECT_EQ(controller->pingingGroup(), QStringLiteral("JP"));
    EXPECT_EQ(japan.pingRow()->button()->label(), appText("common.cancel"));
    EXPECT_FALSE(japan.pingRow()->button()->isBusy());
    click(japan.pingRow()->button());
    settle(50ms);
    EXPECT_TRUE(controller->stoppingGroupPing());
    EXPECT_EQ(japan.pingRow()->button()->label(), appText("common.cancel"));
    EXPECT_TRUE(japan.pingRow()->button()->isBusy());
    EXPECT_FALSE(japan.pingRow()->button()->hasTapAction());
    settle(500ms);
    EXPECT_TRUE(japan.pingRow()->button()->isBusy()) << "the three probes in flight still run";
    // That makes 1.25 s since the batch began, past the 1 s that its probes take.
    settle(600ms);
    EXPECT_FALSE(controller->pingingGroup());
    EXPECT_EQ(japan.pingRow()->button()->label(), appText("nodes.ping_group"));
    EXPECT_FALSE(japan.pingRow()->button()->isBusy());
    // Nodes 1, 2 and 3 were in flight at the stop and still record their answers. Node 2 had a
    // latency from the single ping already, so the count stays at 3.
    EXPECT_EQ(s().serverList.latencies().keys().size(), 3);
    EXPECT_FALSE(s().serverList.latencies().contains(4)) << "the batch started no node after the stop";
    EXPECT_FALSE(s().serverList.latencies().contains(5));
}

TEST_F(NodesPageTest, TheOptimiseRowNeedsTheFlagTheServiceAndACdnProvider) {
    QList<ServerNode> nodes{nodeOf(1, "JP"), nodeOf(2, "JP"), nodeOf(3, "HK")};
    // One node with a provider is enough for its whole country. Node 2 provides it for Japan,
    // while Hong Kong has none.
    nodes[1].cdnProvider = QStringLiteral("cloudflare");
    s().useNodes(nodes);
    auto rowOf = [&](const char* country, CdnOptimizerService* optimiser) {
        // A new card is built for each question, so the label reflects the flag, the service and
        // the results as they are at that moment. An empty text means that there is no row.
        GroupActionsCard card(QString::fromLatin1(country), *controller, services(optimiser));
        return card.optimizeRow() ? card.optimizeRow()->button()->label() : QString();
    };
    auto optimiser = makeOptimiser();
    EXPECT_EQ(rowOf("JP", optimiser.get()), "") << "no bundle: the flag is off when missing";
    useBundle({{"app.feature.enable_cdn_optimize", false}});
    EXPECT_EQ(rowOf("JP", optimiser.get()), "");
    // The flag may come as text, and its case does not matter.
    useBundle({{"app.feature.enable_cdn_optimize", "TRUE"}});
    EXPECT_EQ(rowOf("JP", optimiser.get()), appText("nodes.optimize.card.action"));
    EXPECT_EQ(rowOf("JP", nullptr), "") << "no optimiser";
    EXPECT_EQ(rowOf("HK", optimiser.get()), "") << "no node of Hong Kong has a CDN provider";

    // A result restored from storage reads as held: "redo".
    CdnOptimizationResult held{QStringLiteral("JP"), CdnOptimizedIp{2, QStringLiteral("cloudflare"), "104.16.1.1", 80},
                               std::nullopt, 1};
    // Goes through storage and loadResults() instead of running an optimisation, which also shows
    // that toJson() writes what the service can read back.
    run(s().storage.write(QString::fromLatin1(CdnOptimizerService::kResultsKey), WireJson{{"JP", held.toJson()}}));
    optimiser->loadResults();
    ASSERT_TRUE(optimiser->resultFor(QStringLiteral("JP")));
    EXPECT_EQ(rowOf("JP", optimiser.get()), appText("nodes.optimize.card.redo"));

    // The tour's anchor sits on the optimise row of the first country that can be optimised.
    showPage(optimiser.get());
    open("JP");
    CountryGroupSection* japan = page->groupList()->section(QStringLiteral("JP"));
    ASSERT_TRUE(japan->actionsCard() && japan->actionsCard()->optimizeRow());
    EXPECT_EQ(japan->actionsCard()->optimizeRow()->objectName(), "intro_cdn_optimize");
}

TEST_F(NodesPageTest, TheProgressViewFollowsThePhases) {
    OptimizeProgressView view;
    struct Case {
        CdnOptimizeProgress progress;
        QString text;
        bool indeterminate;
    };
    const Case cases[] = {
        {{CdnTestPhase::idle, 0, 0, 0}, "", true},
        {{CdnTestPhase::fetchingData, 0, 0, 0}, appText("nodes.optimize.phase.fetch"), true},
        {{CdnTestPhase::pingTest, 50, 200, 0}, appText("nodes.optimize.phase.ping", {{"pct", "25"}}), false},
        {{CdnTestPhase::pingTest, 0, 200, 0}, appText("nodes.optimize.phase.ping", {{"pct", "0"}}), true},
        {{CdnTestPhase::speedTest, 3, 5, 40}, appText("nodes.optimize.phase.speed", {{"pct", "60"}}), false},
        {{CdnTestPhase::done, 0, 0, 123.4}, appText("nodes.optimize.done", {{"speed", "123"}}), false},
        {{CdnTestPhase::done, 0, 0, 45.67}, appText("nodes.optimize.done", {{"speed", "45.7"}}), false},
    };
    for (const Case& c : cases) {
        view.setProgress(c.progress);
        EXPECT_EQ(view.text(), c.text);
        EXPECT_EQ(view.isIndeterminate(), c.indeterminate) << c.text.toStdString();
    }
    // The same view goes back to idle after a finished run, so text and bar left from before must
    // not keep any height.
    view.setProgress({CdnTestPhase::idle, 0, 0, 0});
    EXPECT_EQ(view.heightForWidth(300), 0) << "nothing in the idle phase";
}

TEST_F(NodesPageTest, TheAppBarFollowsTheFlagsAndOpensItsSheets) {
    s().useNodes({nodeOf(1, "JP")});
    // The flags arrive in mixed types. Both the number 0 and the text "false" have to count as
    // off.
    useBundle({{"app.feature.enable_node_export", 0}, {"app.feature.enable_auto_select", "false"}});
    showPage();
    EXPECT_TRUE(page->exportButton()->isHidden());
    EXPECT_TRUE(page->findBestButton()->isHidden());
    // An empty bundle turns these two buttons on, since a missing flag means on here. The optimise
    // flag is the opposite: missing means off.
    useBundle(WireJson::object());
    settle(50ms);
    EXPECT_FALSE(page->exportButton()->isHidden()) << "on when missing, followed live";
    EXPECT_FALSE(page->findBestButton()->isHidden());
    EXPECT_EQ(page->exportButton()->objectName(), "intro_node_export");
    EXPECT_EQ(page->findBestButton()->objectName(), "intro_auto_select");

    click(page->settingsButton());
    settle(400ms);
    auto* settings = topPanelOf<NodesSettingsSheet>(host);
    ASSERT_TRUE(settings);
    SettingSwitchRow* row = settings->autoSwitchRow();
    EXPECT_EQ(row->title(), appText("nodes.auto_switch"));
    EXPECT_EQ(row->subtitle(), appText("nodes.auto_switch.desc"));
    EXPECT_EQ(row->value(), controller->autoSwitch());
    // The starting value is read and not assumed; every check below is relative to it.
    const bool before = row->value();
    click(row);
    settle(100ms);
    EXPECT_EQ(controller->autoSwitch(), !before);
    // The old value is passed as the fallback, so a setting that was not stored would come back
    // unchanged and fail the check.
    EXPECT_EQ(s().storage.getBool(QString::fromLatin1(NodesController::kAutoSwitchKey), before), !before);
    // The change comes from the controller this time, not from a tap, so the row has to listen to
    // it. It also puts the setting back.
    run(controller->setAutoSwitch(before));
    settle(50ms);
    EXPECT_EQ(row->value(), before) << "the row follows the value live";
    closeTopSheet();

    // Two taps in one frame open one sheet.
    click(page->findBestButton());
    // There is no wait between the two taps, so the second comes before the first sheet has opened
    // and must be ignored. Once that sheet is closed, the same button works.
    click(page->exportButton());
    settle(400ms);
    FindBestSheet* findBest = topPanelOf<FindBestSheet>(host);
    ASSERT_TRUE(findBest);
    EXPECT_FALSE(topPanelOf<NodeExportPage>(host));
    // Each sheet's button is its frame's action row, in view under its body.
    ASSERT_TRUE(ModalFrame::enclosing(findBest));
    EXPECT_EQ(ModalFrame::enclosing(findBest)->actions(), findBest->actionRow());
    closeTopSheet();
    click(page->exportButton());
    settle(400ms);
    NodeExportPage* exporting = topPanelOf<NodeExportPage>(host);
    ASSERT_TRUE(exporting);
    ASSERT_TRUE(ModalFrame::enclosing(exporting));
    EXPECT_EQ(ModalFrame::enclosing(exporting)->actions(), exporting->copyButton());
}

// In a wide window the app bar moves in with the centred list: the title's
// mark stands over the list's left edge and the last button over its right
// edge, as they do in a narrow window.
TEST_F(NodesPageTest, TheAppBarStandsOverTheListInAWideWindow) {
    s().useNodes({nodeOf(1, "JP"), nodeOf(2, "US")});
    showPage();
    // Returns two gaps at the given window size: from the list's left edge to the title, and from
    // the settings button to the list's right edge. Equal gaps at both sizes mean that the bar
    // moved in with the list.
    const auto edges = [&](QSize size) {
        page->resize(size);
        settle(50ms);
        const QRect list(page->groupList()->mapTo(page, QPoint(0, 0)), page->groupList()->size());
        QWidget* settings = page->settingsButton();
        return std::pair{qRound(page->titleBarRect().left()) - list.left(),
                         list.right() - (settings->x() + settings->width() - 1)};
    };
    const auto [narrowLeft, narrowRight] = edges(QSize(760, 600));
    const auto [wideLeft, wideRight] = edges(QSize(1400, 950));
    // Two pixels are allowed, because centring and rounding can shift the edges slightly.
    EXPECT_NEAR(wideLeft, narrowLeft, 2) << "the title stands " << wideLeft << " px from the list's left edge";
    EXPECT_NEAR(wideRight, narrowRight, 2)
        << "the settings button stands " << wideRight << " px from the list's right edge";
}

TEST_F(NodesPageTest, GroupsThatArriveWhileTheTabIsHiddenShowInFullWhenItComesBack) {
    // The shell hides the tab while another one is current; the list comes
    // in meanwhile (the first visit of a session), then changes again while
    // hidden (a return to the tab after a refresh elsewhere).
    auto cards = std::make_shared<RecordingStatusCards>();
    ServiceRegistry::instance().put<ServerStatusSummaryCardFactory>(cards);
    s().repository.delay = 100ms;
    showPage();
    page->hide();
    settle(50ms);
    // The list grows from three groups to six, so the second step also shows whether a height kept
    // from the first visit is stale.
    struct Step {
        const char* name;
        QList<ServerNode> nodes;
    };
    const Step steps[] = {
        {"first visit", {nodeOf(1, "JP"), nodeOf(2, "HK"), nodeOf(3, "US")}},
        {"return",
         {nodeOf(1, "JP"), nodeOf(2, "HK"), nodeOf(3, "US"), nodeOf(4, "SG"), nodeOf(5, "DE"), nodeOf(6, "GB")}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        s().repository.answerNodes(step.nodes);
        // The refresh runs while the page is hidden, so the sections are made at a time when
        // nothing is laid out on screen.
        run(controller->refresh());
        settle(100ms);
        ASSERT_EQ(page->body(), NodesPage::Body::list);
        page->show();
        settle(100ms);
        NodeGroupList* list = page->groupList();
        ASSERT_EQ(list->sections().size(), step.nodes.size());
        // A list that kept its height from before the change would differ from the height it asks
        // for at its present width.
        EXPECT_EQ(list->height(), list->heightForWidth(list->width())) << "the list takes the height it asks for";
        // The viewport and each section are mapped to the page's coordinates, so that the two
        // rectangles can be compared.
        const QRect viewport(page->scrollArea()->viewport()->mapTo(page, QPoint(0, 0)),
                             page->scrollArea()->viewport()->size());
        for (CountryGroupSection* section : list->sections()) {
            const QRect box(section->mapTo(page, QPoint(0, 0)), section->size());
            // The whole box must lie inside the viewport. This works without scrolling because all
            // groups are closed and six headers fit into the page.
            EXPECT_TRUE(viewport.contains(box)) << section->country().toStdString() << " is cut or out of view";
        }
        ASSERT_TRUE(list->statusCard());
        EXPECT_EQ(list->statusCard()->height(), 48) << "the status card keeps its height";
        // Hides the page again, so that the next step's list also arrives out of sight.
        page->hide();
        settle(50ms);
    }
    ServiceRegistry::instance().remove<ServerStatusSummaryCardFactory>();
}
