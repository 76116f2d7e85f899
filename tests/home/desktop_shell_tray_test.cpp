/*
 * Drives the desktop shell controller against a fake tray, window and native host, and checks the
 * menu, tooltip and icon it produces. A test arranges the account, nodes and connection in the
 * shared stack, calls init, then sends events or menu ids. Results are read in two places: from
 * the controller, which answers from the current state, and from the fake tray, which gets its
 * tooltip and menu only after a short debounce. That is why fake time is advanced by 150 ms before
 * the native menu is inspected. Nothing reaches the tray until init has run.
 */
#include "desktop_shell_stack.h"

#include "api/scoped_app_settings.h"

#include "core/app_translations.h"
#include "tv/country_flag.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The ids of a menu's entries, "-" for a separator.
QStringList idsOf(const QList<TrayMenuItem>& items) {
    QStringList ids;
    for (const TrayMenuItem& item : items) ids << (item.separator ? QStringLiteral("-") : item.id);
    return ids;
}

// Searches depth first, so a node inside a country submenu is found from the top menu. The result
// points into the given list: with a temporary such as menu() it is valid only until the end of
// that expression. A missing id gives nullptr.
const TrayMenuItem* find(const QList<TrayMenuItem>& items, const QString& id) {
    for (const TrayMenuItem& item : items) {
        if (item.id == id) return &item;
        if (item.children)
            if (const TrayMenuItem* inside = find(*item.children, id)) return inside;
    }
    return nullptr;
}

// Looks the text up in the locale in force at the call, which the fixture sets to en_US, so a call
// has to come after SetUp.
QString tr(const char* key) {
    return appText(QString::fromLatin1(key));
}

// The translations are a process-wide singleton, so the locale is saved, replaced and put back
// around each test. The stack is a member, which means its controller is constructed before SetUp
// changes the locale and destroyed after TearDown has restored it.
class DesktopShellTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
    }
    void TearDown() override { AppTranslations::instance().setCurrentLocale(m_savedLocale); }

    // Signed in with nodes in Japan and the United States (the first selected).
    void signedInWithNodes() {
        // The tests that call this rely on nodes 1 to 4 being in the list, with node 1 selected.
        s.stack.account.signIn();
        s.stack.useNodes(nodeList({"JP", "US"}, 2));
    }
    // Built from the controller's state at the call, so it shows a change without waiting for the
    // tray's debounce.
    QList<TrayMenuItem> menu() const { return s.shell->buildTrayMenu(); }
    int startCalls() const { return s.stack.startCalls(); }
    // Adds up the stop calls of both kinds of tunnel, so an expectation holds whichever mode was
    // running.
    int stopCalls() const {
        return int(s.stack.host.callsTo(kAppleChannel, "tun.stop").size() +
                   s.stack.host.callsTo(kAppleChannel, "compat.stop").size());
    }

    DesktopShellStack s;

private:
    std::optional<QString> m_savedLocale;
};

}  // namespace

TEST_F(DesktopShellTrayTest, SignedOutTheMenuHoldsOnlyTheWindowEntriesAndTheTooltipKeepsTheStatus) {
    s.init();
    // The first refresh after init is debounced. Without this wait the fake tray would not have
    // its menu and tooltip yet.
    s.advance(150ms);
    EXPECT_EQ(idsOf(menu()), (QStringList{"launch_at_startup", "-", "hide", "-", "quit"}));
    // The tick is expected although the stack answers login.status with notRegistered; it is the
    // answer to login.setEnabled that says enabled.
    EXPECT_EQ(menu()[0].label, tr("desktop.launch_at_startup") + " ✓");
    EXPECT_EQ(
        FakeTrayBackend::labelsOf(s.tray.contextMenu()),
        (QStringList{tr("desktop.launch_at_startup") + " ✓", "-", tr("tray.menu.hide"), "-", tr("tray.menu.quit")}));
    EXPECT_EQ(s.tray.tooltip(), "VeskVPN · " + tr("tray.status.disconnected"));
    EXPECT_TRUE(s.tray.iconVisible());
    EXPECT_TRUE(s.tray.rightClickOpensMenu());
    EXPECT_EQ(s.tray.imageFile(), ":/assets/icons/tray/tray_idle.png");
    EXPECT_TRUE(s.tray.imageIsTemplate());
}

