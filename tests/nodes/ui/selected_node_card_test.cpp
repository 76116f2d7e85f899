/*
 * Drives the selected-node card and its parts (flag badge, title, latency pill, stack line, pulse
 * dot) and checks what they show and paint. Each card takes its node and latency at construction
 * and is placed at the height it asks for its width. The stack line also depends on a
 * NetworkStackService found in the ServiceRegistry, so a test that wants it registers the service
 * before it builds the card. Probes run against scripted listeners, and settle() lets animations
 * advance between two looks at the same widget.
 */
#include "nodes_ui_fixture.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/paint/app_animation.h"
#include "nodes/network_stack_service.h"
#include "nodes/ui/country_flag_view.h"
#include "nodes/ui/nodes_screen_route_dependencies.h"
#include "nodes/ui/pulse_dot.h"
#include "nodes/ui/selected_node_card.h"
#include "support/layout_check.h"
#include "support/paint_watch.h"

#include <QPainter>

using namespace std::chrono_literals;

namespace {

class SelectedNodeCardTest : public NodesUiTest {
protected:
    void TearDown() override {
        // The registry must let go of the stack before the base class tears its own things down,
        // because the registered pointer does not keep the stack alive. It runs after tests that
        // registered nothing too.
        ServiceRegistry::instance().remove<NetworkStackService>();
        NodesUiTest::TearDown();
    }
    void registerStack() {
        // The stack belongs to the fixture, so the shared pointer gets a deleter that does
        // nothing. With the default deleter the registry would delete an object it does not own.
        ServiceRegistry::instance().put<NetworkStackService>(
            std::shared_ptr<NetworkStackService>(&s().networkStack, [](NetworkStackService*) {}));
    }
    // Gives the card the height it computes for 380 px, so its layout is tested at its natural
    // size. A tap counts in the fixture's counter.
    SelectedNodeCard* showCard(std::optional<ServerNode> node, std::optional<int> latency) {
        auto* card = new SelectedNodeCard(std::move(node), latency, [this] { ++taps; });
        place(card, QSize(380, card->heightForWidth(380)));
        return card;
    }
    int taps = 0;
};

}  // namespace

TEST_F(SelectedNodeCardTest, WithoutANodeTheCardShowsTheCrossedGlobeAndTheHintAndStillOpensTheNodesTab) {
    registerStack();
    SelectedNodeCard* card = showCard(std::nullopt, std::nullopt);
    EXPECT_FALSE(card->flagBadge()->hasNode());
    EXPECT_FALSE(card->flagBadge()->showsFlag());
    EXPECT_EQ(card->titleView()->text(), appText("home.node.none"));
    EXPECT_EQ(card->subtitleView()->text(), appText("home.node.none_hint"));
    // A missing latency gives no pill at all, unlike a latency of 0, which is shown in the next
    // test.
    EXPECT_FALSE(card->latencyPill());
    click(card);
    EXPECT_EQ(taps, 1);
}

TEST_F(SelectedNodeCardTest, ThePillShowsEveryPresentLatencyInItsLevelsColour) {
    const AppPalette palette = AppPalette::of(window.get());
    struct Case {
        int ms;
        QColor color;
    };
    const QColor green(0x3D, 0xBE, 0x7B);
    // Both sides of each limit: 1 to 200 ms is green, 201 to 400 amber, 401 and up the error
    // colour. Zero has a colour of its own and does not count as fast.
    const Case cases[] = {{0, palette.textSecondary}, {1, green},           {200, green},
                          {201, palette.amber},       {400, palette.amber}, {401, palette.error}};
    for (const Case& c : cases) {
        SelectedNodeCard* card = showCard(testNode(7, "JP", true, "Tokyo 7"), c.ms);
        // An assertion rather than an expectation, because the next lines dereference the pill.
        ASSERT_TRUE(card->latencyPill()) << c.ms;
        EXPECT_EQ(card->latencyPill()->text(), QString::number(c.ms) + "ms");
        EXPECT_EQ(card->latencyPill()->color(), c.color) << c.ms;
        EXPECT_EQ(card->titleView()->text(), "Tokyo 7");
        EXPECT_EQ(card->subtitleView()->text(), appText("country.JP"));
        EXPECT_TRUE(card->flagBadge()->showsFlag());
        // Each round starts with the former card gone from the window.
        delete card;
    }
    // Its pulse repeats from its start: 1.4 s a cycle.
    SelectedNodeCard* card = showCard(testNode(7, "JP"), 80);
    AppAnimation* pulse = card->latencyPill()->animation();
    // 700 of 1400 ms is half a cycle, hence a value near 0.5.
    settle(700ms);
    EXPECT_NEAR(pulse->value(), 0.5, 0.05);
    // In total 1460 ms have passed, which is 60 ms into the second cycle: 60 / 1400 is about 0.04.
    // A pulse that ran back down instead of restarting would still be near 0.9 here.
    settle(760ms);
    EXPECT_LT(pulse->value(), 0.1) << "it starts again from 0";
}

