/*
 * Drives the find-best sheet through its steps: country, nodes, measure, run and result. A test
 * opens the sheet in a modal frame, moves on by clicks or straight through the sheet's model, and
 * then checks the phase, the texts shown and the toasts. Ping and speed answers are scripted in
 * the fixture, and settle() lets time pass, so the tests can look at a run half way or at the
 * seconds left of a cooldown. The result button changes the selected node and the shell's tab,
 * which is why a recording shell is registered before any sheet opens.
 */
#include "nodes_ui_fixture.h"

#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "home/main_shell_interface.h"
#include "nodes/ui/find_best_sheet.h"
#include "nodes/ui/find_best_tiles.h"

#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/modal_frame.h"
#include "support/in_view.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace {

// Sets up four Japanese nodes, one of them without a sealed payload, and one node in Hong Kong.
// Nodes 2 and 3 share the lowest Japanese latency, while the Hong Kong node is faster still at 30
// ms, so a run that strayed beyond the chosen country would name the wrong winner.
class FindBestTest : public NodesUiTest {
protected:
    void SetUp() override {
        NodesUiTest::SetUp();
        // The registry is global and outlives the test. TearDown() takes the shell out again
        // before the base class cleans up, so the next test does not find it.
        ServiceRegistry::instance().put<MainShellInterface>(shell);
        QList<ServerNode> nodes{testNode(1, "JP", true, "a"), testNode(2, "JP", true, "b"),
                                testNode(3, "JP", true, "c"), testNode(4, "JP", false, "d"),
                                testNode(5, "HK", true, "e")};
        s().useNodes(nodes, false);
        pingAnswers = {{1, 80}, {2, 40}, {3, 40}, {5, 30}};
    }
    void TearDown() override {
        ServiceRegistry::instance().remove<MainShellInterface>();
        NodesUiTest::TearDown();
    }

    // The sheet as the nodes page opens it.
    FindBestSheet* openSheet() {
        // The action row goes to the frame apart from the sheet, so the step's buttons are not
        // children of the step. The sheet is then looked up in the host, which gives null if it
        // did not come up on top.
        auto* sheet = new FindBestSheet(s().serverList, *probes, *speedTests);
        completion = openAppSheet(sheet, appText("nodes.findBest.title"), true, sheet->actionRow());
        settle(400ms);
        return topPanelOf<FindBestSheet>(host);
    }
    bool sheetOpen() { return topPanelOf<FindBestSheet>(host) != nullptr; }
    // Japan's nodes chosen, on to the measure.
    void toModeStep(FindBestModel& model, FindBestMode mode) {
        // Picking a country selects all its nodes that can be measured, three for Japan, so the
        // model can go straight on to the measure without a tap on a tile.
        model.pickCountry(QStringLiteral("JP"));
        model.continueToMode();
        model.setMode(mode);
        settle(300ms);
    }
    // A control of the step shown, in its body or its action row.
    template <typename T>
    T* stepChild(FindBestSheet* sheet, const QString& label = {}) {
        // Searches the step's body first, then the action row. Without a label the first control
        // of the type wins. The step changes with the phase, so look controls up again after
        // moving on.
        for (const QObject* part : {static_cast<QObject*>(sheet->step()), static_cast<QObject*>(sheet->actionRow())})
            for (T* child : part->findChildren<T*>())
                if (label.isEmpty() || child->label() == label) return child;
        return nullptr;
    }

    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    std::shared_ptr<ModalCompletion> completion;
};

}  // namespace