TEST_F(DesktopShellTrayTest, TheVpnSectionFollowsTheStatusModeAndTamperFlag) {
    signedInWithNodes();
    s.init();
    const QString connectedTo = tr("tray.status.connected") + " · node 1";
    const QStringList modes{"mode_tun", "mode_compat"};

    // Disconnected.
    EXPECT_EQ(idsOf(s.shell->buildVpnMenuSection()),
              (QStringList{"connect", "-", "nodes", "-"} + modes + QStringList{"-"}));
    EXPECT_FALSE(find(menu(), "connect")->disabled);
    EXPECT_EQ(find(menu(), "mode_tun")->label, tr("tray.menu.mode_tun") + " ✓");
    EXPECT_EQ(find(menu(), "mode_compat")->label, tr("tray.menu.mode_compat"));

    // Connected in TUN mode: the colour image, no local addresses.
    s.connectIn(TunnelMode::tun);
    EXPECT_EQ(s.shell->currentTrayIcon(), TrayIcon::active);
    EXPECT_EQ(idsOf(s.shell->buildVpnMenuSection()),
              (QStringList{"_status", "disconnect", "-", "nodes", "-"} + modes + QStringList{"-"}));
    EXPECT_EQ(find(menu(), "_status")->label, connectedTo);
    // The status line only informs: it is disabled, and its id does nothing when passed to
    // onTrayMenuAction.
    EXPECT_TRUE(find(menu(), "_status")->disabled);
    EXPECT_EQ(s.shell->trayTooltip(), "VeskVPN · " + connectedTo);

    // Disconnecting: the status line reads connecting, the tooltip disconnected.
    s.stack.event("disconnecting");
    ASSERT_EQ(s.stack.vpn->status(), VpnStatus::disconnecting);
    EXPECT_EQ(find(menu(), "_status")->label, tr("tray.status.connecting"));
    // While the tunnel goes down the entry is already connect and no longer disconnect, but it
    // cannot be used yet, and neither can the nodes.
    EXPECT_TRUE(find(menu(), "connect")->disabled);
    EXPECT_FALSE(find(menu(), "mode_tun")->disabled) << "the modes are never disabled";
    EXPECT_TRUE(find(menu(), "node_2")->disabled);
    EXPECT_EQ(s.shell->trayTooltip(), "VeskVPN · " + tr("tray.status.disconnected"));
    // Ends the TUN session, so the system proxy part below starts from a disconnected state.
    s.stack.event("disconnected");

    // System proxy, tampered: the partial image, the addresses and the restore.
    s.connectIn(TunnelMode::systemProxy);
    ASSERT_EQ(s.stack.vpn->status(), VpnStatus::connected);
    // Clearing the proxy through the bridge leaves the connection up with its proxy gone, which is
    // what raises the tamper flag. The status stays connected, so only the flag can account for
    // the partial icon.
    s.drive(s.stack.vpn->bridge().clearProxy());
    ASSERT_TRUE(s.stack.vpn->proxyTampered());
    EXPECT_EQ(s.shell->currentTrayIcon(), TrayIcon::partial);
    // Kept in a variable so that the id list and the lookups below describe the same build of the
    // section.
    const QList<TrayMenuItem> section = s.shell->buildVpnMenuSection();
    EXPECT_EQ(idsOf(section), (QStringList{"_status", "disconnect", "-", "nodes", "-"} + modes +
                               QStringList{"-", "_proxy_http", "_proxy_socks", "restore_proxy", "-"}));
    EXPECT_EQ(find(section, "mode_compat")->label, tr("tray.menu.mode_compat") + " ✓");
    EXPECT_EQ(find(section, "_proxy_http")->label, "HTTP  127.0.0.1:2080");
    EXPECT_EQ(find(section, "_proxy_socks")->label, "SOCKS5  127.0.0.1:2080");
    EXPECT_TRUE(find(section, "_proxy_http")->disabled);
    EXPECT_FALSE(find(section, "restore_proxy")->disabled);
}

