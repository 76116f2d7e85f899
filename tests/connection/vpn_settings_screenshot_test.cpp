/*
 * Puts the settings screens of the VPN client into chosen states and saves a picture of each one,
 * once per screen variant. A test prepares the fixture's stack, shows a page built on it, drives
 * the page with clicks and typed text, and calls shoot(), which lets the window settle before it
 * is grabbed. Pages within a test share one window and one stack, so settings made for one page
 * carry over to the next. A test that needs a fresh page closes the previous one first.
 */
#include "connection/app_icon_cache.h"
#include "connection/ui/advanced_tun_section.h"
#include "connection/ui/direct_domains_page.h"
#include "connection/ui/per_app_routing_page.h"
#include "connection/ui/settings_rows.h"
#include "connection/ui/vpn_settings_page.h"
#include "core/ui/kit/primary_button.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "vpn_settings_screens_fixture.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

using namespace std::chrono_literals;

namespace {

class VpnSettingsScreenshotTest : public VpnScreensTest, public ScreenVariantTest {
protected:
    void SetUp() override {
        VpnScreensTest::SetUp();
        applyScreenVariant(window.get(), variant());
        window->setAutoFillBackground(true);
        // The icon cache is one instance for the whole process, so icons cached by an earlier test
        // could otherwise show up in this one's pictures.
        AppIconCache::instance().resetForTesting();
    }

    // Waits 600 ms of settling time first, so that a section, sheet or error that is still
    // changing has come to rest. Names must differ within a test, as the rest of the file name is
    // the same for the whole suite.
    void shoot(const QString& name) {
        settle(600ms);
        saveScreenshot(window.get(), shotName(QStringLiteral("vpnsettings"), name));
    }

    // Settling after the delete lets work queued by the destruction run before the next page is
    // shown. The caller's pointer is dangling afterwards.
    void closePage(QWidget* page) {
        delete page;
        settle();
    }
};

}  // namespace

TEST_P(VpnSettingsScreenshotTest, SettingsPageInBothRegionsWithTheAdvancedSectionOpen) {
    stack.vpn->setTunnelMode(TunnelMode::systemProxy);
    // The flags stand for IPv4 and IPv6, in that order: the v4-only test passes true and false.
    useNetwork(true, true);
    VpnSettingsPage* global = show(new VpnSettingsPage(*stack.settings, *stack.vpn, &stack.networkStack));
    global->advancedSection()->setExpanded(true);
    shoot("settings-global-advanced");
    closePage(global);

    // Region, domains, stack and MTU are changed while no page is shown, so the second page has to
    // pick them up as it is built.
    stack.vpn->setTunnelMode(TunnelMode::tun);
    stack.account.drive(stack.settings->setRegion(CoreRegion::cn));
    stack.account.drive(stack.settings->importDirectDomains("example.com\nintranet.example\ncorp.example.org"));
    stack.account.drive(stack.settings->setTunStack(QString("gvisor")));
    stack.account.drive(stack.settings->setTunMtu(1400));
    VpnSettingsPage* cn = show(new VpnSettingsPage(*stack.settings, *stack.vpn, &stack.networkStack));
    cn->advancedSection()->setExpanded(true);
    shoot("settings-cn-advanced");
    // The range of the bar follows the layout, so its maximum is read after shoot() has let the
    // expanded section settle.
    QScrollBar* bar = cn->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    shoot("settings-cn-advanced-bottom");
    closePage(cn);
}

TEST_P(VpnSettingsScreenshotTest, IpStackSheetOnAV4OnlyNetwork) {
    useNetwork(true, false);
    VpnSettingsPage* page = show(new VpnSettingsPage(*stack.settings, *stack.vpn, &stack.networkStack));
    click(page->ipStackRow());
    shoot("ip-stack-sheet-v4only");
}

TEST_P(VpnSettingsScreenshotTest, MixedPortEditorWithARefusedPort) {
    VpnSettingsPage* page = show(new VpnSettingsPage(*stack.settings, *stack.vpn, &stack.networkStack));
    click(page->mixedPortRow());
    settle();
    SettingsValueEditor* editor = topPanel<SettingsValueEditor>();
    ASSERT_NE(editor, nullptr);
    // 65535 is the highest port that fits in 16 bits, so 65536 is the smallest number that is too
    // large.
    retype(editor->field(), "65536");
    click(editor->saveButton());
    shoot("mixed-port-invalid");
}

TEST_P(VpnSettingsScreenshotTest, DirectDomainEditorEmptyWithRowsAndWithAnError) {
    DirectDomainsPage* page = show(new DirectDomainsPage(*stack.settings, *stack.vpn));
    shoot("direct-empty");
    stack.account.drive(stack.settings->importDirectDomains(
        "example.com\nintranet.example\ncorp.example.org\nstatic.cdn-provider.example\nvery-long-subdomain-name."
        "of-an-internal-service.department.corporation.example\nlocal.test"));
    shoot("direct-rows");
    // This domain is already among the imported rows, so adding it again brings up the error.
    retype(page->field(), "example.com");
    click(page->addButton());
    shoot("direct-error");
    // The mode changes under the open page, so this picture depends on the page following the
    // controller without being rebuilt.
    stack.vpn->setRoutingMode(RoutingMode::proxy);
    shoot("direct-proxy-mode");
}

TEST_P(VpnSettingsScreenshotTest, PerApplicationPageEmptyAndWithFortyApps) {
    EmptyInstalledAppSource empty;
    PerAppRoutingPage* page = show(new PerAppRoutingPage(*stack.settings, &empty));
    shoot("perapp-empty");
    closePage(page);

    FakeInstalledAppSource source;
    source.apps = sampleApps(40, 7);
    // Replaces one generated name, so that the list shows a two-line row among short ones.
    source.apps[0].name = "A application with a rather long display name that needs two lines to show";
    stack.account.drive(stack.settings->setActivePerAppList({"com.app.02", "com.app.03", "com.app.07"}));
    auto* apps = show(new PerAppRoutingPage(*stack.settings, &source));
    shoot("perapp-40");
    apps->setHideSystemApps(false);
    click(apps->filterButton());
    shoot("perapp-40-filters");
}

// The TEST_P bodies above run only through this instantiation, once for each variant.
INSTANTIATE_SCREEN_VARIANTS(VpnSettingsScreenshotTest);
