/*
 * Opens the VPN settings screen in a test window, drives it with clicks and typed text, then
 * compares the rows, the settings controller, the store and the toasts. Screen and checks share
 * the fixture's `stack`, so a change made directly on a controller must show in the page as well.
 * Editors, sheets and dialogs appear on the overlay and are fetched with topPanel(). settle() has
 * to run after a click before its outcome is read, since fake time, queued tasks and writes move
 * on there. The last test reaches the screens through the router instead of building the page
 * itself.
 */
#include "connection/ui/vpn_settings_page.h"
#include "app/ui/app_routes.h"
#include "connection/ui/advanced_tun_section.h"
#include "connection/ui/direct_domains_page.h"
#include "connection/ui/per_app_routing_page.h"
#include "connection/ui/settings_choice_sheet.h"
#include "connection/ui/settings_rows.h"
#include "core/ui/frame/app_router.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "vpn_settings_screens_fixture.h"

using namespace std::chrono_literals;

namespace {

class VpnSettingsPageTest : public VpnScreensTest {
protected:
    // show() makes the window the page's parent, so the page goes with the window unless a test
    // deletes it earlier.
    VpnSettingsPage* openPage() { return show(new VpnSettingsPage(*stack.settings, *stack.vpn, &stack.networkStack)); }

    // Taps the value row, types `typed` and saves; answers the editor when it stays open.
    SettingsValueEditor* saveInEditor(SettingsValueRow* row, const QString& typed) {
        click(row);
        settle();
        SettingsValueEditor* editor = topPanel<SettingsValueEditor>();
        EXPECT_NE(editor, nullptr);
        if (!editor) return nullptr;
        retype(editor->field(), typed);
        click(editor->saveButton());
        settle();
        // Looked up again instead of returning `editor`: a saved editor has closed and is no
        // longer on top, so nullptr stands for success and a pointer for a refused value.
        return topPanel<SettingsValueEditor>();
    }

    // Taps the choice row and answers its sheet.
    SettingsChoiceSheet* openSheet(SettingsChoiceRow* row) {
        click(row);
        settle();
        return topPanel<SettingsChoiceSheet>();
    }
};

}  // namespace

TEST_F(VpnSettingsPageTest, TheMixedPortEditorKeepsRefusedPortsOpenAndSavesGoodOnes) {
    VpnSettingsPage* page = openPage();
    struct Case {
        const char* typed;
        bool saved;
        int port;
    };
    // The cases share one page and run in order, so `port` is what remains after each: the two
    // refused texts leave 2080 in place, then 1 and 65535, the ends of the valid range, are
    // stored.
    const Case cases[] = {{"0", false, 2080}, {"65536", false, 2080}, {"1", true, 1}, {"65535", true, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SettingsValueEditor* open = saveInEditor(page->mixedPortRow(), c.typed);
        if (c.saved) {
            EXPECT_EQ(open, nullptr) << "a saved port closes the editor";
        } else {
            ASSERT_NE(open, nullptr) << "a refused port keeps the editor open";
            EXPECT_EQ(open->field()->errorText(), appText("vpn_settings.mixed.port.invalid"));
            EXPECT_EQ(open->text(), QString::fromLatin1(c.typed)) << "the typed text stays";
            EXPECT_FALSE(open->isSaving());
            // A refused editor is still on the overlay; it is cancelled so that the next case
            // starts from a new one opened by the row.
            click(open->cancelButton());
            settle();
        }
        EXPECT_EQ(stack.settings->mixedPort(), c.port);
        EXPECT_EQ(page->mixedPortRow()->shownValue(), QString::number(c.port));
    }
    EXPECT_EQ(stack.storage.getInt("vpn.mixed.port", 0), 65535);
}

TEST_F(VpnSettingsPageTest, TheEditorTakesDigitsOnlyAndOpensOncePerFrame) {
    VpnSettingsPage* page = openPage();
    // No settle() comes between the two clicks, so the second arrives before fake time has moved
    // on.
    click(page->mixedPortRow());
    click(page->mixedPortRow());
    settle();
    EXPECT_EQ(host->modalLayers().size(), 1) << "two taps in one frame open one editor";
    SettingsValueEditor* editor = topPanel<SettingsValueEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "2080") << "the editor starts with the shown value";
    retype(editor->field(), "80a8b0");
    EXPECT_EQ(editor->text(), "8080");
}