TEST_F(DesktopShellTrayTest, ConnectedWithoutASelectedNodeTheStatusStandsAlone) {
    s.stack.account.signIn();
    // With an empty list nothing is selected, so there is no node name to put after the status.
    s.stack.useNodes({}, false);
    s.init();
    s.connectIn(TunnelMode::tun);
    ASSERT_EQ(s.stack.vpn->status(), VpnStatus::connected) << "the fake host connects without a node";
    EXPECT_EQ(find(menu(), "_status")->label, tr("tray.status.connected"));
    EXPECT_EQ(s.shell->trayTooltip(), "VeskVPN · " + tr("tray.status.connected"));
    // No nodes: neither the submenu nor its separator.
    EXPECT_EQ(idsOf(s.shell->buildVpnMenuSection()),
              (QStringList{"_status", "disconnect", "-", "mode_tun", "mode_compat", "-"}));
}

TEST_F(DesktopShellTrayTest, TheNodeSubmenusGroupByCountryInListOrderAndMarkTheSelection) {
    s.stack.account.signIn();
    // The two US nodes are apart in the list, one node has no country code and one has a code
    // without a translated name. Groups follow the first appearance of each code: 7 opens US, 3
    // opens JP, 9 joins US, 4 falls under XX and 5 opens QQ.
    QList<ServerNode> nodes{testNode(7, "US", true, "LA & co"), testNode(3, "JP", true, "Tokyo"),
                            testNode(9, "US", true, "NY"), testNode(4, "", true, "Nowhere"),
                            testNode(5, "QQ", true, "Qland")};
    s.stack.useNodes(nodes, false);
    // This is node 9, so the selection mark belongs on the second US entry, and the US label has
    // to carry the current mark as well.
    s.stack.serverList.selectNode(nodes[2]);
    s.stack.serverList.recordLatency(9, 42);
    s.stack.serverList.recordLatency(3, 180);
    s.init();
    const QList<TrayMenuItem> items = menu();
    const TrayMenuItem* list = find(items, "nodes");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->label, tr("tray.menu.nodes"));
    ASSERT_TRUE(list->children);
    EXPECT_EQ(idsOf(*list->children), (QStringList{"country_US", "country_JP", "country_XX", "country_QQ"}));
    const QList<TrayMenuItem>& countries = *list->children;
    EXPECT_EQ(countries[0].label, "🇺🇸 " + tr("country.US") + " [" + tr("tray.menu.current") + "]");
    EXPECT_EQ(countries[1].label, "🇯🇵 " + tr("country.JP"));
    EXPECT_EQ(countries[2].label, "🌐 " + tr("country.unknown"));
    EXPECT_EQ(countries[3].label, countryFlagEmoji(nodes[4]) + " QQ") << "a code without a name shows itself";
    EXPECT_EQ(idsOf(*countries[0].children), (QStringList{"node_7", "node_9"}));
    // The selected node starts with », the others with three spaces in its place. A latency is
    // appended only where one was recorded, so node 7 ends with its name.
    EXPECT_EQ((*countries[0].children)[0].label, "   LA & co");
    EXPECT_EQ((*countries[0].children)[1].label, "» NY · 42ms");
    EXPECT_EQ((*countries[1].children)[0].label, "   Tokyo · 180ms");
    EXPECT_FALSE((*countries[0].children)[0].disabled);

    // The native menu carries the same tree; only entries with an id listen.
    s.advance(150ms);
    const QList<FakeTrayBackend::Entry> native = s.tray.contextMenu();
    const FakeTrayBackend::Entry* nodesEntry = nullptr;
    // The loop runs over a local copy that lives to the end of the test, so the pointer kept here
    // stays valid.
    for (const FakeTrayBackend::Entry& entry : native)
        if (entry.label == tr("tray.menu.nodes")) nodesEntry = &entry;
    ASSERT_NE(nodesEntry, nullptr);
    EXPECT_TRUE(nodesEntry->submenu);
    EXPECT_FALSE(nodesEntry->clickable) << "a submenu entry gets no click listener";
    ASSERT_EQ(nodesEntry->children.size(), 4);
    EXPECT_TRUE(nodesEntry->children[0].submenu);
    EXPECT_EQ(FakeTrayBackend::labelsOf(nodesEntry->children[0].children), (QStringList{"   LA & co", "» NY · 42ms"}));
    EXPECT_TRUE(nodesEntry->children[0].children[0].clickable);
    // Nothing is connected, so there is no status line and the first native entry is connect.
    const FakeTrayBackend::Entry& status = native[0];
    EXPECT_EQ(status.label, tr("tray.menu.connect"));
    EXPECT_TRUE(status.clickable);
}