TEST_F(SelectedNodeCardTest, ACodeWithoutAFlagShowsTheGlobe) {
    EXPECT_FALSE(countryFlagImage("JP").isNull());
    // The lookup takes lower case as well, and the width shows that a real picture was loaded.
    EXPECT_EQ(countryFlagImage("jp").width(), 250);
    // Unknown codes, an empty one, one that is too short and one shaped like a path all give a
    // null image rather than some other flag.
    for (const char* code : {"XX", "UK", "", "../jp", "J"}) EXPECT_TRUE(countryFlagImage(code).isNull()) << code;
    SelectedNodeCard* card = showCard(testNode(9, "XX", true, "lab node"), std::nullopt);
    // The badge tells two cases apart: a node whose country has no flag still counts as a node,
    // while no node at all does not.
    EXPECT_TRUE(card->flagBadge()->hasNode());
    EXPECT_FALSE(card->flagBadge()->showsFlag());
    EXPECT_EQ(card->subtitleView()->text(), appText("country.unknown"));
    EXPECT_EQ(card->flagBadge()->size(), NodeFlagBadge::kTile);
}

TEST_F(SelectedNodeCardTest, TheStackLineShowsWhichFamiliesTheNetworkOffers) {
    SelectedNodeCard* without = showCard(testNode(7, "JP"), 50);
    EXPECT_EQ(without->stackLine()->sizeHint(), QSize(0, 0)) << "no line without the stack service";
    // Kept from the card without the service, so that the growth below can be put down to the
    // stack line alone.
    const int heightWithout = without->heightForWidth(380);
    delete without;

    registerStack();
    SelectedNodeCard* card = showCard(testNode(7, "JP"), 50);
    EXPECT_GT(card->heightForWidth(380), heightWithout);
    NetworkStackLine* line = card->stackLine();
    ASSERT_TRUE(line->v4Chip() && line->v6Chip());
    EXPECT_FALSE(line->showsDetecting());
    EXPECT_FALSE(line->v4Chip()->isAvailable()) << "unknown while not probing: both crossed";
    EXPECT_FALSE(line->v6Chip()->isAvailable());

    s().listeners.setReachable(true, true);
    // The task has started but not finished when the next lines run, so they see the line in its
    // detecting state.
    TaskProbe<NetworkStack> probing(s().networkStack.probe());
    EXPECT_TRUE(line->showsDetecting()) << "the first probe, stack still unknown";
    EXPECT_FALSE(line->v4Chip()->isVisible());
    ASSERT_TRUE(s().waitFor([&] { return probing.isDone(); }));
    // Longer than the 260 ms colour change, so the chip's colour can be compared exactly.
    settle(300ms);
    EXPECT_EQ(s().networkStack.stack(), NetworkStack::dual);
    EXPECT_TRUE(line->v4Chip()->isVisible());
    EXPECT_TRUE(line->v4Chip()->isAvailable());
    EXPECT_TRUE(line->v6Chip()->isAvailable());
    EXPECT_EQ(line->v4Chip()->currentColor(), AppPalette::of(window.get()).success);

    // Only IPv6 is lost, so one chip has to change while the other stays as it was.
    s().listeners.setReachable(true, false);
    TaskProbe<NetworkStack> again(s().networkStack.probe());
    EXPECT_FALSE(line->showsDetecting()) << "a later probe keeps the chips";
    ASSERT_TRUE(s().waitFor([&] { return again.isDone(); }));
    // 100 ms is inside the 260 ms change: availability has already flipped, but the colour has not
    // arrived yet.
    settle(100ms);
    EXPECT_TRUE(line->v4Chip()->isAvailable());
    EXPECT_FALSE(line->v6Chip()->isAvailable());
    EXPECT_NE(line->v6Chip()->currentColor(), withOpacity(AppPalette::of(window.get()).textSecondary, 0.4))
        << "the colour moves over 260 ms";
    // Now 400 ms have passed since the probe ended, so the colour must be the final one.
    settle(300ms);
    EXPECT_EQ(line->v6Chip()->currentColor(), withOpacity(AppPalette::of(window.get()).textSecondary, 0.4));
}

TEST_F(SelectedNodeCardTest, ANarrowCardShowsTheNodesNameAndTheStackTitleInFull) {
    // The compact home gives the card half of its width, 266 at the smallest
    // window (256 beside a scroll bar); the pill and the tower icon must not
    // cut the name or the stack line's title there.
    registerStack();
    s().listeners.setReachable(true, true);
    for (const char* locale : {"en_US", "zh_CN", "ja_JP", "ko_KR"}) {
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(locale));
        for (int width : {256, 266, 300, 380}) {
            const QString where = QStringLiteral("%1 at %2").arg(QString::fromLatin1(locale)).arg(width);
            // Built by hand because showCard() is fixed at 380 px wide.
            auto* card = new SelectedNodeCard(testNode(7, "JP", true, "Tokyo 7"), 86, [] {});
            place(card, QSize(width, card->heightForWidth(width)));
            TaskProbe<NetworkStack> probing(s().networkStack.probe());
            ASSERT_TRUE(s().waitFor([&] { return probing.isDone(); })) << where.toStdString();
            // Lets the chips take the place of the detecting text before the layout is measured.
            settle(300ms);
            ASSERT_TRUE(card->latencyPill()) << where.toStdString();
            EXPECT_TRUE(card->latencyPill()->isVisible()) << where.toStdString();
            EXPECT_TRUE(card->stackLine()->v6Chip()->isVisible()) << where.toStdString();
            // Looks through the whole window and reports each fault with its language and width,
            // so one run lists all the combinations that fail.
            for (const LayoutFault& fault : layoutcheck::findFaults(window.get()))
                ADD_FAILURE() << where.toStdString() << ": " << layoutcheck::ruleName(fault.rule) << ": "
                              << fault.message;
            delete card;
        }
    }
}

