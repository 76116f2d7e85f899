/*
 * Renders the nodes page, the find-best sheet, the export sheet and the home card in scripted
 * states and saves a picture of each, once per screen variant. The shared fixture supplies the
 * fake stack, the window and fake time. A test sets up answers, starts an action, moves time with
 * settle() and then shoots, so a picture shows whatever the elapsed fake time allows. Body and
 * phase assertions before several of the shots stop a test from saving a picture of the wrong
 * state.
 */
#include "nodes_ui_fixture.h"

#include "account/user_api.h"
#include "account/user_repository.h"
#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/modal_frame.h"
#include "fake_nodes.h"
#include "nodes/cdn_api.h"
#include "nodes/ui/find_best_sheet.h"
#include "nodes/ui/node_export_page.h"
#include "nodes/ui/node_tile.h"
#include "nodes/ui/nodes_page.h"
#include "nodes/ui/selected_node_card.h"
#include "support/screen_variants.h"

#include <QScrollBar>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// The nodes of the fake service's showcase list, as the client reads them.
QList<ServerNode> showcaseNodes() {
    FakeNodes fake;
    QList<ServerNode> nodes;
    // Each entry is dumped to text and parsed again, so the nodes go through the client's own JSON
    // reading and are not built by hand.
    for (const FakeNodeEntry& entry : FakeNodes::showcaseCatalogue(QStringLiteral("127.0.0.1"), {9}))
        nodes << ServerNode::fromJson(WireJson::parse(fake.nodeJson(entry).dump()));
    return nodes;
}