TEST_F(FindBestTest, TheStepsPickACountryItsSealedNodesAndAMeasure) {
    FindBestSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    FindBestModel& model = sheet->model();
    EXPECT_EQ(model.phase(), FindBestPhase::pickCountry);
    const QList<FindBestCountryTile*> countries = sheet->step()->findChildren<FindBestCountryTile*>();
    // Five nodes make two tiles, one per country, in the order in which the countries first appear
    // in the list.
    ASSERT_EQ(countries.size(), 2);
    EXPECT_EQ(countries[0]->countryCode(), "JP");
    click(countries[0]);
    settle(400ms);
    ASSERT_EQ(model.phase(), FindBestPhase::pickNodes);
    EXPECT_EQ(idsOf(model.countryNodes()), (QList<qint64>{1, 2, 3})) << "only nodes with a sealed payload";
    // The nodes start out selected, which is why the link first offers to clear them.
    EXPECT_EQ(model.selectedIds().size(), 3);

    auto* link = stepChild<LinkButton>(sheet);
    auto* continueButton = stepChild<PrimaryButton>(sheet, appText("common.continue"));
    ASSERT_TRUE(link && continueButton);
    EXPECT_EQ(link->label(), appText("nodes.findBest.clearAll"));
    const QList<FindBestNodeTile*> tiles = sheet->step()->findChildren<FindBestNodeTile*>();
    ASSERT_EQ(tiles.size(), 3);
    // The link offers "clear all" only while every node is selected. The count goes 3, 2 after
    // this tap, 3 after "select all" and 0 after "clear all".
    click(tiles[1]);
    settle(50ms);
    EXPECT_FALSE(model.selectedIds().contains(2));
    EXPECT_FALSE(tiles[1]->isSelected());
    EXPECT_EQ(link->label(), appText("nodes.findBest.selectAll"));
    click(link);
    settle(50ms);
    EXPECT_EQ(model.selectedIds().size(), 3) << "select all after deselecting one";
    EXPECT_TRUE(tiles[1]->isSelected());
    click(link);
    settle(50ms);
    EXPECT_TRUE(model.selectedIds().isEmpty()) << "clear all";
    EXPECT_FALSE(continueButton->isTapEnabled());
    // The tap on the disabled button is made on purpose: with nothing selected the phase must not
    // move.
    click(continueButton);
    settle(50ms);
    EXPECT_EQ(model.phase(), FindBestPhase::pickNodes);

    // Selecting one node again enables the button. That leaves a single node for the speed texts:
    // 1 x 20 MB.
    click(tiles[0]);
    click(continueButton);
    settle(400ms);
    ASSERT_EQ(model.phase(), FindBestPhase::pickMode);
    model.setMode(FindBestMode::speed);
    settle(50ms);
    const QList<PlainTextView*> texts = sheet->step()->findChildren<PlainTextView*>();
    QStringList shown;
    for (PlainTextView* text : texts)
        if (text->isVisibleTo(sheet)) shown << text->text();
    EXPECT_TRUE(shown.contains(appText("nodes.findBest.mode.speed.desc", {{"count", "1"}, {"mb", "20"}})));
    EXPECT_TRUE(shown.contains(appText("nodes.findBest.trafficWarning", {{"mb", "20"}})));
}

TEST_F(FindBestTest, NodeTilesShowTheirLatencyAndFiveNodesInSpeedModeSayHowMuchTheyDownload) {
    QList<ServerNode> many;
    for (qint64 id = 10; id < 15; ++id) many << testNode(id, "SG", true, QStringLiteral("sg %1").arg(id));
    s().useNodes(many, false);
    // Two of the five nodes get a latency, one of them 0. The other three stay unmeasured and show
    // an empty text, so 0 must not be treated as missing.
    s().serverList.recordLatency(10, 0);
    s().serverList.recordLatency(11, 250);
    FindBestSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    FindBestModel& model = sheet->model();
    model.pickCountry(QStringLiteral("SG"));
    settle(400ms);
    QStringList latencies;
    for (FindBestNodeTile* tile : sheet->step()->findChildren<FindBestNodeTile*>()) latencies << tile->latencyText();
    EXPECT_EQ(latencies, (QStringList{"0ms", "250ms", "", "", ""})) << "0 is a measured latency here";

    model.continueToMode();
    model.setMode(FindBestMode::speed);
    settle(300ms);
    ASSERT_EQ(model.selectedNodes().size(), 5);
    QStringList shown;
    for (PlainTextView* text : sheet->step()->findChildren<PlainTextView*>())
        if (text->isVisibleTo(sheet)) shown << text->text();
    // The amount grows with the selection: 5 nodes x 20 MB make 100 MB, in the description as well
    // as in the warning.
    EXPECT_TRUE(shown.contains(appText("nodes.findBest.mode.speed.desc", {{"count", "5"}, {"mb", "100"}})))
        << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains(appText("nodes.findBest.trafficWarning", {{"mb", "100"}})));
}