TEST_F(SelectedNodeCardTest, TheNodesAreasFactoryMakesTheCardWithItsTap) {
    s().useNodes({testNode(7, "JP", true, "Tokyo 7"), testNode(8, "HK", true, "Hong Kong 8")});
    ServiceRegistry::instance().put<SelectedNodeCardFactory>(std::make_shared<NodesSelectedNodeCardFactory>());
    auto* factory = ServiceRegistry::instance().find<SelectedNodeCardFactory>();
    ASSERT_TRUE(factory);
    int opened = 0;
    // The card gets no parent, so the unique_ptr is its sole owner.
    std::unique_ptr<QWidget> card(factory->createSelectedNodeCard(
        s().serverList.selectedNode(), 86, [&] { ++opened; }, nullptr));
    auto* selected = qobject_cast<SelectedNodeCard*>(card.get());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->titleView()->text(), "Tokyo 7");
    ASSERT_TRUE(selected->latencyPill());
    EXPECT_EQ(selected->latencyPill()->text(), "86ms");
    // Calls the tap directly, since the card was never placed in a window where it could be
    // clicked.
    selected->tap();
    EXPECT_EQ(opened, 1);
    // TearDown() takes out the stack service but not this factory, so the test removes it itself.
    ServiceRegistry::instance().remove<SelectedNodeCardFactory>();
}

TEST_F(SelectedNodeCardTest, ThePulseDotHaloGrowsAndFadesWhileTheDotBreathes) {
    // 19 px is odd, so the centre at 9.5 falls in the middle of pixel 9 and the dot lies evenly
    // around it.
    QImage start(19, 19, QImage::Format_ARGB32_Premultiplied);
    QImage middle(19, 19, QImage::Format_ARGB32_Premultiplied);
    for (auto [image, t] : {std::pair{&start, 0.0}, std::pair{&middle, 0.5}}) {
        image->fill(Qt::transparent);
        QPainter painter(image);
        paintPulseDot(painter, QPointF(9.5, 9.5), t, Qt::red);
    }
    // At the start the halo is 7 across at 0.55 under the dot; in the middle it reaches further, fainter.
    EXPECT_EQ(qAlpha(start.pixel(1, 9)), 0) << "no halo beyond 7 px at the start";
    // The middle of pixel 4 is 5 px from the centre. The starting halo reaches 3.5 px, so colour
    // here can only come from a grown one.
    EXPECT_GT(qAlpha(middle.pixel(4, 9)), 0) << "the halo has grown";
    EXPECT_EQ(qAlpha(middle.pixel(9, 9)), 255);
    PulsingDot dot(Qt::red);
    EXPECT_FALSE(dot.animation()) << "no animation before it is shown";
    place(&dot, QSize(19, 19));
    ASSERT_TRUE(dot.animation());
    dot.hide();
    EXPECT_FALSE(dot.animation()) << "disposed when it leaves the screen";
    // The dot is a local variable, so it is taken out of any parent before its own destructor
    // runs.
    dot.setParent(nullptr);
}

TEST_F(SelectedNodeCardTest, AStillCardPaintsNothingAndAPulseFrameRepaintsOnlyThePillsDot) {
    SelectedNodeCard* card = showCard(testNode(7, "JP", true, "Tokyo 7"), 80);
    // Lets the paints caused by showing the card pass before counting starts.
    settle(100ms);
    // With no time passing no frame is due: a paint now is one that a paint asked for.
    EXPECT_EQ(paintsWhileStill(window.get()), 0);

    auto* dot = card->latencyPill()->findChild<AnimatedPulseDot*>();
    ASSERT_TRUE(dot);
    // The watched region is compared in window coordinates, so the dot's box is mapped to them
    // too.
    const QRect dotBox(dot->mapTo(window.get(), QPoint(0, 0)), dot->size());
    PaintWatch watch(window.get());
    settle(48ms);
    EXPECT_GT(watch.paintsOf(dot), 0) << "the dot pulses";
    // The bounding box of all that was painted must lie inside the dot's box. A repaint of the
    // whole pill or card would stretch it beyond.
    EXPECT_TRUE(dotBox.contains(watch.region().boundingRect()))
        << "painted " << rectText(watch.region().boundingRect()) << ", the dot's box is " << rectText(dotBox);
}