TEST_F(VpnSettingsPageTest, TheMtuEditorTakes1280To65535AndAnEmptyTextMeansTheDefault) {
    VpnSettingsPage* page = openPage();
    AdvancedTunSection* advanced = page->advancedSection();
    EXPECT_FALSE(advanced->isExpanded()) << "the section opens collapsed";
    click(advanced->header());
    // Waits longer than the toggle animation, so that the reveal has reached 1 and the chevron its
    // half turn.
    settle(AdvancedTunSection::kToggleDuration + 50ms);
    EXPECT_DOUBLE_EQ(advanced->reveal(), 1);
    EXPECT_DOUBLE_EQ(advanced->chevronTurn(), 180);
    EXPECT_EQ(advanced->mtuRow()->shownValue(), appText("vpn_settings.advanced.mtu.default"));

    struct Case {
        const char* typed;
        bool saved;
        std::optional<int> mtu;
    };
    // `mtu` is the value after the case, carried from one to the next: 1279 is one below the
    // lowest and leaves no MTU, 65536 is one above the highest and leaves the 65535 of the case
    // before. The empty text is accepted and clears it.
    const Case cases[] = {{"1279", false, std::nullopt},
                          {"1280", true, 1280},
                          {"65535", true, 65535},
                          {"65536", false, 65535},
                          {"", true, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SettingsValueEditor* open = saveInEditor(advanced->mtuRow(), c.typed);
        if (c.saved) {
            EXPECT_EQ(open, nullptr);
        } else {
            ASSERT_NE(open, nullptr);
            EXPECT_EQ(open->field()->errorText(), appText("vpn_settings.advanced.mtu.invalid"));
            click(open->cancelButton());
            settle();
        }
        EXPECT_EQ(stack.settings->tunSettings().mtu, c.mtu);
    }
    EXPECT_EQ(advanced->mtuRow()->shownValue(), appText("vpn_settings.advanced.mtu.default"));
    // 0 is how "no MTU" is stored; the fallback of -1 shows that the key was written and is not
    // just missing.
    EXPECT_EQ(stack.storage.getInt("tun.mtu", -1), 0);
}

TEST_F(VpnSettingsPageTest, ChoosingMixedAsTheTunStackStoresNoChoice) {
    VpnSettingsPage* page = openPage();
    stack.account.drive(stack.settings->setTunStack(QString("gvisor")));
    SettingsChoiceRow* row = page->advancedSection()->stackRow();
    EXPECT_EQ(row->currentLabel(), appText("vpn_settings.advanced.stack.gvisor"));
    SettingsChoiceSheet* sheet = openSheet(row);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->items().size(), 3);
    click(sheet->items()[0]);
    settle();
    EXPECT_EQ(topPanel<SettingsChoiceSheet>(), nullptr);
    // Mixed, the first item, has no stored value of its own: choosing it sets nullopt, and the row
    // then shows the mixed label for nullopt.
    EXPECT_EQ(stack.settings->tunSettings().stack, std::nullopt);
    EXPECT_EQ(stack.storage.getString("tun.stack", "unset"), "");
    EXPECT_EQ(row->currentLabel(), appText("vpn_settings.advanced.stack.mixed"));
}

TEST_F(VpnSettingsPageTest, OnAV4OnlyNetworkTheV6OptionIsGreyedAndCannotBeChosen) {
    useNetwork(true, false);
    ASSERT_EQ(stack.networkStack.stack(), NetworkStack::v4Only);
    // The controller accepts v6 even on this network; it is the sheet that blocks a new choice of
    // it.
    stack.account.drive(stack.settings->setIpStack(VpnIpStack::v6));
    VpnSettingsPage* page = openPage();
    EXPECT_EQ(page->ipStackRow()->currentLabel(), appText("vpn_settings.ipStack.v6"))
        << "a stored v6 still shows as the current value";
    SettingsChoiceSheet* sheet = openSheet(page->ipStackRow());
    ASSERT_NE(sheet, nullptr);
    // The options are addressed by position: item 2 is v6 and item 1, clicked further down, is v4.
    SettingsChoiceItem* v6 = sheet->items()[2];
    EXPECT_TRUE(v6->isOptionDisabled());
    EXPECT_FALSE(sheet->items()[0]->isOptionDisabled());
    click(v6);
    settle();
    EXPECT_EQ(topPanel<SettingsChoiceSheet>(), sheet) << "a disabled option neither closes the sheet";
    EXPECT_EQ(stack.settings->ipStack(), VpnIpStack::v6) << "nor calls the handler";
    click(sheet->items()[1]);
    settle();
    EXPECT_EQ(topPanel<SettingsChoiceSheet>(), nullptr);
    EXPECT_EQ(stack.settings->ipStack(), VpnIpStack::v4);

    // The page stays open while the network is probed again; a sheet opened afterwards must offer
    // v6 without the page being rebuilt.
    useNetwork(true, true);
    ASSERT_EQ(stack.networkStack.stack(), NetworkStack::dual);
    sheet = openSheet(page->ipStackRow());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->items()[2]->isOptionDisabled()) << "the rows follow the measured stack";
}