class NodesScreenshotTest : public NodesUiTest, public ScreenVariantTest {
protected:
    // The base SetUp comes first because it creates the window and the stack that everything below
    // uses.
    void SetUp() override {
        NodesUiTest::SetUp();
        applyScreenVariant(window.get(), variant());
        m_prefix = QStringLiteral("nodes-") + variant().tag() + u'-';
        configApi = std::make_unique<ConfigApi>(*s().envelope.api);
        bundle = std::make_shared<AppConfigBundleService>(*configApi, s().storage);
        ServiceRegistry::instance().put<AppConfigBundleService>(bundle);
        s().account.drive(bundle->refresh());
        cdnApi = std::make_unique<CdnApi>(*s().envelope.api);
        optimiser = std::make_shared<CdnOptimizerService>(*cdnApi, s().storage);
        ServiceRegistry::instance().put<CdnOptimizerService>(optimiser);
        // The stack owns this service, so the shared pointer gets an empty deleter; with the
        // default one, dropping the last reference would delete a member of the stack.
        ServiceRegistry::instance().put<NetworkStackService>(
            std::shared_ptr<NetworkStackService>(&s().networkStack, [](NetworkStackService*) {}));
    }
    // The registry entries go before the base TearDown destroys the stack, since the network stack
    // entry is a bare pointer into it.
    void TearDown() override {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<NetworkStackService>();
        registry.remove<CdnOptimizerService>();
        registry.remove<AppConfigBundleService>();
        NodesUiTest::TearDown();
    }
    NodesPage* showPage(NodesController& nodes) {
        auto* page = new NodesPage(nodes, services(optimiser.get()));
        place(page, window->size());
        // place() puts the page at (20, 20); this moves it back to the origin so that it fills the
        // window.
        page->setGeometry(window->rect());
        settle(400ms);
        return page;
    }
    void shoot(const QString& name) { saveScreenshot(window.get(), m_prefix + name); }
    // Every state a tile can show, on the showcase list.
    void fillStates() {
        // The ids used below must exist in the showcase list, because the lookups are dereferenced
        // unchecked.
        const QList<ServerNode> nodes = showcaseNodes();
        s().useNodes(nodes);
        s().serverList.selectNode(*findNodeById(nodes, 104));
        for (const auto& [id, ms] : {std::pair{101, 38}, {103, 0}, {104, 142}, {113, 260}, {105, 455}, {106, 620}})
            s().serverList.recordLatency(id, ms);
        s().serverList.recordProbeFailure(112);
        speedAnswers = {{103, 4'165'000}, {104, 1'050'000}, {113, 300'000}};
        for (qint64 id : {103, 104, 113}) {
            TaskProbe<std::optional<SpeedTestResult>> testing(speedTests->testNode(*findNodeById(nodes, id)));
            // The scripted answer takes speedDelay, 500 ms by default, so 600 ms is enough. A test
            // that wants a longer delay has to set it after fillStates().
            settle(600ms);
            ASSERT_TRUE(testing.isDone());
        }
        s().listeners.setReachable(true, false);
        runTask(s().networkStack.probe());
        CdnOptimizationResult held{
            QStringLiteral("JP"), CdnOptimizedIp{104, QStringLiteral("cloudflare"), "104.16.1.1", 96}, std::nullopt, 1};
        // The same result goes to both the optimiser and the server list, which are filled
        // separately here.
        optimiser->setResult(QStringLiteral("JP"), held);
        s().serverList.injectOptimizedNode(held);
    }

    std::unique_ptr<ConfigApi> configApi;
    std::shared_ptr<AppConfigBundleService> bundle;
    std::unique_ptr<CdnApi> cdnApi;
    std::shared_ptr<CdnOptimizerService> optimiser;
    // Start of every picture name: tag "x" and name "empty" give "nodes-x-empty".
    QString m_prefix;
};

}  // namespace

TEST_P(NodesScreenshotTest, ThePageInEachState) {
    s().repository.delay = 5s;
    s().repository.answerNodes({});
    NodesPage* page = showPage(*controller);
    TaskProbe<void> loading(controller->refresh());
    // Only 200 ms of the 5 s answer delay have passed here, so the page is still loading; the 5 s
    // below take it to 5.2 s, past the answer.
    settle(200ms);
    ASSERT_EQ(page->body(), NodesPage::Body::loading);
    shoot("loading");
    settle(5s);
    ASSERT_EQ(page->body(), NodesPage::Body::empty);
    shoot("empty");
    delete page;

    s().repository.delay = 0ms;
    // A second controller over the same stack. It is local to the test, so the page showing it is
    // deleted before the test ends.
    NodesController failing(s().serverList, *probes, *s().vpn, s().storage, *s().account.user);
    NodesPage* errorPage = showPage(failing);
    TaskProbe<void> failed(failing.refresh());
    ASSERT_TRUE(s().waitFor(
        [&] {
            // The condition moves fake time itself, one second per check, so timers the refresh
            // waits on can fire.
            settle(1s);
            return failed.isDone();
        },
        60s));
    settle(100ms);
    ASSERT_EQ(errorPage->body(), NodesPage::Body::error);
    shoot("error");
    delete errorPage;

    fillStates();
    // This page is left to the window, which TearDown destroys before the controller.
    NodesPage* full = showPage(*controller);
    controller->toggleCountry(QStringLiteral("JP"));
    settle(600ms);
    ASSERT_EQ(full->body(), NodesPage::Body::list);
    shoot("full-jp");
    full->scrollArea()->verticalScrollBar()->setValue(380);
    settle(100ms);
    shoot("full-jp-scrolled");
    run(controller->setSortByLatency(true));
    controller->toggleCountry(QStringLiteral("HK"));
    full->scrollArea()->verticalScrollBar()->setValue(0);
    settle(600ms);
    shoot("full-hk-sorted");
}

TEST_P(NodesScreenshotTest, FindBestInEachStep) {
    fillStates();
    // Replaces the speeds set by fillStates() and adds node 128; a node without an entry answers
    // 0.
    speedAnswers = {{103, 4'165'000}, {104, 1'050'000}, {113, 300'000}, {128, 20'000}};
    auto* sheet = new FindBestSheet(s().serverList, *probes, *speedTests);
    std::shared_ptr<ModalCompletion> completion =
        openAppSheet(sheet, appText("nodes.findBest.title"), true, sheet->actionRow());
    settle(500ms);
    shoot("findbest-1-country");
    // The end of the grid, with the list's longest country name on two lines.
    AppScrollArea* body = ModalFrame::enclosing(sheet)->scrollArea();
    ASSERT_TRUE(body);
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    settle(100ms);
    shoot("findbest-1-country-end");
    body->verticalScrollBar()->setValue(0);
    sheet->model().pickCountry(QStringLiteral("JP"));
    settle(500ms);
    shoot("findbest-2-nodes");
    sheet->model().continueToMode();
    sheet->model().setMode(FindBestMode::speed);
    settle(500ms);
    shoot("findbest-3-mode");
    // Slower answers keep the run going long enough to photograph. The first are due at 2 s and
    // the shot is at 2.3 s; the next 8 s bring the total to 10.3 s, room for five answers end to
    // end.
    speedDelay = 2s;
    sheet->run();
    settle(2300ms);
    shoot("findbest-4-running");
    settle(8s);
    ASSERT_EQ(sheet->model().phase(), FindBestPhase::result);
    settle(400ms);
    shoot("findbest-5-result");
}

TEST_P(NodesScreenshotTest, TheExportSheetAndTheHomeCard) {
    UserApi api(*s().envelope.api);
    UserRepository repository(api);
    // Scripted before the sheet opens, as the page loads without the test asking it to.
    s().envelope.service.setAnswer(
        "/api/v1/app/user/subscribeUrl",
        FakeAnswer::ok(
            {{"subscribe_url", "https://sub.veskvpn.example/s/abc"}, {"ttl_enable", "1"}, {"ttl_minutes", 30}}),
        1);
    auto* exporting = new NodeExportPage(&repository);
    std::shared_ptr<ModalCompletion> completion =
        openAppSheet(exporting, appText("nodes.export"), true, exporting->copyButton());
    auto* page = static_cast<NodeExportPage*>(nullptr);
    settle(100ms);
    // Looking the page up through the overlay host also proves that it is the top panel.
    page = topPanelOf<NodeExportPage>(host);
    ASSERT_TRUE(page);
    ASSERT_TRUE(s().waitFor([&] { return !page->isLoading(); }));
    settle(500ms);
    shoot("export");
    // Closes the sheet so that it does not cover the cards, and while the local repository it
    // points to is still alive.
    closeTopSheet();

    s().listeners.setReachable(true, false);
    runTask(s().networkStack.probe());
    QWidget* column = scrollingBoard(window.get())->widget();
    auto* cardsColumn = new QVBoxLayout(column);
    cardsColumn->setContentsMargins(40, 20, 40, 20);
    cardsColumn->setSpacing(16);
    const QList<ServerNode> nodes = showcaseNodes();
    struct Card {
        std::optional<ServerNode> node;
        std::optional<int> latency;
    };
    // A latency of 0 is a present value, unlike the nullopt of the last card, which has no node
    // either.
    const Card cards[] = {{*findNodeById(nodes, 103), 86},
                          {*findNodeById(nodes, 110), 260},
                          {*findNodeById(nodes, 127), 0},
                          {std::nullopt, std::nullopt}};
    for (const Card& c : cards) {
        auto* card = new SelectedNodeCard(
            c.node, c.latency, [] {}, column);
        card->setFixedWidth(420);
        cardsColumn->addWidget(card);
    }
    // The stretch takes the spare height, keeping the cards together at the top.
    cardsColumn->addStretch();
    settle(300ms);
    shoot("home-card");
}

INSTANTIATE_SCREEN_VARIANTS(NodesScreenshotTest);