TEST_F(FindBestTest, TheLatencyWinnerIsTheFirstOfTheLowestAndAStartWithinAMinuteIsRefused) {
    FindBestSheet* sheet = openSheet();
    FindBestModel& model = sheet->model();
    toModeStep(model, FindBestMode::latency);
    auto* start = stepChild<PrimaryButton>(sheet, appText("nodes.findBest.start"));
    ASSERT_TRUE(start);
    click(start);
    // A short wait, so that the running phase is seen before the ping answers arrive.
    settle(50ms);
    ASSERT_EQ(model.phase(), FindBestPhase::running);
    EXPECT_EQ(model.total(), 3);
    settle(400ms);
    ASSERT_EQ(model.phase(), FindBestPhase::result);
    EXPECT_EQ(model.done(), 3);
    ASSERT_TRUE(model.winner());
    // The latencies are 80, 40 and 40. A later node has to be strictly faster to take the lead, so
    // node 2 keeps it against node 3.
    EXPECT_EQ(model.winner()->name, "b") << "40, 40: the earlier node wins the tie";
    EXPECT_EQ(model.winnerLatency(), 40);
    QStringList shown;
    for (PlainTextView* text : sheet->step()->findChildren<PlainTextView*>()) shown << text->text();
    EXPECT_TRUE(shown.contains("40ms"));
    // Found by object name because its label depends on the winner: it offers a switch, or says
    // that the node is already selected.
    auto* result = sheet->actionRow()->findChild<PrimaryButton*>("FindBestResultButton");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->label(), appText("nodes.findBest.switch"));
    // One tap does four things: it selects the winner, stores its id, goes to the home tab and
    // closes the sheet.
    click(result);
    settle(600ms);
    EXPECT_EQ(s().serverList.selectedNode()->id, 2);
    EXPECT_EQ(s().storage.getInt(QString::fromLatin1(ServerListController::kSelectedKey)), 2);
    EXPECT_EQ(shell->tabs, QList<int>{MainShellInterface::kHomeTab});
    EXPECT_FALSE(sheetOpen());

    // 20 s after the run's start (1.05 s went by since; opening and stepping take 0.7 s), in another
    // opening of the sheet: 40 s left.
    settle(18250ms);
    FindBestSheet* again = openSheet();
    toModeStep(again->model(), FindBestMode::latency);
    // Toasts from earlier steps are dropped, so the comparison below sees what this run() shows
    // and nothing else.
    s().toasts.shown.clear();
    again->run();
    settle(50ms);
    EXPECT_EQ(s().toasts.shown, QStringList{toastText("info", "nodes.cooldown", {{"seconds", "40"}})});
    EXPECT_EQ(again->model().phase(), FindBestPhase::pickMode);
    // A speed run right after the latency run is not limited by it.
    speedAnswers = {{1, 1'000'000}, {2, 2'000'000}, {3, 500'000}};
    again->model().setMode(FindBestMode::speed);
    again->run();
    settle(50ms);
    EXPECT_EQ(again->model().phase(), FindBestPhase::running);
    // Speed tests run one after the other, so three nodes need far longer than the latency run
    // did.
    settle(2s);
    EXPECT_EQ(again->model().phase(), FindBestPhase::result);
    ASSERT_TRUE(again->model().winner());
    EXPECT_EQ(again->model().winner()->id, 2);
}

TEST_F(FindBestTest, SpeedsAreBytesTimesEightAndTheSelectedWinnerOnlyCloses) {
    // 12,500,000 / 3 is cut to 4,166,666, and the 100 Mbps expected below is 24 times that:
    // 99,999,984 bits a second. The rounding loss is why the check allows 0.01.
    speedAnswers = {{1, 12'500'000 / 3}, {2, 2'500'000 / 3 + 1}, {3, 0}};
    // The coming winner is selected beforehand, so the result has nothing to switch to.
    s().serverList.selectNode(testNode(1, "JP", true, "a"));
    FindBestSheet* sheet = openSheet();
    FindBestModel& model = sheet->model();
    toModeStep(model, FindBestMode::speed);
    sheet->run();
    settle(200ms);
    EXPECT_EQ(model.done(), 0);
    settle(500ms);
    // After 700 ms one node is done. Tests running side by side would have finished together and
    // shown 3.
    EXPECT_EQ(model.done(), 1) << "one node after the other";
    settle(1200ms);
    ASSERT_EQ(model.phase(), FindBestPhase::result);
    ASSERT_TRUE(model.winner());
    EXPECT_EQ(model.winner()->id, 1);
    EXPECT_NEAR(*model.winnerMbps(), 100.0, 0.01);
    QStringList shown;
    for (PlainTextView* text : sheet->step()->findChildren<PlainTextView*>()) shown << text->text();
    EXPECT_TRUE(shown.contains("100.0 Mbps"));
    auto* result = sheet->actionRow()->findChild<PrimaryButton*>("FindBestResultButton");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->label(), appText("nodes.findBest.alreadySelected"));
    // With the winner already selected the tap closes the sheet and leaves the shell's tab alone.
    click(result);
    settle(600ms);
    EXPECT_FALSE(sheetOpen());
    EXPECT_TRUE(shell->tabs.isEmpty()) << "nothing changes";
    EXPECT_EQ(s().serverList.selectedNode()->id, 1);
}