TEST_F(VpnSettingsPageTest, TheCompatibilityWarningShowsOnlyInSystemProxyModeWithIpv6) {
    struct Case {
        TunnelMode mode;
        bool v6;
        bool shown;
    };
    // Both conditions are needed: the second case has IPv6 without system proxy mode, the third
    // system proxy mode without IPv6.
    const Case cases[] = {
        {TunnelMode::systemProxy, true, true}, {TunnelMode::tun, true, false}, {TunnelMode::systemProxy, false, false}};
    VpnSettingsPage* page = openPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(enumValueName(c.mode).toStdString() + (c.v6 ? " dual" : " v4"));
        useNetwork(true, c.v6);
        stack.vpn->setTunnelMode(c.mode);
        settle();
        // isVisibleTo() asks whether the warning would show if the page did, so whether the window
        // itself is on screen plays no part.
        EXPECT_EQ(page->compatWarning()->isVisibleTo(page), c.shown);
    }
}

TEST_F(VpnSettingsPageTest, TheRoutingGroupFollowsTheRegionAsTheDirectRowFollowsTheMode) {
    VpnSettingsPage* global = openPage();
    // In the global region the page has no such rows to give, so these are null rather than hidden
    // widgets.
    EXPECT_EQ(global->routeModeRow(), nullptr);
    EXPECT_EQ(global->directDomainsRow(), nullptr);
    delete global;

    stack.account.drive(stack.settings->setRegion(CoreRegion::cn));
    VpnSettingsPage* page = openPage();
    ASSERT_NE(page->routeModeRow(), nullptr);
    EXPECT_EQ(page->directDomainsRow()->subtitle(), appText("vpn_settings.direct.empty"));
    stack.account.drive(stack.settings->addDirectDomain("example.com"));
    EXPECT_EQ(page->directDomainsRow()->subtitle(), appText("vpn_settings.direct.count", {{"count", "1"}}));

    SettingsChoiceSheet* sheet = openSheet(page->routeModeRow());
    ASSERT_NE(sheet, nullptr);
    // The chosen mode is RoutingMode::proxy in the controller but "global" in the translation
    // keys; both stand for this second item.
    click(sheet->items()[1]);
    settle();
    EXPECT_EQ(stack.vpn->routingMode(), RoutingMode::proxy);
    EXPECT_EQ(page->routeModeRow()->subtitle(), appText("vpn_settings.routeMode.desc.global"));
    // The one domain was not removed; the row swaps its count for the inactive text because of the
    // mode.
    EXPECT_EQ(page->directDomainsRow()->subtitle(), appText("vpn_settings.direct.inactive"));
}

TEST_F(VpnSettingsPageTest, ResetAllAsksThenResetsTheStackPortAndTunButNotTheDomainsOrRouting) {
    // The IP stack, port and MTU are moved off their defaults and the lists are filled, so the
    // checks after the reset can tell what it cleared from what it kept.
    stack.account.drive(stack.settings->setRegion(CoreRegion::cn));
    stack.vpn->setRoutingMode(RoutingMode::proxy);
    stack.account.drive(stack.settings->setIpStack(VpnIpStack::v4));
    stack.account.drive(stack.settings->setMixedPort(7890));
    stack.account.drive(stack.settings->setTunMtu(1400));
    stack.account.drive(stack.settings->importDirectDomains("a.example\nb.example"));
    stack.account.drive(stack.settings->setActivePerAppList({"com.kept"}));
    VpnSettingsPage* page = openPage();

    click(page->resetAllRow());
    settle();
    ConfirmDialog* dialog = topPanel<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->confirmButton()->label(), appText("vpn_settings.resetAll"));
    click(dialog->confirmButton());
    settle();
    EXPECT_EQ(topPanel<ConfirmDialog>(), nullptr);
    EXPECT_EQ(stack.settings->ipStack(), VpnIpStack::auto_);
    EXPECT_EQ(stack.settings->mixedPort(), 2080);
    EXPECT_EQ(stack.settings->tunSettings(), TunSettings{});
    EXPECT_EQ(stack.settings->customDirectDomains(), (QStringList{"a.example", "b.example"}));
    EXPECT_EQ(stack.storage.getString("vpn.direct_domains"), R"(["a.example","b.example"])");
    EXPECT_EQ(stack.settings->perAppPackages(), QStringList{"com.kept"});
    EXPECT_EQ(stack.settings->region(), CoreRegion::cn);
    EXPECT_EQ(stack.vpn->routingMode(), RoutingMode::proxy);
    EXPECT_EQ(lastToast(), "success: " + appText("vpn_settings.resetAll.done"));
}

