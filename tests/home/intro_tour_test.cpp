/*
 * Runs the first-use tour over the real shell, driven by a fake clock, and checks its step list,
 * timings, hole and callout geometry, and how it ends. The fixture builds services, then a window
 * with the shell page; the shell schedules the tour, and the process-wide runner walks its steps
 * and drives the overlay. Tests move time with the fixture's helpers, then read the runner, the
 * overlay, stored flags and "[intro]" log lines. The runner and the service registry outlive a
 * test, so teardown resets or clears them. The last tests check target marking and callout
 * placement without the shell.
 */
#include "home_stack.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_translations.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/intro_targets.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/paint/app_animation.h"
#include "home/feature_flags.h"
#include "home/intro_steps.h"
#include "home/intro_tour_controller.h"
#include "home/ui/fade_in_page.h"
#include "home/ui/intro_tour_overlay.h"
#include "home/ui/intro_tour_runner.h"
#include "home/ui/main_shell_page.h"
#include "home/ui/tab_page_stack.h"
#include "nodes/cdn_api.h"
#include "nodes/cdn_optimizer_service.h"
#include "nodes/ui/nodes_screen_route_dependencies.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A plain control that stands for one of the nodes page's marked controls.
QWidget* markedBox(QWidget* parent, const char* key, QRect geometry) {
    auto* box = new QWidget(parent);
    box->setGeometry(geometry);
    IntroTargets::mark(box, QString::fromLatin1(key));
    // Qt leaves a child hidden when it is added to a parent that is already visible, as the
    // scrolling tests do after the shell is shown, so the box is shown explicitly.
    box->show();
    return box;
}

