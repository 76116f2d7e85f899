/*
 * Opens the home screen and the subscription cards against a fake service and saves a picture of
 * each state, checking the layout arrangement, card content and icon loading on the way. Set-up
 * points the client at the fake service, fills the service registry and enters a route scope, and
 * tear-down undoes this. A shell test then signs in, shows the shell in a frame inside the window,
 * lets it settle and takes its pictures. The card test puts the cards on a plain board instead and
 * takes one picture per account.
 */
#include "home_page_fixture.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/url_recorder.h"

#include "account/user_api.h"
#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "api/endpoint_overrides.h"
#include "connection/region_service.h"
#include "connection/ui/home_connect_section.h"
#include "connection/ui/home_node_panel.h"
#include "core/route_scope.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/kit/network_image_cache.h"
#include "home/ui/desktop_layout.h"
#include "home/ui/home_screen_route_dependencies.h"
#include "home/ui/main_shell_page.h"
#include "home/ui/quick_link_icon.h"
#include "home/ui/quick_links_panel.h"
#include "home/ui/quick_links_sheet.h"
#include "nodes/server_node.h"
#include "nodes/ui/nodes_screen_route_dependencies.h"
#include "shop/ui/subscription_detail_card.h"
#include "shop/ui/subscription_summary_card.h"

#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

class HomeScreenshotTest : public HomePageTest, public ScreenVariantTest {
protected:
    void SetUp() override {
        HomePageTest::SetUp();
        applyScreenLook(window.get(), variant());
        m_dark = variant().dark;
        m_prefix = QStringLiteral("home-") + variant().tag() + u'-';

        ConnectionStack& stack = h->stack;
        FakeService& service = stack.envelope.service;
        FakeTime* clock = &*stack.envelope.time;
        // The lambda holds a raw pointer into the stack, so the accounts must not ask for the time
        // once the stack is gone.
        service.accounts().setClock([clock] { return clock->epochSeconds(); });
        cardAccounts = service.accounts().addCardStateAccounts();
        EndpointOverrides::install(
            EndpointOverrides::fromJson(service.overrideDocument(*stack.envelope.https, *stack.envelope.http)));
        // The image cache is one instance for the whole process. It is emptied here and again in
        // TearDown so that no picture depends on what another test loaded, and the service's
        // certificate is added so that icons can load over its HTTPS.
        NetworkImageCache::instance().resetForTesting();
        NetworkImageCache::instance().setExtraCaCertificates({service.certificates().caCertificate()});
        // Driven to its end before the region service below is built on the same storage, so the
        // country is already there to be read.
        stack.account.drive(stack.storage.write(QString::fromLatin1(RegionService::kCountryKey), std::string("CN")));
        m_configApi = std::make_unique<ConfigApi>(*stack.envelope.api);
        bundle = std::make_shared<AppConfigBundleService>(*m_configApi, stack.storage);
        region = std::make_shared<RegionService>(stack.storage, *stack.settings, RegionService::Settings{});
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<VpnSettingsController>(stack.settings);
        registry.put<AppConfigBundleService>(bundle);
        registry.put<RegionService>(region);
        registry.put<SelectedNodeCardFactory>(std::make_shared<NodesSelectedNodeCardFactory>());
        addHomeScreenRouteDependencies(m_makers);
        // Entered only after the registry holds the services and the scope has been given its
        // dependencies.
        m_makers.enter();
        stack.account.drive(bundle->refresh());
        stack.account.drive(stack.settings->setRegion(CoreRegion::cn));
    }
    // Undoes SetUp from the top down: the window and its widgets go first, while the services they
    // use are still registered, then the route scope, then the registry entries in reverse order.
    // The process-wide cache and endpoint overrides are reset last.
    void TearDown() override {
        window.reset();
        pump();
        m_makers.leave();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<SelectedNodeCardFactory>();
        registry.remove<RegionService>();
        registry.remove<AppConfigBundleService>();
        registry.remove<VpnSettingsController>();
        HomePageTest::TearDown();
        NetworkImageCache::instance().setExtraCaCertificates({});
        NetworkImageCache::instance().resetForTesting();
        EndpointOverrides::resetForTesting();
    }