TEST_F(DesktopShellTrayTest, ANodeChosenWhileConnectedReconnectsAfterAPauseAndOtherwiseIsOnlySelected) {
    signedInWithNodes();
    s.init();
    s.connectIn(TunnelMode::tun);
    // connectIn has already caused start calls, so the reconnect is counted from this number.
    const int starts = startCalls();
    // Lets the native menu catch up first, because choose() picks from the menu the tray holds.
    // The label it is given includes the three spaces of an unselected node.
    s.advance(150ms);
    ASSERT_TRUE(s.tray.choose("   node 3"));
    s.stack.settle(5ms);
    EXPECT_EQ(s.stack.serverList.selectedNode()->id, 3);
    EXPECT_EQ(stopCalls(), 1);
    // The reconnect is a stop, the native side's disconnected event, a pause of 300 ms and then a
    // start. 290 ms falls just short of the pause, and the further 20 ms brings the total to 310.
    s.stack.event("disconnected");
    s.advance(290ms);
    EXPECT_EQ(startCalls(), starts) << "the connect waits 300 ms";
    s.advance(20ms);
    s.stack.waitFor([&] { return startCalls() > starts; });
    EXPECT_EQ(startCalls(), starts + 1);

    // While connecting only the selection changes.
    s.stack.host.clearCalls();
    s.stack.event("connecting");
    ASSERT_EQ(s.stack.vpn->status(), VpnStatus::connecting);
    s.drive(s.shell->onTrayMenuAction("node_4"));
    EXPECT_EQ(s.stack.serverList.selectedNode()->id, 4);
    // Longer than the 300 ms pause, so a reconnect that was wrongly scheduled would have made its
    // start call by now.
    s.advance(400ms);
    EXPECT_EQ(stopCalls(), 0);
    EXPECT_EQ(startCalls(), 0);

    // Ids that are no number, or no node of the list, do nothing.
    for (const char* id : {"node_", "node_x1", "node_+1", "node_99", "country_JP", "_status", "nodes"}) {
        // A sign is refused too: read leniently, node_+1 would select node 1. node_99 is well
        // formed but not in the list.
        s.drive(s.shell->onTrayMenuAction(QString::fromLatin1(id)));
        EXPECT_EQ(s.stack.serverList.selectedNode()->id, 4) << id;
    }
    EXPECT_EQ(stopCalls(), 0);
}