// The tour over the real shell: its page in the app's content frame in a
// themed 768 × 720 window with its overlay, over the home stack on fake
// time, with the tour's controller registered (also as the popup gate's
// interface), the VPN settings and the configuration bundle the fake
// service serves. The nodes tab shows stand-ins for its four controls.
class IntroTourTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved once per fixture object, because one test calls TearDown and SetUp again for each
        // of its cases. The locale found before the first case is the one put back at the end.
        if (!m_localeSaved) m_savedLocale = AppTranslations::instance().currentLocale();
        m_localeSaved = true;
        AppTranslations::instance().setCurrentLocale(QStringLiteral("zh_CN"));
        home = std::make_unique<HomeStack>();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<IntroTourInterface>();
        tour = std::make_shared<IntroTourController>(home->stack.storage);
        registry.put<IntroTourController>(tour);
        // The same object is registered under both types, so whoever asks for the interface sees
        // the state that the tests read through `tour`.
        registry.put<IntroTourInterface>(tour);
        registry.put<VpnSettingsController>(home->stack.settings);
        m_configApi = std::make_unique<ConfigApi>(*home->stack.envelope.api);
        bundle = std::make_shared<AppConfigBundleService>(*m_configApi, home->stack.storage);
        registry.put<AppConfigBundleService>(bundle);
        // The home page's node picker shows the nodes area's card.
        registry.put<SelectedNodeCardFactory>(std::make_shared<NodesSelectedNodeCardFactory>());
        region(CoreRegion::global);
    }
    // The order matters: the runner is reset while its window still exists, then the window goes
    // and the pump carries out the deletions it queued. The services are removed before `home`,
    // since they were built on its storage, settings and API.
    void TearDown() override {
        resetIntroTourForTesting();
        window.reset();
        pump();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<CdnOptimizerService>();
        registry.remove<SelectedNodeCardFactory>();
        registry.remove<AppConfigBundleService>();
        registry.remove<VpnSettingsController>();
        registry.remove<IntroTourController>();
        home.reset();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    void region(CoreRegion value) { home->drive(home->stack.settings->setRegion(value)); }
    // Serves the bundle with `items` and loads it.
    void serveBundle(const FakeJson& items) {
        // Only the given keys are overwritten, so entries served earlier in the same test stay in
        // the bundle. The refresh afterwards is what brings the new values to the feature flags.
        for (const auto& [key, value] : items.items()) home->stack.envelope.service.config().bundleItems[key] = value;
        home->drive(bundle->refresh());
    }
    void registerOptimiser() {
        m_cdnApi = std::make_unique<CdnApi>(*home->stack.envelope.api);
        ServiceRegistry::instance().put<CdnOptimizerService>(
            std::make_shared<CdnOptimizerService>(*m_cdnApi, home->stack.storage));
    }

    // Builds the shell (which schedules the tour) and shows it.
    MainShellPage* showShell(bool withWindowOverlay = true) {
        // A test that signed in itself keeps its own nodes; the CDN test relies on this to run the
        // tour with its 40 nodes instead of these two.
        if (!home->stack.account.session->isSignedIn()) {
            home->signInWithData();
            home->stack.useNodes({testNode(7, "JP", true, "Tokyo 7"), testNode(8, "SG", true, "Singapore 8")});
        }
        window = std::make_unique<QWidget>();
        window->resize(windowSize);
        AppTheme::apply(window.get(), dark ? buildDarkAppTheme() : buildDefaultAppTheme());
        if (withWindowOverlay) host = OverlayHost::install(window.get());
        // The route's scope is entered before the page is created, because the shell's controller
        // exists only inside its route. A test that builds a second shell after a sign-out leaves
        // the scope first.
        home->scope.enter();
        page = qobject_cast<MainShellPage*>(createMainShellPage());
        EXPECT_TRUE(page);
        contentFrame = new AppContentFrame(page, 1.0, window.get());
        // No layout ties the frame to the window, so its size is set by hand. A test that resizes
        // the window has to set it again.
        contentFrame->setGeometry(window->rect());
        // Index 1 is the nodes tab and index 0 the home tab, the same numbers that switchTab and
        // currentTab use.
        QWidget* nodes = page->pages()->pageAt(1);
        exportButton = markedBox(nodes, "intro_node_export", QRect(40, 40, 120, 40));
        findBest = markedBox(nodes, "intro_auto_select", QRect(180, 40, 120, 40));
        countryList = markedBox(nodes, "intro_country_list", QRect(40, 120, 500, 60));
        window->show();
        QApplication::setActiveWindow(window.get());
        pump();
        return page;
    }
    // Shows the shell and waits out the tour's start: the first step shows.
    void startTour() {
        showShell();
        settle(kIntroStartDelay);
        settleUntilShown();
    }

    IntroTourRunner& runner() { return IntroTourRunner::instance(); }
    IntroTourOverlay* overlay() { return currentIntroTourOverlay(); }
    MainShellController& shell() { return home->shell(); }
    QString stepKey() { return runner().visible() ? runner().titleKey() : QString(); }
    // Moves on and waits until the next step shows (or the tour ends) and
    // its animations have run.
    void next() {
        // The count is taken before moving on, so that the wait ends only when a further step has
        // been shown. A skipped step does not raise it, and the wait goes on through the skip to
        // the step after it.
        const int shown = runner().shownCount();
        runner().next();
        settleUntilShown(shown);
    }
    // Until a step after the first `shown` ones shows, or the tour ends.
    void settleUntilShown(int shown = 0) {
        // Waits for at most 60 × 100 ms = 6 s of fake time, so a tour that hangs fails the test's
        // checks instead of blocking it. A step whose control is missing needs about 0.4 s for a
        // tab switch and 1.2 s of attempts, well inside that.
        for (int i = 0; i < 60 && runner().shownCount() <= shown && !runner().finished(); ++i) settle(100ms);
        // Gives the hole's move (350 ms) and the callout's fade after it time to finish.
        settle(600ms);
    }
    // Goes through the shown steps with next, answering their titles and numbers.
    QList<std::pair<QString, int>> walk() {
        QList<std::pair<QString, int>> shown;
        // The guard bounds the walk at 20 rounds, more than the 11 targets there are, in case the
        // tour never finishes.
        for (int guard = 0; guard < 20 && !runner().finished(); ++guard) {
            if (runner().visible()) shown.append({runner().titleKey(), overlay()->callout()->number()});
            next();
        }
        return shown;
    }
    QStringList introLines() { return home->logLines(QStringLiteral("[intro]")); }

    // processEvents alone does not destroy objects passed to deleteLater while no event loop is
    // running, so those deletions are sent explicitly. The second processEvents handles whatever
    // they queued in turn.
    void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Advances in frames of 16 ms with the queue emptied after each, so that animations and
    // chained timers run as they would on screen. The last frame is cut to fit: 100 ms is six
    // frames of 16 and one of 4, so the total is exact.
    void settle(std::chrono::milliseconds by) {
        pump();
        for (std::chrono::milliseconds done{0}; done < by; done += 16ms) {
            home->stack.envelope.time->advance(std::min(16ms, by - done));
            pump();
        }
    }
    // Exactly `by` of fake time at once, then the queued work.
    void jump(std::chrono::milliseconds by) {
        home->stack.envelope.time->advance(by);
        pump();
    }

    // The theme and size are inputs to showShell; changing them later has no effect on a window
    // that is already built.
    bool dark = false;
    QSize windowSize{768, 720};
    std::unique_ptr<HomeStack> home;
    std::shared_ptr<IntroTourController> tour;
    std::shared_ptr<AppConfigBundleService> bundle;
    std::unique_ptr<QWidget> window;
    // The raw pointers below are filled by showShell and belong to the window's widget tree. Tests
    // delete some of these widgets on purpose, and a pointer is not cleared when that happens, so
    // it must not be used afterwards.
    OverlayHost* host = nullptr;
    MainShellPage* page = nullptr;
    AppContentFrame* contentFrame = nullptr;
    QWidget* exportButton = nullptr;
    QWidget* findBest = nullptr;
    QWidget* countryList = nullptr;

private:
    std::unique_ptr<ConfigApi> m_configApi;
    std::unique_ptr<CdnApi> m_cdnApi;
    std::optional<QString> m_savedLocale;
    bool m_localeSaved = false;
};