TEST_F(FindBestTest, ACancelledSpeedRunClosesWithoutAWinnerAndItsCooldownCountsFromItsStart) {
    speedAnswers = {{1, 1'000'000}, {2, 2'000'000}, {3, 3'000'000}};
    FindBestSheet* sheet = openSheet();
    // The sheet closes by itself when a cancelled run ends. The guarded pointer makes sure that it
    // still exists before its model is read after the tap.
    QPointer<FindBestSheet> guarded(sheet);
    toModeStep(sheet->model(), FindBestMode::speed);
    sheet->run();
    settle(100ms);
    auto* cancel = stepChild<SecondaryButton>(sheet, appText("common.cancel"));
    ASSERT_TRUE(cancel);
    // Cancelling does not cut off the node under test. The run goes into a stopping state, with
    // the button disabled so that it cannot be tapped twice, and ends once that node has answered.
    click(cancel);
    settle(50ms);
    ASSERT_TRUE(guarded);
    EXPECT_TRUE(sheet->model().stopping());
    EXPECT_EQ(cancel->label(), appText("nodes.findBest.stopping"));
    EXPECT_FALSE(cancel->isTapEnabled());
    settle(1s);
    EXPECT_FALSE(sheetOpen()) << "the run closed the sheet once the node under test answered";
    // The one result belongs to the node that was under test at the cancel. It is kept, although
    // the run names no winner.
    EXPECT_EQ(speedTests->results().size(), 1) << "no node after the cancel";

    // The run started 1.15 s before the sheet closed: 101.85 s after its start 198 s are left (199 had the
    // cooldown counted from the close).
    settle(100s);
    FindBestSheet* again = openSheet();
    toModeStep(again->model(), FindBestMode::speed);
    s().toasts.shown.clear();
    again->run();
    settle(50ms);
    // The figures fit a speed cooldown of 300 s: 300 - 101.85 leaves 198.15, shown as 198.
    EXPECT_EQ(s().toasts.shown, QStringList{toastText("info", "nodes.cooldown", {{"seconds", "198"}})});
    EXPECT_EQ(again->model().phase(), FindBestPhase::pickMode);
}

TEST_F(FindBestTest, ARunWhileConnectedIsRefusedAndRecordsNoRunTime) {
    connectVpn();
    FindBestSheet* sheet = openSheet();
    toModeStep(sheet->model(), FindBestMode::latency);
    s().toasts.shown.clear();
    // The connection is checked when the run starts, not when the sheet opens, so the steps up to
    // here work while connected.
    sheet->run();
    settle(50ms);
    EXPECT_EQ(s().toasts.shown, QStringList{toastText("info", "nodes.ping.blocked.connected")});
    EXPECT_EQ(sheet->model().phase(), FindBestPhase::pickMode);
    TaskProbe<void> disconnecting(s().vpn->disconnect());
    settle(200ms);
    // disconnect() alone does not finish the change in this fixture. The event reports the tunnel
    // as down, and only then is the status checked.
    s().event("disconnected");
    settle(200ms);
    ASSERT_EQ(s().vpn->status(), VpnStatus::disconnected);
    s().toasts.shown.clear();
    // The same sheet starts again well within a minute. Had the refused start been noted as a run,
    // the cooldown toast would appear here.
    sheet->run();
    settle(50ms);
    EXPECT_TRUE(s().toasts.shown.isEmpty()) << "the refused start noted nothing";
    EXPECT_EQ(sheet->model().phase(), FindBestPhase::running);
    settle(500ms);
    EXPECT_EQ(sheet->model().phase(), FindBestPhase::result);
}

