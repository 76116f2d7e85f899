/*
 * Pins the small functions that turn latency, speed, optimisation progress, tags, address families
 * and subscription data into the figures, levels and flags of the nodes area. The tests share no
 * state: nearly all run a table of inputs and expected results through one or two functions, with
 * rows on both sides of a limit. EXPECT lets the later rows run after a failure, and the streamed
 * input tells which row failed.
 */
#include "account/subscribe_url_info.h"
#include "core/ui/kit/app_palette.h"
#include "nodes/cdn_optimize_progress.h"
#include "nodes/latency_format.h"
#include "nodes/node_traits.h"
#include "nodes/speed_format.h"
#include "nodes/ui/latency_color.h"
#include "nodes/ui/selected_node_card.h"
#include "nodes_test_support.h"

#include <gtest/gtest.h>

#include <map>

TEST(NodesFiguresTest, LatencyTextAndLevelAtTheirEdges) {
    struct Case {
        std::optional<int> ms;
        LatencyLevel level;
        // Null leaves the text unchecked: a missing latency has no number to format.
        const char* text;
    };
    // Good runs from 1 to 200, medium from 201 to 400 and poor from 401; missing, zero and
    // negative values are unknown. The text has its own limit: 499 is still exact, while 500 and
    // 2300 both read "500+ms".
    const Case cases[] = {
        {std::nullopt, LatencyLevel::unknown, nullptr},
        {0, LatencyLevel::unknown, "0ms"},
        {-3, LatencyLevel::unknown, nullptr},
        {1, LatencyLevel::good, "1ms"},
        {200, LatencyLevel::good, "200ms"},
        {201, LatencyLevel::medium, "201ms"},
        {400, LatencyLevel::medium, "400ms"},
        {401, LatencyLevel::poor, "401ms"},
        {499, LatencyLevel::poor, "499ms"},
        {500, LatencyLevel::poor, "500+ms"},
        {2300, LatencyLevel::poor, "500+ms"},
    };
    const AppPalette& palette = AppPalette::light();
    const std::map<LatencyLevel, QColor> colours{{LatencyLevel::unknown, palette.textSecondary},
                                                 {LatencyLevel::good, palette.success},
                                                 {LatencyLevel::medium, palette.amber},
                                                 {LatencyLevel::poor, palette.error}};
    for (const Case& c : cases) {
        // -999 marks a missing latency in the failure message; no row uses it as a value.
        EXPECT_EQ(latencyLevelOf(c.ms), c.level) << c.ms.value_or(-999);
        EXPECT_EQ(latencyColor(c.ms, palette), colours.at(c.level)) << c.ms.value_or(-999);
        if (c.text) {
            EXPECT_EQ(formatLatency(*c.ms), QString::fromLatin1(c.text));
        }
    }
}

TEST(NodesFiguresTest, TheHomeCardsGoodLatencyIsItsOwnGreen) {
    const AppPalette& palette = AppPalette::dark();
    EXPECT_EQ(homeLatencyColor(0, palette), palette.textSecondary);
    EXPECT_EQ(homeLatencyColor(1, palette), QColor(0x3D, 0xBE, 0x7B));
    EXPECT_EQ(homeLatencyColor(200, palette), QColor(0x3D, 0xBE, 0x7B));
    EXPECT_EQ(homeLatencyColor(201, palette), palette.amber);
    EXPECT_EQ(homeLatencyColor(400, palette), palette.amber);
    EXPECT_EQ(homeLatencyColor(401, palette), palette.error);
    // Keeps the checks above meaningful: were the two greens equal, they could not tell the card's
    // own colour from the palette's.
    EXPECT_NE(QColor(0x3D, 0xBE, 0x7B), palette.success);
}

TEST(NodesFiguresTest, SpeedFiguresAreCutFromAHundredAndOneDecimalBelow) {
    struct Case {
        double mbps;
        const char* figure;
        SpeedLevel level;
    };
    // Format and level both follow the raw value, not the rounded text. 99.96 is below 100, so it
    // keeps a decimal and rounds up to "100.0", while 100.7 is cut to "100". 49.99 prints as
    // "50.0" yet stays medium, because fast starts at 50.
    const Case cases[] = {
        {99.96, "100.0", SpeedLevel::fast},  {100.7, "100", SpeedLevel::fast},  {123.4, "123", SpeedLevel::fast},
        {45.67, "45.7", SpeedLevel::medium}, {50, "50.0", SpeedLevel::fast},    {49.99, "50.0", SpeedLevel::medium},
        {10, "10.0", SpeedLevel::medium},    {9.94, "9.9", SpeedLevel::slow},   {0.4, "0.4", SpeedLevel::slow},
        {0, "0.0", SpeedLevel::unknown},     {-1, "-1.0", SpeedLevel::unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatSpeedFigure(c.mbps), QString::fromLatin1(c.figure)) << c.mbps;
        EXPECT_EQ(speedLevelOf(c.mbps), c.level) << c.mbps;
    }
    // The scale is a factor of 8 / 1,000,000: 12,500,000 * 8 / 1,000,000 = 100.
    EXPECT_DOUBLE_EQ(speedTestMbps(12'500'000), 100.0);
    EXPECT_DOUBLE_EQ(speedTestMbps(2'500'000), 20.0);
}

