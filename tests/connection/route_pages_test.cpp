/*
 * Opens every route of the app in a real content frame and checks that its controls can be reached
 * and its scroll bars are the kit's. SetUp registers the services the pages look up, fills the
 * lists, and only then builds the router and frame. The test is repeated for each screen variant,
 * and for some of them also at a large size. Screenshots are taken of a few chosen pages.
 */
#include "account/credentials_store.h"
#include "api/config_api.h"
#include "api/site_config_service.h"
#include "app/boot_controller.h"
#include "app/ui/app_routes.h"
#include "connection/app_icon_cache.h"
#include "connection/installed_app_source.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/kit/app_scroll_bar.h"
#include "support/reachable_controls.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "vpn_settings_screens_fixture.h"

#include <QScrollBar>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

// Every route of the app's table in the window's frame (title strip and
// offline banner host), over the connection stack and the sign-in
// services, at the smallest window (576 × 448), the first window
// (768 × 720) and a large one (1600 × 1000).
class RoutePagesTest : public VpnScreensTest, public ScreenVariantTest {
protected:
    // The base SetUp comes first, since the window, the overlay host and the connection stack used
    // below are its work. Services go into the registry before any page is opened.
    void SetUp() override {
        VpnScreensTest::SetUp();
        applyScreenLook(window.get(), variant());
        dark = variant().dark;
        window->setAutoFillBackground(true);
        AppIconCache::instance().resetForTesting();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.put<VpnSettingsController>(stack.settings);
        site = std::make_shared<SiteConfigService>(configApi, *stack.account.storage);
        credentials = std::make_shared<CredentialsStore>(*stack.envelope.secureStore, *stack.account.storage);
        registry.put<SiteConfigService>(site);
        registry.put<CredentialsStore>(credentials);
        source = std::make_shared<FakeInstalledAppSource>();
        source->apps = sampleApps(30, 7);
        registry.put<InstalledAppSource>(source);
        // Must be off before the router opens /splash. The switch is static and outlives the test,
        // so TearDown turns it back on.
        BootController::setAutoStartForTesting(false);
        // Content for the lists.
        stack.account.drive(stack.settings->setRegion(CoreRegion::cn));
        stack.account.drive(stack.settings->importDirectDomains("example.com\nintranet.example\ncorp.example.org"));

        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        router = new AppRouter(appRoutes(), unknownRoute());
        frame = new AppContentFrame(router, 1.0);
        layout->addWidget(frame);
        // The frame joined the window after the overlay host and would be stacked above it;
        // raising the host puts dialogs and menus back on top.
        host->raise();
        router->start("/splash");
        settle();
    }

    void TearDown() override {
        // The frame goes first, and settling lets deferred deletions run, while the services its
        // pages use are still registered. The base TearDown comes last, because the services
        // registered here refer to its stack.
        delete frame;
        settle();
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.remove<InstalledAppSource>();
        registry.remove<CredentialsStore>();
        registry.remove<SiteConfigService>();
        registry.remove<VpnSettingsController>();
        BootController::setAutoStartForTesting(true);
        VpnScreensTest::TearDown();
    }

    void open(const QString& path) {
        // Replaces the whole page stack, so no earlier route stays beneath the one under test. The
        // transition is ended at once, and the 600 ms leave time for the page's own work.
        router->replaceAll(path);
        router->finishTransition();
        settle(600ms);
    }

    // Turns a path into a file name part: /settings/vpn/per-app loses its first slash and becomes
    // settings-vpn-per-app.
    QString name(const QString& route) const {
        QString page = route.mid(1);
        page.replace(u'/', u'-');
        return shotName(QStringLiteral("route"), page);
    }

    bool dark = false;
    ConfigApi configApi{*stack.envelope.api};
    std::shared_ptr<SiteConfigService> site;
    std::shared_ptr<CredentialsStore> credentials;
    std::shared_ptr<FakeInstalledAppSource> source;
    AppRouter* router = nullptr;
    AppContentFrame* frame = nullptr;
};

}  // namespace

TEST_P(RoutePagesTest, EveryRouteCanBeUsedAtTheSmallestAndALargeWindow) {
    const QStringList pictured{"/splash", "/login", "/settings/vpn", "/settings/vpn/per-app",
                               "/settings/vpn/direct-domains"};
    // The large window once per look, with the first window's variants.
    QList<QSize> sizes{variant().size};
    if (variant().size == QSize(768, 720)) sizes << QSize(1600, 1000);
    for (const QSize size : sizes) {
        window->resize(size);
        for (const AppRoute& route : appRoutes()) {
            QString path = route.name;
            // Route names hold placeholders, so sample values are filled in to get a path that can
            // be opened. The check below compares with the unfilled name, which shows that the
            // path led to this route and not to another or the unknown one.
            path.replace(":tradeNo", "T1").replace(":id", "7");
            open(path);
            ASSERT_EQ(router->currentRouteName(), route.name);
            const std::string where =
                path.toStdString() + " at " + std::to_string(size.width()) + " x " + std::to_string(size.height());
            expectControlsReachable(window.get(), where);
            // Every scroll bar on a page is the kit's.
            for (QScrollBar* bar : router->currentPage()->findChildren<QScrollBar*>())
                EXPECT_NE(qobject_cast<AppScrollBar*>(bar), nullptr) << where;
            // The chosen pages are listed by route name. The size check leaves the additional
            // large window without pictures, so each variant pictures a page once.
            if (pictured.contains(route.name) && size == variant().size) saveScreenshot(window.get(), name(path));
        }
    }
}

INSTANTIATE_SCREEN_VARIANTS(RoutePagesTest);