    // Signs in to a card-state account and loads its data.
    void signInAs(const FakeAccounts::CardStateAccount& account) {
        AccountStack& accounts = h->stack.account;
        accounts.drive(accounts.session->login(account.email, account.password));
        accounts.drive(accounts.user->refresh(true));
        pump();
    }
    // Throws for an unknown address, so a mistyped one ends the test with a message. The reference
    // points into cardAccounts and holds only while that list is unchanged.
    const FakeAccounts::CardStateAccount& account(const char* email) const {
        for (const auto& candidate : cardAccounts)
            if (candidate.email == QLatin1String(email)) return candidate;
        throw std::runtime_error("no such card account");
    }
    // The shell as the route shows it, sized like the window.
    MainShellPage* showShell(QSize size) {
        nodesAnswer();
        h->stack.serverList.recordLatency(7, 86);
        // Makes the home controller before the page is created, as the route does.
        h->enterShell();
        auto* shell = qobject_cast<MainShellPage*>(createMainShellPage());
        // EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns the shell.
        EXPECT_TRUE(shell);
        // The window is the parent and deletes the frame; m_frame only points to it.
        m_frame = new AppContentFrame(shell, 1.0, window.get());
        resize(size);
        m_frame->show();
        window->show();
        settle(600ms);
        return shell;
    }
    // No layout ties the frame to the window, so its geometry is set by hand after each change.
    // Call it only after showShell has made the frame; the card test, which has none, resizes the
    // window directly.
    void resize(QSize size) {
        window->resize(size);
        m_frame->setGeometry(window->rect());
        settle(400ms);
    }
    void shoot(const QString& name) { saveScreenshot(window.get(), m_prefix + name); }
    DesktopLayout* layoutOf(MainShellPage* shell) const { return shell->findChild<DesktopLayout*>(); }

    QList<FakeAccounts::CardStateAccount> cardAccounts;
    std::shared_ptr<AppConfigBundleService> bundle;
    std::shared_ptr<RegionService> region;
    QString m_prefix;
    bool m_dark = false;

private:
    std::unique_ptr<ConfigApi> m_configApi;
    RouteScope m_makers;
    AppContentFrame* m_frame = nullptr;
};

TEST_P(HomeScreenshotTest, TheThreeArrangementsTheLinksPanelAndItsSheet) {
    signInAs(account("plan-60@veskvpn.example"));
    MainShellPage* shell = showShell(variant().size);
    DesktopLayout* layout = layoutOf(shell);
    ASSERT_TRUE(layout);
    // 768 itself counts as wide: the other branch resizes to exactly that width and expects the
    // medium arrangement.
    const bool narrow = variant().size.width() < 768;
    // Pictures of a window other than the variant's name their size.
    const QString taller = narrow ? QStringLiteral("-576x540") : QString();
    if (narrow) {
        EXPECT_EQ(layout->arrangement(), DesktopLayout::Arrangement::compact);
        shoot("compact");
        // The compact arrangement has no links beside the button: they are seen in the narrow window made
        // taller.
        resize(QSize(variant().size.width(), 540));
        EXPECT_EQ(layout->arrangement(), DesktopLayout::Arrangement::medium);
        shoot("medium" + taller);
    } else {
        EXPECT_EQ(layout->arrangement(), DesktopLayout::Arrangement::full);
        shoot("full");
        resize(QSize(768, 540));
        EXPECT_EQ(layout->arrangement(), DesktopLayout::Arrangement::medium);
        shoot("medium");
        // Back to the variant's size, so the connected pictures need no size in their names. The
        // narrow window stays 540 high, which is why its later pictures carry the suffix.
        resize(variant().size);
    }

    // Connected in cn: the quick links beside the connect button.
    h->stack.connect();
    h->stack.event("connected");
    settle(600ms);
    HomeConnectSection* section = layout->connectionSection();
    ASSERT_TRUE(section && section->showsLinks());
    auto* panel = qobject_cast<QuickLinksPanel*>(section->linksContent());
    ASSERT_TRUE(panel);
    const QList<QuickLinkIcon*> icons = shell->findChildren<QuickLinkIcon*>();
    // The pointers were gathered once, so the icons must outlive the wait. An icon that failed
    // also stops loading, so this does not prove that it has an image.
    waitFor([&] { return std::none_of(icons.begin(), icons.end(), [](auto* icon) { return icon->isLoading(); }); });
    settle(2s);
    shoot("connected-links" + taller);

    click(panel->header());
    settle(600ms);
    auto* sheet = topPanelOf<QuickLinksSheet>(host);
    ASSERT_TRUE(sheet);
    const QList<QuickLinkIcon*> sheetIcons = sheet->findChildren<QuickLinkIcon*>();
    waitFor([&] {
        return std::none_of(sheetIcons.begin(), sheetIcons.end(), [](auto* icon) { return icon->isLoading(); });
    });
    settle(100ms);
    int images = 0;
    for (QuickLinkIcon* icon : sheetIcons) images += icon->hasImage() ? 1 : 0;
    // One link is meant to have no image: with six icons, five must have loaded.
    EXPECT_EQ(images, int(sheetIcons.size()) - 1) << "every icon but the missing one loaded";
    shoot("links-sheet" + taller);
    host->topModal()->close();
    settle(600ms);
}