QStringList targetsOf(const QList<IntroStep>& steps) {
    QStringList keys;
    for (const IntroStep& step : steps) keys << step.target;
    return keys;
}

TEST_F(IntroTourTest, TheRoutingStepComesOnlyInTheCnRegionAndNumbersCountShownSteps) {
    const QStringList all = IntroTargets::keys();
    QStringList withoutRouting = all;
    withoutRouting.removeAll(QStringLiteral("intro_routing_mode"));
    // The list keeps steps whose gate is closed, such as the CDN step here; gates are asked only
    // when the runner reaches a step. The routing step is different: outside the cn region it is
    // not in the list at all.
    EXPECT_EQ(targetsOf(buildIntroSteps()), withoutRouting);
    region(CoreRegion::cn);
    EXPECT_EQ(targetsOf(buildIntroSteps()), all) << "the region is read as the list is built";
    region(CoreRegion::global);

    startTour();
    EXPECT_TRUE(tour->active());
    ASSERT_EQ(stepKey(), "intro.activity.title");
    EXPECT_EQ(overlay()->callout()->number(), 1);
    // The export button is gone: its step is skipped and the numbers go on without it.
    delete exportButton;
    const QList<std::pair<QString, int>> shown = walk();
    // Of the 11 targets, routing is left out by the region, CDN is gated off and export has lost
    // its control, which leaves eight steps numbered without gaps.
    const QList<std::pair<QString, int>> expected{
        {"intro.activity.title", 1},   {"intro.notifications.title", 2}, {"intro.support.title", 3},
        {"intro.connect.title", 4},    {"intro.tunnelMode.title", 5},    {"intro.nodePicker.title", 6},
        {"intro.autoSelect.title", 7}, {"intro.countryList.title", 8},
    };
    EXPECT_EQ(shown, expected) << introLines().join('\n').toStdString();
    EXPECT_EQ(introLines().filter("skip intro.nodeExport.title: target never mounted").size(), 1);
    EXPECT_TRUE(introLines().filter("routingMode").isEmpty());
}

TEST_F(IntroTourTest, TheExportStepFollowsItsFeatureFlag) {
    struct Case {
        const char* name;
        // An empty optional means the key is not served at all, which counts as switched on.
        std::optional<FakeJson> value;
        bool shown;
    };
    const Case cases[] = {
        {"text 0", FakeJson("0"), false}, {"false", FakeJson(false), false},     {"number 0", FakeJson(0), false},
        {"absent", std::nullopt, true},   {"text true", FakeJson("TRUE"), true},
    };
    // With the tour marked done the shell schedules nothing, so the test can drive the runner
    // itself without a second run getting in its way.
    home->drive(home->stack.storage.write("intro_guide_done", true));
    showShell();
    settle(50ms);
    const QList<IntroStep> steps = buildIntroSteps();
    const auto exportStep =
        std::find_if(steps.begin(), steps.end(), [](const IntroStep& s) { return s.target == "intro_node_export"; });
    ASSERT_NE(exportStep, steps.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Erased first, so the "absent" case does not inherit the value of the case before it.
        home->stack.envelope.service.config().bundleItems.erase("app.feature.enable_node_export");
        if (c.value) home->stack.envelope.service.config().bundleItems["app.feature.enable_node_export"] = *c.value;
        home->drive(bundle->refresh());
        // The log keeps growing over the cases; only lines written after this point are checked,
        // or a skip from an earlier case would be counted again.
        const qsizetype before = introLines().size();
        // With a single step in the list, a closed gate ends the run at once, while an open one
        // leaves the step visible and the run unfinished.
        runner().reset({*exportStep}, host);
        runner().advance();
        settle(600ms);
        const QStringList lines = introLines().mid(before);
        const QString skipLine = "[I] [intro] skip intro.nodeExport.title: feature gated off";
        EXPECT_EQ(lines.contains(skipLine), !c.shown) << lines.join('\n').toStdString();
        EXPECT_EQ(runner().visible(), c.shown);
        EXPECT_EQ(runner().finished(), !c.shown);
        // Showing the step has moved the shell to the nodes tab; each case starts from the home
        // tab.
        shell().switchTab(0);
        settle(50ms);
    }
}

