/*
 * Drives the quick links as widgets in the test window, with the fake service behind them: the
 * panel, the sheet of all links, single icons and the connection section that makes and drops the
 * panel. A list of links becomes tiles, a click on a tile reaches UrlRecorder, and icons fetch
 * through NetworkImageCache. The fixture prepares overrides and cache before it shows the window
 * and clears them afterwards, as both are process-wide. Waits matter: settle has to outlast an
 * animation before its end state is read, or be short enough to catch it running.
 */
#include "home_page_fixture.h"
#include "support/url_recorder.h"

#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "api/endpoint_overrides.h"
#include "connection/region_service.h"
#include "connection/ui/home_connect_section.h"
#include "core/route_scope.h"
#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/network_image_cache.h"
#include "core/ui/paint/entrance_once.h"
#include "home/ui/desktop_layout.h"
#include "home/ui/home_screen_route_dependencies.h"
#include "home/ui/quick_link_icon.h"
#include "home/ui/quick_link_sheet_tile.h"
#include "home/ui/quick_link_tile.h"
#include "home/ui/quick_links_panel.h"
#include "home/ui/quick_links_sheet.h"

using namespace std::chrono_literals;

namespace {

// Numbers start at 0, so five links run from "Site 0" to "Site 4". None has an icon of its own.
QList<QuickLink> linksNamed(int count) {
    QList<QuickLink> links;
    for (int i = 0; i < count; ++i)
        links.append(QuickLink{QStringLiteral("Site %1").arg(i), QStringLiteral("https://site%1.example").arg(i), {}});
    return links;
}

// The quick links over the home stack: the fake service's override is
// installed (its favicon service and its test CA for the image cache).
class QuickLinksUiTest : public HomePageTest {
protected:
    void SetUp() override {
        HomePageTest::SetUp();
        EnvelopeStack& envelope = h->stack.envelope;
        EndpointOverrides::install(
            EndpointOverrides::fromJson(envelope.service.overrideDocument(*envelope.https, *envelope.http)));
        // Emptied before the test, so that a picture loaded earlier cannot stand in for a request
        // to this test's service.
        NetworkImageCache::instance().resetForTesting();
        NetworkImageCache::instance().setExtraCaCertificates({envelope.service.certificates().caCertificate()});
        window->show();
    }
    void TearDown() override {
        HomePageTest::TearDown();
        NetworkImageCache::instance().setExtraCaCertificates({});
        NetworkImageCache::instance().resetForTesting();
        EndpointOverrides::resetForTesting();
    }
    // The window becomes the panel's parent and owner, so callers just borrow the pointer. The 300
    // ms cover the entrance, which the slide test finds finished after 288 ms.
    QuickLinksPanel* panelOf(QList<QuickLink> links, QSize size) {
        auto* panel = new QuickLinksPanel(std::move(links), window.get());
        panel->setGeometry(QRect(QPoint(20, 20), size));
        panel->show();
        settle(300ms);
        return panel;
    }
};

TEST_F(QuickLinksUiTest, APanelShowsWhatFitsAndItsLastCellOpensTheSheetOfAllLinks) {
    QuickLinksPanel* four = panelOf(linksNamed(4), QSize(200, 180));
    EXPECT_EQ(four->tiles().size(), 4);
    EXPECT_EQ(four->moreTile(), nullptr);
    QuickLinksPanel* five = panelOf(linksNamed(5), QSize(200, 180));
    ASSERT_EQ(five->tiles().size(), 3);
    EXPECT_EQ(five->tiles()[2]->link().name, "Site 2") << "the first three in order";
    ASSERT_TRUE(five->moreTile());
    EXPECT_EQ(five->moreTile()->width(), QuickLinksMoreTile::kWidth);
    QuickLinksPanel* tiny = panelOf(linksNamed(2), QSize(40, 40));
    EXPECT_TRUE(tiny->tiles().isEmpty());
    EXPECT_TRUE(tiny->moreTile()) << "one cell, and it holds the rest";
    for (QuickLinkTile* tile : five->tiles()) {
        EXPECT_EQ(tile->width(), 56);
        EXPECT_EQ(tile->boxRect().size(), QSize(36, 36));
        EXPECT_LE(tile->geometry().right(), five->width()) << "tiles wrap inside the panel";
    }

    UrlRecorder desktop;
    click(five->moreTile());
    settle(400ms);
    auto* sheet = topPanelOf<QuickLinksSheet>(host);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->tiles().size(), 5);
    EXPECT_EQ(sheet->tiles()[4]->width(), QuickLinkSheetTile::kWidth);
    EXPECT_EQ(sheet->tiles()[4]->boxRect().size(), QSize(48, 48));
    // The panel shows the first three links, so a click on the fifth proves that the sheet holds
    // the whole list.
    click(sheet->tiles()[4]);
    settle(100ms);
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0], QUrl("https://site4.example"));
    EXPECT_EQ(topPanelOf<QuickLinksSheet>(host), sheet) << "the sheet stays open after a tap";
    // The first sheet must be gone before the header is clicked, or topPanelOf would find the old
    // one and the next check would pass without a new sheet.
    host->topModal()->close();
    settle(400ms);

    click(five->header());
    settle(400ms);
    ASSERT_TRUE(topPanelOf<QuickLinksSheet>(host)) << "the header opens it too";
    host->topModal()->close();
    settle(400ms);
    click(five->tiles()[0]);
    EXPECT_EQ(desktop.opened.last(), QUrl("https://site0.example"));
}