TEST_F(VpnSettingsPageTest, AFailingHelperResetKeepsItsDialogOpenWithAnErrorToast) {
    stack.host.fail(kAppleChannel, "compat.resetHelper", "helper_unavailable", "no helper");
    VpnSettingsPage* page = openPage();
    ASSERT_NE(page->helperResetRow(), nullptr) << "this build's channel ships the helper";
    click(page->helperResetRow());
    settle();
    ConfirmDialog* dialog = topPanel<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    click(dialog->confirmButton());
    settle();
    EXPECT_EQ(topPanel<ConfirmDialog>(), dialog) << "the dialog stays open";
    // No longer busy after the failure, so the same dialog can be confirmed once more, as it is
    // below with a host that answers.
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_EQ(stack.host.callsTo(kAppleChannel, "compat.resetHelper").size(), 1);
    ASSERT_FALSE(stack.toasts.shown.isEmpty());
    EXPECT_TRUE(lastToast().startsWith("error: "));
    EXPECT_EQ(stack.logLines("compat.resetHelper failed"),
              QStringList{"[W] compat.resetHelper failed: helper_unavailable no helper"});
    EXPECT_FALSE(stack.toasts.shown.contains("success: " + appText("vpn_settings.helper.reset.success")));

    stack.host.answer(kAppleChannel, "compat.resetHelper", QVariant());
    click(dialog->confirmButton());
    settle();
    EXPECT_EQ(topPanel<ConfirmDialog>(), nullptr);
    EXPECT_EQ(lastToast(), "success: " + appText("vpn_settings.helper.reset.success"));
}

TEST_F(VpnSettingsPageTest, TheSettingsRoutesShowTheScreensWithThePerAppSourceOfTheirRoute) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The router makes the pages itself, so the controller is passed through the registry and is
    // put there before start().
    registry.put<VpnSettingsController>(stack.settings);
    auto* router = new AppRouter(appRoutes(), unknownRoute(), window.get());
    router->setGeometry(window->rect());
    router->show();
    router->start("/settings/vpn");
    settle();
    EXPECT_NE(qobject_cast<VpnSettingsPage*>(router->currentPage()), nullptr);

    router->push("/settings/vpn/direct-domains");
    settle(AppRouter::kSlideDuration + 100ms);
    EXPECT_NE(qobject_cast<DirectDomainsPage*>(router->currentPage()), nullptr);
    router->pop();
    settle(AppRouter::kSlideDuration + 100ms);

    // No source is registered yet: the per-app route adds its own while it is open and removes it
    // when popped.
    EXPECT_FALSE(registry.isRegistered<InstalledAppSource>());
    router->push("/settings/vpn/per-app");
    settle(AppRouter::kSlideDuration + 100ms);
    auto* perApp = qobject_cast<PerAppRoutingPage*>(router->currentPage());
    ASSERT_NE(perApp, nullptr);
    EXPECT_NE(perApp->emptyState(), nullptr) << "this platform's source lists nothing";
    EXPECT_TRUE(registry.isRegistered<InstalledAppSource>());
    router->pop();
    settle(AppRouter::kSlideDuration + 100ms);
    EXPECT_FALSE(registry.isRegistered<InstalledAppSource>()) << "the source goes with its route";

    // A source registered beforehand is used instead, giving 4 rows from sampleApps(4), and the
    // route must not remove what it did not add.
    auto source = std::make_shared<FakeInstalledAppSource>();
    source->apps = sampleApps(4);
    registry.put<InstalledAppSource>(source);
    router->push("/settings/vpn/per-app");
    settle(AppRouter::kSlideDuration + 100ms);
    perApp = qobject_cast<PerAppRoutingPage*>(router->currentPage());
    ASSERT_NE(perApp, nullptr);
    EXPECT_EQ(perApp->rows().size(), 4) << "a registered source is used and stays";
    router->pop();
    settle(AppRouter::kSlideDuration + 100ms);
    EXPECT_TRUE(registry.isRegistered<InstalledAppSource>());

    // The router goes first and settle() runs pending deletions, so the pages are gone before the
    // services they use. The registry is a singleton; entries left behind would reach the tests
    // that follow.
    delete router;
    settle();
    registry.remove<InstalledAppSource>();
    registry.remove<VpnSettingsController>();
}