TEST_F(DesktopShellTrayTest, QuitDisconnectsOnlyAConnectedOrConnectingVpnBeforeItEndsTheWindow) {
    struct Case {
        const char* what;
        std::vector<const char*> events;
        int stops;
    };
    // The events are replayed in order after connect(). The disconnecting case needs connected
    // first, so that there is a session to go down; quitting then sends no second stop.
    const Case cases[] = {
        {"connected", {"connected"}, 1},
        {"connecting", {"connecting"}, 1},
        {"disconnecting", {"connected", "disconnecting"}, 0},
        {"disconnected", {}, 0},
    };
    for (const Case& c : cases) {
        // Quitting destroys the window, so each case gets its own stack. It replaces the close
        // dialog presenter that the fixture's stack installed, and its destructor resets the
        // shared hooks, so s is not used in this test.
        DesktopShellStack each;
        each.stack.account.signIn();
        each.stack.useNodes(nodeList({"JP"}, 1));
        each.init();
        if (!c.events.empty()) each.stack.connect();
        for (const char* event : c.events) each.stack.event(event);
        // Drops what the preparation sent, so the count below covers only what quit sends.
        each.stack.host.clearCalls();
        each.drive(each.shell->onTrayMenuAction("quit"));
        // No case changes the tunnel mode, which starts as TUN, so counting one kind of stop is
        // enough.
        const int stops = int(each.stack.host.callsTo(kAppleChannel, "tun.stop").size());
        EXPECT_EQ(stops, c.stops) << c.what;
        EXPECT_TRUE(each.window.destroyed) << c.what;
    }
}

TEST_F(DesktopShellTrayTest, TheOtherEntriesRunTheirActions) {
    signedInWithNodes();
    // Has to precede init: with the login item already enabled, start-up sends no
    // login.setEnabled, and the list checked below holds just the false sent from the menu.
    s.loginStatus("enabled");
    s.init();

    s.drive(s.shell->onTrayMenuAction("hide"));
    EXPECT_FALSE(s.window.shown);
    // The menu ends with the window entry, a separator and quit, so this finds the window entry
    // whatever the VPN section above it holds.
    EXPECT_EQ(idsOf(menu()).mid(idsOf(menu()).size() - 3), (QStringList{"show", "-", "quit"}));
    s.drive(s.shell->onTrayMenuAction("show"));
    EXPECT_TRUE(s.window.shown);

    // The window's own state counts first: shown behind the tray's back.
    s.window.shown = false;
    // The id matches no action, yet afterwards windowVisible() agrees with the window and not with
    // the earlier show.
    s.drive(s.shell->onTrayMenuAction("nothing"));
    EXPECT_FALSE(s.shell->windowVisible());

    s.drive(s.shell->onTrayMenuAction("mode_compat"));
    EXPECT_EQ(s.stack.vpn->tunnelMode(), TunnelMode::systemProxy);
    s.drive(s.shell->onTrayMenuAction("mode_tun"));
    EXPECT_EQ(s.stack.vpn->tunnelMode(), TunnelMode::tun);

    s.loginAnswer("notRegistered");
    s.drive(s.shell->onTrayMenuAction("launch_at_startup"));
    EXPECT_FALSE(s.shell->launchAtStartup());
    EXPECT_EQ(s.loginSets(), QList<bool>{false});

    // Connect goes straight to the connection.
    s.stack.running.push_back(std::make_unique<TaskProbe<void>>(s.shell->onTrayMenuAction("connect")));
    EXPECT_TRUE(s.stack.waitFor([&] { return startCalls() == 1; }));

    // A click on the icon brings the window back.
    s.window.shown = false;
    s.tray.clickIcon();
    s.stack.settle(5ms);
    EXPECT_TRUE(s.window.shown);
    EXPECT_TRUE(s.shell->windowVisible());
}