TEST_F(FindBestTest, NoAnsweringNodeShowsNoResult) {
    // With no scripted answers every probe fails. The run still reaches the result phase, without
    // a winner and without a result button.
    pingAnswers.clear();
    FindBestSheet* sheet = openSheet();
    toModeStep(sheet->model(), FindBestMode::latency);
    sheet->run();
    settle(600ms);
    ASSERT_EQ(sheet->model().phase(), FindBestPhase::result);
    EXPECT_FALSE(sheet->model().winner());
    QStringList shown;
    for (PlainTextView* text : sheet->step()->findChildren<PlainTextView*>()) shown << text->text();
    EXPECT_TRUE(shown.contains(appText("nodes.findBest.noResult")));
    EXPECT_FALSE(sheet->actionRow()->findChild<PrimaryButton*>("FindBestResultButton"));
}

TEST_F(FindBestTest, TheSheetFollowsEachStepAndItsGridsScrollWithTheBody) {
    // Every country of the showcase list (the longest name among them) at
    // a small window: the country grid is taller than the room left.
    window->resize(576, 448);
    QList<ServerNode> nodes;
    for (const char* code : {"AE", "HK", "JP", "US", "SG", "TW", "KR", "GB", "DE", "FR", "CA", "AU", "NL", "IN", "TR",
                             "BR", "MY", "VN", "PH"})
        nodes << testNode(nodes.size() + 1, QString::fromLatin1(code), true, QStringLiteral("node %1").arg(code));
    // A second node for the first country gives 20 nodes in 19 groups, so the tiles must count
    // countries, not nodes.
    nodes << testNode(nodes.size() + 1, QStringLiteral("AE"), true, QStringLiteral("dubai 2"));
    s().useNodes(nodes, false);
    FindBestSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    ModalFrame* frame = ModalFrame::enclosing(sheet);
    ASSERT_TRUE(frame && frame->isScrollable());
    // Counts the scroll areas in the whole frame. The one expected is the frame's own; a second
    // would mean that a grid has its own scrolling inside it.
    const auto scrollAreas = [&] { return frame->findChildren<QAbstractScrollArea*>().size(); };
    EXPECT_EQ(scrollAreas(), 1) << "a grid scrolls inside the scrolling body";
    const QList<FindBestCountryTile*> countries = sheet->step()->findChildren<FindBestCountryTile*>();
    ASSERT_EQ(countries.size(), 19);
    // The last row comes into view with the body.
    QScrollBar* bar = frame->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle(50ms);
    EXPECT_TRUE(isWhollyInView(countries.last(), window.get())) << boxOf(countries.last(), window.get());

    // A short step: the sheet is as tall as it, with its button under it.
    sheet->model().pickCountry(QStringLiteral("AE"));
    settle(600ms);
    ASSERT_EQ(sheet->model().phase(), FindBestPhase::pickNodes);
    // The frame must shrink when a short step follows a tall one, so its height is compared with
    // the height it asks for at its present width.
    EXPECT_EQ(frame->height(), frame->heightForWidth(frame->width())) << "the sheet kept the taller step's height";
    // One pixel is allowed for rounding.
    EXPECT_LE(frame->scrollArea()->height(), sheet->heightForWidth(sheet->width()) + 1) << "empty room under the step";
    EXPECT_EQ(scrollAreas(), 1);
    auto* continueButton = stepChild<PrimaryButton>(sheet, appText("common.continue"));
    ASSERT_TRUE(continueButton);
    EXPECT_TRUE(isWhollyInView(continueButton, window.get())) << boxOf(continueButton, window.get());
}