TEST_P(HomeScreenshotTest, EveryCardStateFromTheFakeServicesAccounts) {
    struct Row {
        const char* email;
        const char* name;
        SubscriptionCardContent content;
    };
    const Row rows[] = {
        {"plan-60@veskvpn.example", "60pct", SubscriptionCardContent::status},
        {"plan-low@veskvpn.example", "low", SubscriptionCardContent::status},
        {"plan-depleted@veskvpn.example", "depleted", SubscriptionCardContent::status},
        {"plan-2days@veskvpn.example", "2days", SubscriptionCardContent::status},
        {"plan-hours@veskvpn.example", "hours", SubscriptionCardContent::status},
        {"plan-expired@veskvpn.example", "expired", SubscriptionCardContent::expired},
        {"plan-final@veskvpn.example", "expired-final", SubscriptionCardContent::expired},
        {"plan-unlimited@veskvpn.example", "unlimited", SubscriptionCardContent::status},
        {"plan-none@veskvpn.example", "no-plan", SubscriptionCardContent::noPlan},
    };
    // Catches an account added to the fake service without a row here, or the reverse.
    ASSERT_EQ(cardAccounts.size(), std::size(rows));
    h->stack.account.signIn();
    HomeController& home = h->enterShell();
    window->resize(variant().size);
    window->setAutoFillBackground(true);
    QWidget* board = scrollingBoard(window.get())->widget();
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    // The same three cards stay up through the whole loop, so each row also checks that they
    // follow a change of account.
    auto* full = new SubscriptionSummaryCard(home, false, board);
    auto* compact = new SubscriptionSummaryCard(home, true, board);
    auto* detail = new SubscriptionDetailCard(home, board);
    detail->setFixedWidth(260);
    column->addWidget(full);
    column->addWidget(compact);
    column->addWidget(detail, 0, Qt::AlignLeft);
    column->addStretch(1);
    window->show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.email);
        signInAs(account(row.email));
        settle(2500ms);
        EXPECT_EQ(full->contentKind(), row.content);
        EXPECT_EQ(detail->contentKind(), row.content);
        // Wrapped in QByteArray to compare the text; two plain char pointers would be compared by
        // address. For "low" this gives false, so the full card must show no banner.
        const bool soon = QByteArray(row.name) == "2days" || QByteArray(row.name) == "hours";
        EXPECT_EQ(full->expiryBanner() != nullptr, soon) << "depleted or far off: no banner";
        shoot(QStringLiteral("card-") + row.name);
    }
}

// An account whose data is used up, on the home screen as it opens: in the
// small window the compact card keeps the used-up row and its way to more data.
TEST_P(HomeScreenshotTest, TheHomeOfAnAccountWhoseDataIsUsedUp) {
    signInAs(account("plan-depleted@veskvpn.example"));
    MainShellPage* shell = showShell(variant().size);
    ASSERT_TRUE(layoutOf(shell));
    settle(2500ms);
    shoot("used-up");
}

TEST_P(HomeScreenshotTest, TheFirstLoadDimsTheBodyAndTheBar) {
    // The first attempt brings nothing; the retry waits 3 s of fake time.
    FakeService& service = h->stack.envelope.service;
    // The final 1 limits the error to one request, so the retry gets the service's usual answer.
    // Both paths are scripted before the shell opens and starts its load.
    service.setAnswer(QString::fromLatin1(UserApi::kInfoPath), FakeAnswer::error(500, "APP_INTERNAL", "busy"), 1);
    service.setAnswer(QString::fromLatin1(UserApi::kSubscribePath), FakeAnswer::error(500, "APP_INTERNAL", "busy"), 1);
    // Signs in without loading the account's data, unlike signInAs, so that the first load happens
    // under the shell.
    h->stack.account.signIn();
    showShell(variant().size);
    // showShell settles for 400 ms and then 600 ms, about 1 s of the 3 s retry wait, so the load
    // is still under way. A longer settle there could let the retry finish before the picture.
    ASSERT_TRUE(h->stack.account.user->loading());
    shoot("first-load");
    settle(3s);
    waitFor([&] { return !h->stack.account.user->loading(); });
}

INSTANTIATE_SCREEN_VARIANTS(HomeScreenshotTest);

}  // namespace