TEST_F(DesktopShellTrayTest, TheImageFollowsAtOnceWhileTooltipAndMenuWaitForTheLastOfABurst) {
    signedInWithNodes();
    s.init();
    s.advance(150ms);
    const int tooltips = s.tray.callCount("setIconTooltip");
    const int menus = s.tray.callCount("setContextMenu");
    ASSERT_EQ(tooltips, 1) << "the install schedules the first refresh";

    s.connectIn(TunnelMode::tun);
    EXPECT_EQ(s.tray.imageFile(), ":/assets/icons/tray/tray_active.png") << "before the refresh";
    EXPECT_FALSE(s.tray.imageIsTemplate());
    // Traced from here: a change at 0 ms, another at 100 ms, and at 200 ms still no refresh,
    // because only 100 ms have passed since the last one. At 260 ms the wait is over and the whole
    // burst has cost one refresh.
    s.stack.serverList.recordLatency(1, 30);
    s.advance(100ms);
    s.stack.serverList.recordLatency(2, 40);
    s.advance(100ms);
    EXPECT_EQ(s.tray.callCount("setIconTooltip"), tooltips) << "each change restarts the wait";
    s.advance(60ms);
    EXPECT_EQ(s.tray.callCount("setIconTooltip"), tooltips + 1);
    EXPECT_EQ(s.tray.callCount("setContextMenu"), menus + 1);
    EXPECT_EQ(s.tray.liveMenus(), 4) << "the replaced menu was disposed (the menu, the nodes and two countries)";
    EXPECT_FALSE(s.shell->isTrayRefreshPending());

    // An image that does not load keeps the previous one; the icon stays visible.
    s.tray.unreadableFiles.insert(":/assets/icons/tray/tray_idle.png");
    // The state moves to idle although its picture cannot be loaded, so from here the state and
    // the shown image differ.
    s.stack.event("disconnected");
    EXPECT_EQ(s.shell->trayIconState(), TrayIcon::idle);
    EXPECT_EQ(s.tray.imageFile(), ":/assets/icons/tray/tray_active.png");
    EXPECT_TRUE(s.tray.iconVisible());
}

TEST_F(DesktopShellTrayTest, NothingReachesTheTrayBeforeTheControllerIsInitialised) {
    signedInWithNodes();
    // The controller exists but init is never called. Events, latencies and direct calls must all
    // be dropped, not kept for later.
    s.connectIn(TunnelMode::tun);
    s.stack.serverList.recordLatency(1, 30);
    s.shell->updateTrayIcon();
    s.shell->refreshTray();
    s.shell->setDockVisible(false);
    // Twice the time the other tests allow for a refresh, so a timer started by mistake would have
    // fired.
    s.advance(300ms);
    EXPECT_TRUE(s.tray.calls.isEmpty());
    EXPECT_FALSE(s.shell->isTrayRefreshPending());
}

TEST_F(DesktopShellTrayTest, TheTrayImagesAreThreeImagesOfTheLogo) {
    struct Case {
        TrayIcon state;
        bool isTemplate;
    };
    for (const Case c : {Case{TrayIcon::idle, true}, Case{TrayIcon::partial, true}, Case{TrayIcon::active, false}}) {
        const QString file = TrayService::assetFile(trayIconAsset(c.state));
        const QImage image(file);
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        EXPECT_EQ(image.size(), QSize(64, 64));
        EXPECT_EQ(trayIconIsTemplate(c.state), c.isTemplate);
        // Template images are one grey in their shape; the active one is in colour.
        QSet<QRgb> colours;
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Soft edges are partly transparent, so pixels below this alpha are left out of
                // the colour count.
                if (pixel.alpha() < 250) continue;
                ++opaque;
                // rgb() ignores the alpha, so pixels that differ only in alpha between 250 and 255
                // count as one colour.
                colours.insert(pixel.rgb());
            }
        // Of 4096 pixels at least 301 must be opaque; otherwise an almost empty picture could pass
        // the one-colour check.
        EXPECT_GT(opaque, 300) << file.toStdString();
        if (c.isTemplate) {
            EXPECT_EQ(colours.size(), 1) << file.toStdString();
        } else {
            EXPECT_GT(colours.size(), 50) << file.toStdString();
        }
    }
}