TEST_F(IntroTourTest, TheCdnStepSkipLineCarriesItsDiagnostics) {
    home->signInWithData();
    QList<ServerNode> nodes;
    for (int i = 0; i < 40; ++i) nodes << testNode(100 + i, i % 2 ? "JP" : "SG");
    home->stack.useNodes(nodes);
    EXPECT_EQ(cdnOptimizeDiagnostics(), "serviceRegistered=false enableCdnOptimize=false nodes=40 nodesWithCdn=0");
    registerOptimiser();
    serveBundle({{"app.feature.enable_cdn_optimize", 1}});
    ASSERT_TRUE(isCdnOptimizeEnabled());
    // The service is registered and the flag is on, but none of the 40 nodes has a CDN provider,
    // so this last condition alone keeps the step closed.
    EXPECT_FALSE(hasCdnNode());
    startTour();
    walk();
    const QStringList skipped = introLines().filter("skip intro.cdnOptimize.title");
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_TRUE(skipped[0].endsWith(
        "feature gated off — serviceRegistered=true enableCdnOptimize=true nodes=40 nodesWithCdn=0"))
        << skipped[0].toStdString();
    EXPECT_TRUE(runner().finished());

    // One node behind a CDN provider opens the step; its country is the one revealed.
    nodes[7].cdnProvider = QStringLiteral("cloudflare");
    home->stack.useNodes(nodes);
    EXPECT_TRUE(hasCdnNode());
    // Node 7 has an odd index and so is in JP. SG comes first in the list asked about but has no
    // CDN node, so it is passed over; asked about SG alone, there is no answer.
    EXPECT_EQ(firstCdnCountry({"SG", "JP"}), "JP");
    EXPECT_EQ(firstCdnCountry({"SG"}), std::nullopt);
}