TEST(NodesFiguresTest, OptimiseProgressShareAndPercent) {
    struct Case {
        CdnOptimizeProgress progress;
        int pct;
        double bar;
    };
    // The percentage is the truncated share within the current phase, so 2 of 3 gives 66. The bar
    // spans the run: pings fill the first 0.6 and speed tests the other 0.4. So 50 of 200 pings
    // give 0.25 * 0.6 = 0.15, and 3 of 5 speed tests give 0.6 + 0.6 * 0.4 = 0.84. A zero total
    // yields 0 for both, even in the speed phase.
    const Case cases[] = {
        {{CdnTestPhase::idle, 0, 0, 0}, 0, 0},
        {{CdnTestPhase::fetchingData, 0, 0, 0}, 0, 0},
        {{CdnTestPhase::pingTest, 50, 200, 0}, 25, 0.15},
        {{CdnTestPhase::pingTest, 0, 200, 0}, 0, 0},
        {{CdnTestPhase::pingTest, 3, 0, 0}, 0, 0},
        {{CdnTestPhase::speedTest, 3, 5, 90}, 60, 0.84},
        {{CdnTestPhase::speedTest, 2, 3, 0}, 66, 0.6 + 2.0 / 3 * 0.4},
        {{CdnTestPhase::speedTest, 1, 0, 0}, 0, 0},
        {{CdnTestPhase::done, 0, 0, 123.4}, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(optimizeProgressPercent(c.progress), c.pct)
            << enumText(c.progress.phase).toStdString() << c.progress.done;
        EXPECT_NEAR(optimizeProgressBarValue(c.progress), c.bar, 1e-9)
            << enumText(c.progress.phase).toStdString() << c.progress.done;
    }
}

TEST(NodesFiguresTest, PremiumIsATagThatLowerCasesToPremium) {
    struct Case {
        QStringList tags;
        bool premium;
    };
    // The whole tag must match apart from case: a suffix or a leading space defeats it, and one
    // matching tag anywhere in the list is enough.
    const Case cases[] = {
        {{"Premium"}, true}, {{"netflix", "PREMIUM"}, true}, {{"premium-plus"}, false}, {{" premium"}, false},
        {{}, false},         {{"pre mium", "premium"}, true}};
    for (const Case& c : cases) {
        ServerNode node = testNode(1);
        node.tags = c.tags;
        EXPECT_EQ(isPremiumNode(node), c.premium) << c.tags.join(',').toStdString();
    }
}

TEST(NodesFiguresTest, ANodeIsUnreachableWhenNoLocalFamilyMeetsItsIngress) {
    struct Case {
        NetworkStack stack;
        bool ingressV4;
        bool ingressV6;
        bool unreachable;
    };
    // An unknown stack never marks a node unreachable, even one without ingress; a dual stack does
    // so only when the node has neither family.
    const Case cases[] = {
        {NetworkStack::unknown, false, false, false}, {NetworkStack::unknown, false, true, false},
        {NetworkStack::v4Only, false, true, true},    {NetworkStack::v4Only, true, false, false},
        {NetworkStack::v6Only, true, false, true},    {NetworkStack::v6Only, false, true, false},
        {NetworkStack::dual, false, true, false},     {NetworkStack::dual, true, false, false},
        {NetworkStack::dual, false, false, true},
    };
    for (const Case& c : cases) {
        ServerNode node = testNode(1);
        node.ingressV4 = c.ingressV4;
        node.ingressV6 = c.ingressV6;
        EXPECT_EQ(isNodeUnreachable(node, c.stack), c.unreachable)
            << enumText(c.stack).toStdString() << " v4=" << c.ingressV4 << " v6=" << c.ingressV6;
    }
}

TEST(NodesFiguresTest, SubscribeUrlInfoReadsOnlyTheIntegerOneAsATimeLimit) {
    struct Case {
        const char* data;
        SubscribeUrlInfo info;
    };
    // The switch is on for 1, 1.0 and the text "1", but not for true, "true" or 2. Minutes are cut
    // to a whole number, so 12.9 gives 12, and unreadable text gives 0. A URL that is not a string
    // becomes empty, and a payload that is not an object yields the defaults.
    const Case cases[] = {
        {R"({"subscribe_url":"https://s.example/a","ttl_enable":"1","ttl_minutes":"30"})",
         {"https://s.example/a", true, 30}},
        {R"({"subscribe_url":"https://s.example/a","ttl_enable":1,"ttl_minutes":0})", {"https://s.example/a", true, 0}},
        {R"({"subscribe_url":"u","ttl_enable":true,"ttl_minutes":30})", {"u", false, 30}},
        {R"({"subscribe_url":"u","ttl_enable":"true","ttl_minutes":12.9})", {"u", false, 12}},
        {R"({"subscribe_url":"u","ttl_enable":1.0,"ttl_minutes":"soon"})", {"u", true, 0}},
        {R"({"subscribe_url":42,"ttl_enable":2})", {"", false, 0}},
        {R"({"subscribe_url":null})", {"", false, 0}},
        {R"(["not", "an", "object"])", {"", false, 0}},
        {R"("text")", {"", false, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(SubscribeUrlInfo::fromData(parseWire(c.data)), c.info) << c.data;
}