// The menu and the tooltip follow a language chosen in the app, both ways.
TEST_F(DesktopShellTrayTest, TheMenuAndTooltipFollowTheLanguageChosenInTheApp) {
    ScopedAppSettings settings;
    signedInWithNodes();
    // The language is set through the settings controller, as a choice in the app would be, and
    // not directly on AppTranslations as in SetUp.
    s.drive(settings.controller().setLocaleMode(LocaleMode::enUS));
    s.init();
    s.advance(150ms);
    const auto labelsIn = [](const char* locale) {
        // Reads the named locale's own table and not tr(), so the expected labels do not move with
        // the current language.
        const TranslationTable& table = *AppTranslations::instance().table(QString::fromLatin1(locale));
        QStringList labels;
        for (const char* key : {"tray.menu.connect", "tray.menu.nodes", "tray.menu.mode_tun", "tray.menu.mode_compat",
                                "desktop.launch_at_startup", "tray.menu.hide", "tray.menu.quit"})
            labels << table.value(QString::fromLatin1(key));
        // Index 2 is the TUN mode and index 4 is launch at startup, the two entries ticked in this
        // state. Both positions depend on the order of the keys above.
        labels[2] += " ✓";
        labels[4] += " ✓";
        return labels;
    };
    const auto shownLabels = [this] {
        QStringList labels = FakeTrayBackend::labelsOf(s.tray.contextMenu());
        // The labels are those of the top level only, so country and node names play no part in
        // the comparison.
        labels.removeAll("-");
        return labels;
    };
    const auto tooltipIn = [](const char* locale) {
        return "VeskVPN · " +
               AppTranslations::instance().table(QString::fromLatin1(locale))->value("tray.status.disconnected");
    };
    ASSERT_EQ(shownLabels(), labelsIn("en_US"));
    // If both tables held the same texts, the checks below would pass without any change of
    // language.
    ASSERT_NE(labelsIn("en_US"), labelsIn("zh_CN"));

    s.drive(settings.controller().setLocaleMode(LocaleMode::zhCN));
    s.advance(150ms);
    EXPECT_EQ(shownLabels(), labelsIn("zh_CN"));
    EXPECT_EQ(s.tray.tooltip(), tooltipIn("zh_CN"));

    s.drive(settings.controller().setLocaleMode(LocaleMode::enUS));
    s.advance(150ms);
    EXPECT_EQ(shownLabels(), labelsIn("en_US"));
    EXPECT_EQ(s.tray.tooltip(), tooltipIn("en_US"));
}

// The show or hide entry is decided when the menu opens: a window that
// changed after the last refresh (hidden from the menu, then given the focus
// back as the menu closed; or shown or hidden by the desktop without a word)
// is offered the entry that acts on it.
TEST_F(DesktopShellTrayTest, TheShowOrHideEntryFollowsTheWindowWhenTheMenuOpens) {
    s.init();
    s.advance(150ms);
    const auto windowEntry = [this] {
        // openMenu() stands for the user opening the menu, unlike contextMenu(), which reads what
        // the last refresh left. The window entry is third from the end, before a separator and
        // quit.
        const QStringList labels = FakeTrayBackend::labelsOf(s.tray.openMenu());
        return labels.size() >= 3 ? labels[labels.size() - 3] : QString();
    };
    ASSERT_EQ(windowEntry(), tr("tray.menu.hide"));

    ASSERT_TRUE(s.tray.choose(tr("tray.menu.hide")));
    s.stack.settle(5ms);
    ASSERT_FALSE(s.window.shown);
    // The focus arrives while the window is hidden. The entry must still offer show, since it
    // follows the window's visibility and not the event.
    s.window.notifyFocus();
    s.advance(150ms);
    EXPECT_EQ(windowEntry(), tr("tray.menu.show"));
    ASSERT_TRUE(s.tray.choose(tr("tray.menu.show")));
    s.stack.settle(5ms);
    EXPECT_TRUE(s.window.shown);
    s.advance(150ms);
    EXPECT_EQ(windowEntry(), tr("tray.menu.hide"));

    // Changed behind the tray's back, with no refresh in between.
    s.window.shown = false;
    EXPECT_EQ(windowEntry(), tr("tray.menu.show"));
    s.window.shown = true;
    EXPECT_EQ(windowEntry(), tr("tray.menu.hide"));
    // Signed out there is no node submenu, so the top menu is the only one that can be alive.
    EXPECT_EQ(s.tray.liveMenus(), 1) << "the opened menu is filled again, not replaced";
}