TEST_F(IntroTourTest, ANodesTabStepFadesOutSwitchesWaitsAndMovesTheHoleBeforeTheCallout) {
    startTour();
    while (stepKey() != "intro.nodePicker.title" && !runner().finished()) next();
    ASSERT_EQ(stepKey(), "intro.nodePicker.title");
    settle(600ms);
    const QRectF picker = overlay()->currentRect();
    ASSERT_TRUE(overlay()->callout()->isVisible());

    runner().next();
    pump();
    EXPECT_FALSE(runner().visible());
    EXPECT_EQ(shell().currentTab(), 1) << "the tab switches at once";
    EXPECT_FALSE(overlay()->callout()->isVisible());
    // The checks follow the 400 ms wait: 100 + 16 + 270 = 386 ms is still too early, and another
    // 30 ms makes 416 ms, when the step shows.
    jump(100ms);
    settle(16ms);
    EXPECT_LT(overlay()->fadeAnimation()->value(), 1) << "the overlay fades out";
    jump(270ms);
    pump();
    EXPECT_FALSE(runner().visible()) << "the step waits 400 ms";
    jump(30ms);
    pump();
    ASSERT_TRUE(runner().visible());
    EXPECT_EQ(stepKey(), "intro.nodeExport.title");
    // The old hole is kept as the start of the move, so the hole travels from the node picker to
    // the export button.
    EXPECT_EQ(overlay()->previousRect(), picker);
    const QRectF target(exportButton->mapTo(window.get(), QPoint(0, 0)), QSizeF(exportButton->size()));
    EXPECT_EQ(overlay()->currentRect(), target);
    EXPECT_FALSE(overlay()->calloutShown());
    // 170 ms is about halfway through the 350 ms move, so the hole must match neither end. The 200
    // ms added next make 370 ms, when it has arrived and the callout may appear.
    settle(170ms);
    const QRectF moving = overlay()->holeRect();
    EXPECT_NE(moving, picker);
    EXPECT_NE(moving, target) << "the hole moves over 350 ms";
    EXPECT_FALSE(overlay()->callout()->isVisible()) << "the callout waits for the move";
    EXPECT_GT(overlay()->fadeAnimation()->value(), 0) << "the overlay fades back in while the hole moves";
    settle(200ms);
    EXPECT_EQ(overlay()->holeRect(), target);
    EXPECT_TRUE(overlay()->calloutShown());
    settle(250ms);
    EXPECT_DOUBLE_EQ(overlay()->callout()->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(overlay()->fadeAnimation()->value(), 1.0);
}

TEST_F(IntroTourTest, TheHoleFollowsItsControlWhenTheWindowIsResized) {
    startTour();
    ASSERT_TRUE(runner().visible());
    const IntroStep& step = runner().steps()[runner().index()];
    QWidget* control = IntroTargets::find(step.target);
    ASSERT_TRUE(control);
    // Works out the expected centre from the control itself, in window coordinates, independently
    // of the runner. The target rectangle is in the control's own coordinates and has to be
    // mapped.
    const auto controlCentre = [&] {
        const QRect local = IntroTargets::targetRect(control);
        return QRectF(control->mapTo(window.get(), local.topLeft()), QSizeF(local.size())).center();
    };
    const QPointF before = controlCentre();
    EXPECT_EQ(overlay()->holeRect().center(), before);

    window->resize(1400, 950);
    contentFrame->setGeometry(window->rect());
    settle(100ms);
    const QPointF after = controlCentre();
    ASSERT_NE(after, before) << "the control moved with the wider window";
    EXPECT_EQ(runner().targetRect().center(), after);
    EXPECT_EQ(overlay()->holeRect().center(), after) << "the hole stays over its control";
    EXPECT_EQ(runner().titleKey(), step.titleKey) << "still the same step";
    EXPECT_TRUE(overlay()->calloutShown());
}

TEST_F(IntroTourTest, AControlBelowTheFoldIsScrolledToTheMiddleFirst) {
    showShell();
    // The country list sits far down a scrolling list on the nodes tab.
    QWidget* nodes = page->pages()->pageAt(1);
    auto* scroll = new AppScrollArea(nodes);
    scroll->setGeometry(0, 200, nodes->width(), 400);
    auto* content = new QWidget();
    content->setMinimumHeight(2000);
    content->resize(nodes->width(), 2000);
    scroll->setWidget(content);
    scroll->show();
    delete countryList;
    countryList = markedBox(content, "intro_country_list", QRect(40, 1500, 300, 60));
    settle(kIntroStartDelay + 300ms);
    while (stepKey() != "intro.autoSelect.title" && !runner().finished()) next();
    ASSERT_EQ(stepKey(), "intro.autoSelect.title");
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    runner().next();
    settle(130ms);
    EXPECT_GT(bar->value(), 0);
    // The box's centre is at 1500 + 30 = 1530 in the content, and half of the 400 high view is
    // 200, so the scroll ends at 1330. After 130 ms it must be somewhere on the way.
    EXPECT_LT(bar->value(), 1500 + 30 - 200);
    EXPECT_EQ(stepKey(), "intro.autoSelect.title") << "highlighted only after the scroll";
    settle(200ms);
    EXPECT_EQ(bar->value(), 1500 + 30 - 200) << "centred in the 400 high view";
    ASSERT_EQ(stepKey(), "intro.countryList.title");
    const QRectF hole = runner().targetRect();
    // The view starts 200 down the page and its middle is 200 further, so the centred control lies
    // 400 below the page's top, plus the page's own offset in the window.
    EXPECT_NEAR(hole.center().y(), 200 + 200 + nodes->mapTo(window.get(), QPoint()).y(), 1.0);
}

TEST_F(IntroTourTest, AMissingControlIsTriedSevenTimes200MsApartThenSkipped) {
    startTour();
    while (stepKey() != "intro.nodePicker.title" && !runner().finished()) next();
    ASSERT_EQ(stepKey(), "intro.nodePicker.title");
    delete exportButton;
    runner().next();
    pump();
    const int exportStep = runner().index();
    jump(IntroTourRunner::kTabWait);
    EXPECT_EQ(runner().retries(), 1) << "the first attempt after the tab switch";
    // The attempts come 200 ms apart, so the second to the sixth fall 200 to 1000 ms after the
    // first. The seventh, at 1200 ms, gives up; the checks at 199 ms and 1 ms more pin that
    // moment.
    for (int attempt = 2; attempt <= 6; ++attempt) {
        jump(200ms);
        EXPECT_EQ(runner().retries(), attempt);
    }
    jump(199ms);
    EXPECT_EQ(runner().index(), exportStep);
    EXPECT_TRUE(introLines().filter("skip intro.nodeExport.title").isEmpty());
    jump(1ms);
    EXPECT_EQ(introLines().filter("[W] [intro] skip intro.nodeExport.title: target never mounted").size(), 1)
        << "the seventh attempt, 1.2 s after the first";
    // The next step shows with no further wait, since its control is on the tab that is already
    // open.
    EXPECT_EQ(stepKey(), "intro.autoSelect.title");
    EXPECT_EQ(runner().retries(), 0);
}

TEST_F(IntroTourTest, AControlDeletedAfterItWasFoundIsRetriedNeverDrawn) {
    showShell();
    QWidget* nodes = page->pages()->pageAt(1);
    auto* scroll = new AppScrollArea(nodes);
    scroll->setGeometry(0, 200, nodes->width(), 400);
    auto* content = new QWidget();
    content->setMinimumHeight(2000);
    content->resize(nodes->width(), 2000);
    scroll->setWidget(content);
    scroll->show();
    delete countryList;
    countryList = markedBox(content, "intro_country_list", QRect(40, 1500, 300, 60));
    settle(kIntroStartDelay + 300ms);
    while (stepKey() != "intro.autoSelect.title" && !runner().finished()) next();
    runner().next();
    settle(100ms);
    // Found, and gone while its list scrolls.
    ASSERT_TRUE(runner().revealed().contains(runner().index()));
    delete countryList;
    settle(2000ms);
    EXPECT_EQ(introLines().filter("skip intro.countryList.title: target never mounted").size(), 1);
    EXPECT_TRUE(runner().finished());
    // Paints the whole window once more, so that any drawing which still used the deleted control
    // would show up here.
    window->grab();
}

TEST_F(IntroTourTest, SkipOrDoneEndsTheTourOnTheHomeTabAndRunsThePopups400MsLater) {
    struct Case {
        const char* name;
        // Nine steps can show in this setup: six on the home tab, then export, auto select and
        // country list. Six moves therefore lead to the seventh step, on the nodes tab, and eight
        // to the last.
        int nexts;  // steps moved on before the button
        bool done;
    };
    const Case cases[] = {{"skip on the first step", 0, false},
                          {"skip on a nodes-tab step", 6, false},
                          {"done on the last step", 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a tour not yet done and a fresh stack, so the fixture is rebuilt in
        // place. The first round takes down what the framework's own SetUp made.
        TearDown();
        SetUp();
        startTour();
        for (int i = 0; i < c.nexts; ++i) next();
        ASSERT_TRUE(runner().visible());
        IntroCallout* callout = overlay()->callout();
        EXPECT_EQ(callout->isLast(), c.done);
        EXPECT_EQ(callout->showsSkip(), !c.done) << "the last enabled step hides skip";
        EXPECT_EQ(callout->nextLabel(), appText(c.done ? "intro.done" : "intro.next"));
        click(callout, c.done ? callout->nextRect().center() : callout->skipRect().center());
        pump();
        EXPECT_TRUE(runner().finished());
        EXPECT_TRUE(tour->active()) << "active until the overlay has faded out";
        settle(260ms);
        EXPECT_EQ(overlay(), nullptr);
        EXPECT_FALSE(tour->active());
        EXPECT_EQ(shell().currentTab(), 0);
        EXPECT_TRUE(home->stack.storage.getBool("intro_guide_done"));
        EXPECT_FALSE(tour->shouldShow());
        EXPECT_TRUE(host->testAttribute(Qt::WA_TransparentForMouseEvents)) << "input passes again";
        // (Returning to the home tab runs the home controller's own pass at once.)
        const QStringList popupsAtEnd = home->popups->steps;
        // The 400 ms count from the end of the fade-out, not from the click: 260 + 370 = 630 ms
        // after the click nothing has run yet, and 40 ms later the popups have.
        settle(370ms);
        EXPECT_EQ(home->popups->steps, popupsAtEnd) << "the callback waits 400 ms";
        settle(40ms);
        EXPECT_GT(home->popups->steps.size(), popupsAtEnd.size());
    }
}

TEST_F(IntroTourTest, ATapOnTheScrimMovesOnAndTheFadedOutOverlayLetsInputThrough) {
    showShell();
    settle(kIntroStartDelay + 300ms);
    ASSERT_EQ(stepKey(), "intro.activity.title");
    EXPECT_FALSE(host->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A point near the bottom right corner of the 768 × 720 window, away from the first step's
    // hole and its callout.
    clickAt(window.get(), QPoint(700, 700));
    settle(600ms);
    EXPECT_EQ(stepKey(), "intro.notifications.title");
    // A tap on the callout's card (not a button) changes nothing.
    IntroCallout* callout = overlay()->callout();
    click(callout, callout->cardRect().topLeft() + QPointF(20, 10));
    settle(100ms);
    EXPECT_EQ(stepKey(), "intro.notifications.title");
}

TEST_F(IntroTourTest, AShellGoneDuringTheWaitStartsNothing) {
    showShell();
    settle(32ms);
    EXPECT_TRUE(tour->active()) << "active from the moment the tour is about to start";
    // Deleting the parent takes the page with it while the start delay is still running. The
    // pending start must then clear the active state and leave the tour to be shown another time.
    delete page->parentWidget();
    settle(kIntroStartDelay + 100ms);
    EXPECT_FALSE(tour->active());
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_TRUE(tour->shouldShow());
}

TEST_F(IntroTourTest, AShellThatGoesMidTourEndsItUndoneAndBuildsNoController) {
    // A sign-out mid-tour replaces the shell with the sign-in page: the page
    // goes, then its route's controllers.
    startTour();
    // Moves past the first step, so the check at the end can tell a restart from a run that
    // resumed where it stopped.
    next();
    ASSERT_TRUE(runner().visible());
    const QStringList popupsBefore = home->popups->steps;
    delete page->parentWidget();
    home->scope.leave();
    // Long enough for any fade and the 400 ms callback wait to pass, so a late completion would be
    // caught by the popup check below.
    settle(2s);
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_FALSE(tour->active()) << "the start-up popups are not held back any more";
    EXPECT_TRUE(tour->shouldShow()) << "not marked done: the next shell shows it again";
    EXPECT_FALSE(home->stack.storage.getBool("intro_guide_done"));
    EXPECT_FALSE(runner().visible());
    EXPECT_TRUE(runner().steps().isEmpty()) << "nothing of the run is left to advance";
    EXPECT_EQ(ServiceRegistry::instance().find<MainShellController>(), nullptr)
        << "no shell controller is made outside its route";
    EXPECT_EQ(home->popups->steps, popupsBefore) << "the completion callback is dropped";

    // The next shell starts the tour from its first step.
    showShell();
    settle(kIntroStartDelay);
    settleUntilShown();
    EXPECT_EQ(stepKey(), "intro.activity.title");
}

TEST_F(IntroTourTest, ADoneTourSchedulesNothingAndAFailedStartLeavesItUndone) {
    // No overlay in the window: the start fails.
    showShell(false);
    settle(kIntroStartDelay + 100ms);
    EXPECT_EQ(introLines().filter("[W] [intro] overlay failed to start: ").size(), 1);
    EXPECT_FALSE(tour->active());
    EXPECT_TRUE(tour->shouldShow()) << "the next shell tries again";
    EXPECT_FALSE(home->stack.storage.getBool("intro_guide_done"));

    // The failed start left the tour due, so it is marked done by hand before the second shell,
    // which this time has an overlay and could start it.
    home->drive(home->stack.storage.write("intro_guide_done", true));
    home->scope.leave();
    showShell();
    settle(50ms);
    EXPECT_FALSE(tour->active());
    settle(kIntroStartDelay + 100ms);
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(IntroTourTest, NoStepThatCanShowEndsTheTourAtOnce) {
    showShell();
    for (const QString& key : IntroTargets::keys()) IntroTargets::unmark(IntroTargets::find(key), key);
    // Nine steps fail after 1.2 s of attempts each, 10.8 s in all, and the change to the nodes tab
    // adds 0.4 s, which fits in 12 s. Unlike a failed start, this run counts as done.
    settle(kIntroStartDelay + 12s);
    EXPECT_TRUE(runner().finished());
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_FALSE(tour->active());
    EXPECT_TRUE(home->stack.storage.getBool("intro_guide_done"));
}

class IntroTourScreenshotTest : public IntroTourTest, public ScreenVariantTest {};

TEST_P(IntroTourScreenshotTest, TheTourOnTheHomeControls) {
    // The variant must be applied before startTour, because the window is themed and sized as it
    // is built. TearDown puts the locale back.
    dark = variant().dark;
    windowSize = variant().size;
    AppTranslations::instance().setCurrentLocale(variant().localeTag());
    startTour();
    // Kept in tour order, since the loop below only moves forward: a title already passed would
    // run the tour to its end and fail the assertion.
    const std::pair<const char*, const char*> shots[] = {
        {"intro.activity.title", "entry"},
        {"intro.connect.title", "connect"},
        {"intro.tunnelMode.title", "mode"},
        {"intro.nodePicker.title", "nodepicker"},
    };
    for (const auto& [title, name] : shots) {
        while (stepKey() != QString::fromLatin1(title) && !runner().finished()) next();
        ASSERT_EQ(stepKey(), QString::fromLatin1(title));
        settle(700ms);
        saveScreenshot(window.get(), shotName(QStringLiteral("intro"), QString::fromLatin1(name)));
    }
}

INSTANTIATE_SCREEN_VARIANTS(IntroTourScreenshotTest);

TEST_F(IntroTourTest, AStepThatThrowsIsSkippedAndItsPreparationRunsOnce) {
    home->drive(home->stack.storage.write("intro_guide_done", true));
    showShell();
    settle(50ms);
    IntroStep crashing;
    crashing.target = QStringLiteral("intro_connect");
    crashing.titleKey = QStringLiteral("intro.connect.title");
    crashing.gate = []() -> bool { throw std::runtime_error("boom"); };
    int prepared = 0;
    IntroStep prepared_step;
    prepared_step.target = QStringLiteral("intro_support");
    prepared_step.titleKey = QStringLiteral("intro.support.title");
    prepared_step.before = [&prepared] { ++prepared; };
    // The throwing gate costs its step only. The same advance call logs the skip, goes on to the
    // second step and runs its preparation, so the count is 1 before any time has passed.
    runner().reset({crashing, prepared_step}, host);
    runner().advance();
    EXPECT_EQ(introLines().filter("[W] [intro] skip intro.connect.title: crashed — boom").size(), 1);
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(runner().visible()) << "the step waits 400 ms after its preparation";
    jump(IntroTourRunner::kBeforeWait);
    EXPECT_TRUE(runner().visible());
    EXPECT_EQ(runner().titleKey(), "intro.support.title");
    EXPECT_EQ(prepared, 1);
    EXPECT_TRUE(runner().isLast());
}

TEST(IntroTargetsTest, OneControlPerKeyHeldWhileItLives) {
    QWidget first;
    auto second = std::make_unique<QWidget>();
    IntroTargets::mark(&first, QStringLiteral("intro_support"));
    EXPECT_EQ(IntroTargets::find("intro_support"), &first);
    EXPECT_EQ(first.objectName(), "intro_support");
    IntroTargets::mark(second.get(), QStringLiteral("intro_support"));
    EXPECT_EQ(IntroTargets::find("intro_support"), second.get()) << "the key moves";
    // The key has already moved to the second widget, so the first one cannot clear it. This
    // matters when an old page is destroyed after its replacement has marked its own control.
    IntroTargets::unmark(&first, QStringLiteral("intro_support"));
    EXPECT_EQ(IntroTargets::find("intro_support"), second.get()) << "only its holder gives it up";
    second.reset();
    EXPECT_EQ(IntroTargets::find("intro_support"), nullptr) << "a deleted control is not found";
    EXPECT_EQ(IntroTargets::keys().size(), 11);
}

// The callout is 280 wide, centred on the hole, kept 16 from the sides and placed 12 below the
// hole. In the first case the hole's centre is 350, so x is 350 − 140 = 210 and y is 140 + 12 =
// 152.
TEST(IntroCalloutPlacement, FollowsTheHoleAndTheOverlaysEdges) {
    struct Case {
        const char* name;
        QSizeF overlay;
        QRectF hole;
        QPointF expected;
    };
    const Case cases[] = {
        {"below a control in the middle", {768, 720}, {300, 100, 100, 40}, {210, 152}},
        {"narrow overlay: centred", {300, 720}, {10, 100, 40, 40}, {10, 152}},
        {"just wide enough to clamp", {313, 720}, {0, 100, 40, 40}, {16, 152}},
        {"hole near the bottom: above it", {768, 720}, {300, 600, 100, 40}, {210, 428}},
        {"hole at the top and bottom: not above 16", {768, 200}, {300, 40, 100, 40}, {210, 16}},
        {"hole at the left edge", {768, 720}, {0, 100, 40, 40}, {16, 152}},
        {"hole at the right edge", {768, 720}, {740, 100, 28, 40}, {768 - 280 - 16, 152}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IntroTourOverlay::calloutPosition(c.overlay, c.hole), c.expected);
    }
    // A callout taller than 160 (a long text) keeps its 12 clear of the hole above it
    // and goes above a hole that leaves too little room below.
    EXPECT_EQ(IntroTourOverlay::calloutPosition({768, 720}, {300, 600, 100, 40}, 190), QPointF(210, 600 - 190 - 12));
    // Below this hole a 190 high callout would end at 512 + 190 = 702, inside the 720, yet it goes
    // above: the room asked for includes a margin under the callout.
    EXPECT_EQ(IntroTourOverlay::calloutPosition({768, 720}, {300, 460, 100, 40}, 190), QPointF(210, 460 - 190 - 12));
    EXPECT_EQ(IntroTourOverlay::calloutPosition({768, 720}, {300, 460, 100, 40}, 120), QPointF(210, 512))
        << "a shorter one counts as 160";
}

}  // namespace
