/*
 * Checks quick links from raw JSON to the opened address, without building a widget: reading the
 * list value, parsing its items, picking an icon, opening a link and sizing a panel. Reading and
 * parsing are separate steps: readQuickLinksValue accepts a list or its text, parseQuickLinks
 * needs the list itself, and quickLinksOf goes from the whole item map to the links. Where a test
 * walks a table, SCOPED_TRACE names the failing row. The icon test installs global
 * EndpointOverrides and has to reset them; the last test questions the fake service directly, with
 * requests made by hand.
 */
#include "support/url_recorder.h"

#include "api/endpoint_overrides.h"
#include "fake_quick_links.h"
#include "home/quick_link.h"
#include "home/quick_link_icons.h"
#include "home/ui/quick_links_panel.h"

#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Turns the text into a JSON value first: parseQuickLinks given a bare text returns no links, so a
// test that skipped this step would check nothing.
QList<QuickLink> parsed(const char* json) {
    return parseQuickLinks(WireJson::parse(json));
}

TEST(QuickLinksTest, OnlyAListOrTheTextOfAListIsRead) {
    struct Case {
        const char* name;
        WireJson value;
        // Unset means the value is no list at all, 0 means an empty list. Both end in zero links,
        // so the difference shows in readQuickLinksValue alone.
        std::optional<size_t> items;
    };
    const Case cases[] = {
        {"a list", WireJson::parse(R"([{"url":"https://a.example"},{"url":"https://b.example"}])"), 2},
        {"the text of a list", WireJson(R"([{"url":"https://a.example"}])"), 1},
        {"the text \"[]\"", WireJson("[]"), 0},
        {"an empty text", WireJson(""), std::nullopt},
        {"a number", WireJson(42), std::nullopt},
        {"an object", WireJson::parse(R"({"url":"https://a.example"})"), std::nullopt},
        {"the text of an object", WireJson(R"({"url":"https://a.example"})"), std::nullopt},
        {"text that is not JSON", WireJson("[{"), std::nullopt},
        {"null", WireJson(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WireJson> list = readQuickLinksValue(c.value);
        // Stops the test on a mismatch, because a list where none is expected would make the next
        // check read an unset c.items.
        ASSERT_EQ(list.has_value(), c.items.has_value());
        if (list) {
            EXPECT_EQ(list->size(), *c.items);
        }
        // Whatever is not a list gives no links at all.
        const qsizetype links = quickLinksOf(WireJson{{kQuickLinksKey, c.value}}).size();
        EXPECT_EQ(links, qsizetype(c.items.value_or(0)));
    }
    EXPECT_TRUE(quickLinksOf(WireJson::object()).isEmpty()) << "no item";
    EXPECT_TRUE(quickLinksOf(WireJson::array()).isEmpty()) << "items that are not a map";
}

TEST(QuickLinksTest, ItemsKeepTheirOrderAndUnusableOnesAreSkipped) {
    const QList<QuickLink> links = parsed(R"json([
        {"url": "https://www.google.com", "name": "Google", "icon": "https://icons.example/g.png"},
        "https://plain-text.example",
        {"name": "no url"},
        {"url": ""},
        {"url": 7, "name": "url not a text"},
        {"url": "https://docs.example", "icon": "https://icons.example/d.png"},
        {"url": "https://www.google.com", "name": 12, "icon": false},
        {"url": "ftp://files.example/pub", "name": "ftp"},
        {"url": "file:///etc/passwd", "name": "file"},
        {"url": "javascript:alert(1)", "name": "script"},
        {"url": "/relative/path", "name": "relative"},
        {"url": "https://", "name": "no host"},
        {"url": "HTTP://UPPER.example/x", "name": "upper"}
    ])json");
    ASSERT_EQ(links.size(), 4);
    EXPECT_EQ(links[0], (QuickLink{"Google", "https://www.google.com", QString("https://icons.example/g.png")}));
    // Without "name": an empty name; the icon is kept.
    EXPECT_EQ(links[1], (QuickLink{"", "https://docs.example", QString("https://icons.example/d.png")}));
    // Members that are not texts count as absent; duplicates stay.
    EXPECT_EQ(links[2], (QuickLink{"", "https://www.google.com", std::nullopt}));
    EXPECT_EQ(links[3].name, "upper");
    EXPECT_TRUE(parseQuickLinks(WireJson("[]")).isEmpty()) << "a text is not parsed, only read";
}

TEST(QuickLinksTest, TheIconIsTheExplicitOneOrTheFaviconOfTheSitesLastTwoLabels) {
    EndpointOverrides overrides = EndpointOverrides::builtIn();
    overrides.faviconServiceUrl = "https://icons.example/s2/favicons?domain=";
    EndpointOverrides::install(overrides);
    struct Case {
        const char* url;
        std::optional<QString> icon;
        const char* expected;
    };
    const Case cases[] = {
        {"https://example.com/page", std::nullopt, "https://icons.example/s2/favicons?domain=example.com&sz=64"},
        {"https://localhost:8080", std::nullopt, "https://icons.example/s2/favicons?domain=localhost&sz=64"},
        {"https://news.ycombinator.com", std::nullopt,
         "https://icons.example/s2/favicons?domain=ycombinator.com&sz=64"},
        {"https://en.m.wikipedia.org/wiki/VPN", std::nullopt,
         "https://icons.example/s2/favicons?domain=wikipedia.org&sz=64"},
        {"https://a.example", QString("https://cdn.example/a.png"), "https://cdn.example/a.png"},
        // An explicit icon is used as it is, whatever it is.
        {"https://a.example", QString("data:image/png;base64,AAAA"), "data:image/png;base64,AAAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(quickLinkIconUrl(QuickLink{"x", c.url, c.icon}), c.expected);
    }
    EXPECT_EQ(faviconDomainOf("a.b.c.d"), "c.d");
    // The overrides are process-wide, so a later test would otherwise get this favicon address.
    // The checks above use EXPECT, which lets the test run on to this line after a mismatch.
    EndpointOverrides::resetForTesting();
}

TEST(QuickLinksTest, TheAssetTableMatchesHostsExactlyAndEveryAssetLoads) {
    const auto& table = quickLinkAssetTable();
    ASSERT_EQ(table.size(), 21);
    // Sets drop repeats, so their sizes prove uniqueness: 21 hosts from 21 rows means no host is
    // listed twice, and 20 assets means exactly one is used again.
    QSet<QString> hosts;
    QSet<QString> assets;
    for (const auto& [host, asset] : table) {
        hosts.insert(host);
        assets.insert(asset);
        EXPECT_TRUE(asset.startsWith("assets/images/quick_links/")) << asset.toStdString();
        // The ":/" prefix reads from the Qt resources built into the program. An asset listed in
        // the table but not bundled gives a null image, whose width is 0.
        const QImage image(QStringLiteral(":/") + asset);
        EXPECT_FALSE(image.isNull()) << asset.toStdString();
        EXPECT_GE(image.width(), 96);
    }
    EXPECT_EQ(hosts.size(), 21);
    EXPECT_EQ(assets.size(), 20) << "the two chat hosts share one";
    EXPECT_EQ(quickLinkAssetFor("chat.openai.com"), quickLinkAssetFor("chatgpt.com"));
    EXPECT_EQ(quickLinkAssetFor("www.google.com"), QString("assets/images/quick_links/google.png"));
    EXPECT_EQ(quickLinkAssetFor("google.com"), std::nullopt) << "without the leading label: another host";
    EXPECT_EQ(quickLinkAssetFor("www.github.com"), std::nullopt);
    EXPECT_EQ(quickLinkHost(QuickLink{"", "https://www.google.com/search?q=vpn", {}}), "www.google.com");
}

TEST(QuickLinksTest, OpeningHandsOnlyWebAddressesToTheLauncher) {
    UrlRecorder desktop(false);
    openQuickLink(QuickLink{"G", "https://www.google.com/search?q=vpn", {}});
    // Built by hand, past the parser: checked again before it goes out.
    openQuickLink(QuickLink{"x", "javascript:alert(1)", {}});
    openQuickLink(QuickLink{"x", "file:///etc/passwd", {}});
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0].toString(), "https://www.google.com/search?q=vpn");
}

TEST(QuickLinksTest, ThePanelShowsWhatFitsAndGivesTheLastCellToTheRest) {
    struct Case {
        qreal width;
        qreal height;
        int links;
        int columns;
        int rows;
        bool overflow;
        int shown;
    };
    // With more links than cells, one cell goes to the rest: 2 × 2 cells hold 4 links, but of 5
    // links they show 3. There is at least one cell, so 20 × 20 with 2 links shows 0. A very large
    // panel stops at 6 × 5, which leaves 29 of 40. The second column appears between widths 135
    // and 136.
    const Case cases[] = {
        {200, 180, 4, 2, 2, false, 4}, {200, 180, 5, 2, 2, true, 3},     {20, 20, 2, 1, 1, true, 0},
        {20, 20, 1, 1, 1, false, 1},   {2000, 2000, 40, 6, 5, true, 29}, {136, 102, 3, 2, 1, true, 1},
        {135, 101, 1, 1, 1, false, 1}, {300, 400, 0, 4, 5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "×" << c.height << " " << c.links);
        const QuickLinksPanelSizing sizing = QuickLinksPanelSizing::of(c.width, c.height, c.links);
        EXPECT_EQ(sizing.columns, c.columns);
        EXPECT_EQ(sizing.rows, c.rows);
        EXPECT_EQ(sizing.capacity, c.columns * c.rows);
        EXPECT_EQ(sizing.overflow, c.overflow);
        EXPECT_EQ(sizing.shown, c.shown);
    }
}

TEST(QuickLinksTest, TheFakeServiceServesItsIconsAndFaviconsOnlyAsAsked) {
    FakeQuickLinks links;
    links.missingFavicons.insert("gone.example");
    struct Case {
        const char* path;
        const char* query;
        int status;
    };
    // Both parameters are required: leaving one out is a 400, while a well-formed request for a
    // domain listed as missing is a 404. An icon path must match in full, extension included.
    const Case cases[] = {
        {"/favicon", "domain=ycombinator.com&sz=64", 200},
        {"/favicon", "domain=ycombinator.com", 400},
        {"/favicon", "sz=64", 400},
        {"/favicon", "domain=gone.example&sz=64", 404},
        {"/quick-link-icons/status.png", "", 200},
        {"/quick-link-icons/docs.png", "", 404},
        {"/quick-link-icons/status", "", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << "?" << c.query);
        FakeRequest request;
        request.method = "GET";
        request.path = c.path;
        request.query = c.query;
        const std::optional<FakeAnswer> answer = links.answer(request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (c.status == 200) {
            EXPECT_FALSE(QImage::fromData(answer->body()).isNull());
        }
    }
    // The bundle's links in the service's form: each with a url, most with a name.
    const QList<QuickLink> parsed = parseQuickLinks(links.links("https://127.0.0.2:4433"));
    // The local list hides the helper function parsed() here. The base address passed to links()
    // becomes the front of the icon address of entry 5.
    EXPECT_EQ(parsed.size(), 11);
    EXPECT_EQ(parsed[5].icon, QString("https://127.0.0.2:4433/quick-link-icons/status.png"));
}

}  // namespace