TEST_F(QuickLinksUiTest, APanelSlidesInFromTheRightWhileItFadesInOnce) {
    // Built by hand rather than through panelOf, whose wait would swallow the entrance.
    auto* panel = new QuickLinksPanel(linksNamed(3), window.get());
    panel->setGeometry(0, 0, 300, 200);
    panel->show();
    EXPECT_EQ(panel->opacity(), 0.0);
    // The start is 30 percent of the width: 90 px of 300. After 128 ms less than 45 px may be
    // left.
    EXPECT_NEAR(panel->slideOffset(), 0.3 * 300, 0.5);
    settle(128ms);
    EXPECT_GT(panel->opacity(), 0.0);
    EXPECT_LT(panel->opacity(), 0.5) << "ease-in: slow at first";
    EXPECT_LT(panel->slideOffset(), 0.3 * 300 * 0.5) << "ease-out cubic: most of the way already";
    settle(160ms);
    EXPECT_EQ(panel->opacity(), 1.0);
    EXPECT_EQ(panel->slideOffset(), 0.0);
    EXPECT_FALSE(panel->entrance()->isRunning());
}

TEST_F(QuickLinksUiTest, IconsComeFromTheAssetsTheLinkOrTheFaviconServiceAndFallBackToALetter) {
    FakeService& service = h->stack.envelope.service;
    const QString served = h->stack.envelope.https->url() + "/quick-link-icons/status.png";
    const QString missing = h->stack.envelope.https->url() + "/quick-link-icons/docs.png";
    struct Case {
        QuickLink link;
        bool image;
        QString letter;
    };
    // An icon address given by the link is final: when it cannot be loaded, the letter shows and
    // no favicon is asked for. The letter is the first character of the name in upper case, or "?"
    // for an empty name.
    const Case cases[] = {
        {{"GitHub", "https://github.com", {}}, true, "G"},
        {{"status", "https://status.veskvpn.example", served}, true, "S"},
        {{"docs", "https://docs.veskvpn.example", missing}, false, "D"},
        {{"", "https://nameless.veskvpn.example", missing}, false, "?"},
        {{"hacker news", "https://one.two.news.ycombinator.com", {}}, true, "H"},
        {{"ünï", "https://x.example", QString("file:///etc/hosts")}, false, "Ü"},
    };
    QList<QuickLinkIcon*> icons;
    for (const Case& c : cases) {
        auto* icon = new QuickLinkIcon(c.link, TextStyle{17, 600, 1.2, {}}, window.get());
        icon->resize(36, 36);
        icon->show();
        icons << icon;
    }
    // Loads end later than the constructor, and a failed one ends too; hasImage is final once no
    // icon is loading.
    waitFor([&] { return std::none_of(icons.begin(), icons.end(), [](auto* i) { return i->isLoading(); }); });
    for (qsizetype i = 0; i < icons.size(); ++i) {
        SCOPED_TRACE(cases[i].link.url.toStdString());
        EXPECT_EQ(icons[i]->hasImage(), cases[i].image);
        EXPECT_EQ(QuickLinkIcon::fallbackLetter(cases[i].link.name), cases[i].letter);
    }
    // One request from six icons: GitHub came from the assets, and the four links with an icon
    // address asked for nothing more, not even after a failure.
    const QList<FakeRequest> favicons = service.requestsTo("/favicon");
    ASSERT_EQ(favicons.size(), 1);
    EXPECT_EQ(favicons[0].query, "domain=ycombinator.com&sz=64") << "a four-label host asks for its last two";
}

TEST_F(QuickLinksUiTest, TheConnectionAreaShowsTheLinksOnlyWhileConnectedInCn) {
    ConnectionStack& stack = h->stack;
    stack.account.drive(stack.storage.write(QString::fromLatin1(RegionService::kCountryKey), std::string("CN")));
    ConfigApi configApi(*stack.envelope.api);
    auto bundle = std::make_shared<AppConfigBundleService>(configApi, stack.storage);
    auto region = std::make_shared<RegionService>(stack.storage, *stack.settings, RegionService::Settings{});
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The services are registered before the route scope is entered and removed after it is left,
    // so whatever the scope makes can look them up for its whole life.
    registry.put<VpnSettingsController>(stack.settings);
    registry.put<AppConfigBundleService>(bundle);
    registry.put<RegionService>(region);
    RouteScope makers;
    addHomeScreenRouteDependencies(makers);
    makers.enter();
    stack.account.drive(bundle->refresh());
    ASSERT_TRUE(region->isCn());
    ASSERT_GT(quickLinksOf(bundle->items()).size(), 8) << "the fake service's links";

    showPage();
    HomeConnectSection* section = page->desktopLayout()->connectionSection();
    ASSERT_TRUE(section);
    EXPECT_FALSE(section->showsLinks()) << "not connected";
    stack.connect();
    stack.event("connected");
    settle(400ms);
    ASSERT_TRUE(section->showsLinks());
    auto* panel = qobject_cast<QuickLinksPanel*>(section->linksContent());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->links(), quickLinksOf(bundle->items()));
    EXPECT_FALSE(panel->tiles().isEmpty());

    stack.account.drive(region->applyServerOverride(QStringLiteral("US")));
    settle(400ms);
    EXPECT_FALSE(section->showsLinks()) << "outside cn: no links";
    EXPECT_EQ(section->linksWidth(), 0);
    stack.account.drive(region->applyServerOverride(QStringLiteral("CN")));
    // One frame is enough for the panel to be made, and short enough to find its entrance running;
    // the 400 ms used above would outlast it.
    settle(16ms);
    auto* again = qobject_cast<QuickLinksPanel*>(section->linksContent());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->entrance()->isRunning()) << "made anew, it enters again";

    // Taken down from user to provider: the window with its page, then the scope, then the
    // services in the reverse of the order they were put in.
    window.reset();
    pump();
    makers.leave();
    registry.remove<RegionService>();
    registry.remove<AppConfigBundleService>();
    registry.remove<VpnSettingsController>();
}

}  // namespace
