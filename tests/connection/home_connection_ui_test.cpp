/*
 * Puts the home page's connection widgets in a window and checks them against the controllers
 * behind them: header, compact panel, mode bar with its menus, proxy card, tamper banner, node
 * panel and the section that lays them out. Clicks go through the controllers to a fake native
 * host, whose answers and events come back and change the widgets. Tests move time with settle()
 * and advance(), so animations and periodic checks are seen at chosen moments. Services put in
 * ServiceRegistry are shared by the process, so tests that add some remove them at the end.
 */
#include "home_ui_fixture.h"

#include "api/app_config_bundle_service.h"
#include "api/config_api.h"
#include "connection/region_service.h"
#include "connection/system_proxy_tamper_check.h"
#include "connection/ui/compact_connect_panel.h"
#include "connection/ui/connect_button_disc.h"
#include "connection/ui/connect_button_view.h"
#include "connection/ui/connect_header.h"
#include "connection/ui/connect_status_line.h"
#include "connection/ui/connection_icons.h"
#include "connection/ui/home_connect_section.h"
#include "connection/ui/home_mode_bar.h"
#include "connection/ui/home_node_panel.h"
#include "connection/ui/local_proxy_address_card.h"
#include "connection/ui/mode_menu_chip.h"
#include "connection/ui/mode_menu_popup.h"
#include "connection/ui/proxy_tamper_banner.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/progress_ring.h"
#include "home/main_shell_interface.h"
#include "support/reachable_controls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

class HomeConnectionUiTest : public HomeUiTest {
protected:
    // Null both when no modal is open and when the top one holds another kind of panel. row()
    // needs an open menu of this kind.
    ModeMenuPopup* popup() const {
        ModalLayer* layer = host->topModal();
        return layer ? qobject_cast<ModeMenuPopup*>(layer->panel()) : nullptr;
    }
    ModeMenuRow* row(int index) const { return popup()->rows().at(index); }
    // Waits for the stored value to settle.
    QString stored(const char* key) {
        settle(50ms);
        return s().storage.getString(QString::fromLatin1(key));
    }
};

// A stand-in for the nodes area's card that shows what it was given.
class RecordingCardFactory final : public SelectedNodeCardFactory {
public:
    // Writes "7/86" for node 7 with a latency of 86, and "none" where a value is absent. lastTap
    // is replaced with the newest card, so calling it is a tap on the card now shown. The widget
    // belongs to the parent.
    QWidget* createSelectedNodeCard(const std::optional<ServerNode>& node, std::optional<int> latency,
                                    std::function<void()> onTap, QWidget* parent) override {
        made << QStringLiteral("%1/%2").arg(node ? QString::number(node->id) : "none",
                                            latency ? QString::number(*latency) : "none");
        lastTap = std::move(onTap);
        auto* card = new QWidget(parent);
        card->setMinimumHeight(72);
        card->setFixedHeight(72);
        return card;
    }
    QStringList made;
    std::function<void()> lastTap;
};

// Sleeps on the timer service, so the answer comes when the test lets that much time pass. The
// empty QVariant is a success without a value.
QCoro::Task<QVariant> answerLater(std::chrono::milliseconds delay) {
    co_await TimerService::instance().sleepFor(delay);
    co_return QVariant();
}

// A stand-in for the home area's quick-links panel.
class RecordingLinksFactory final : public QuickLinksPanelFactory {
public:
    QWidget* createQuickLinksPanel(const QList<QuickLink>& links, QWidget* parent) override {
        // Kept in order of creation; back() is what the newest panel was given.
        given.push_back(links);
        return new QWidget(parent);
    }
    std::vector<QList<QuickLink>> given;
};

}  // namespace

TEST_F(HomeConnectionUiTest, TheHeaderSizesTheButtonAndTheStatusLineToItsHeight) {
    struct Case {
        int height;
        bool line;
        int button;
    };
    // Above a height of 140 the status line appears and takes 30 from the button: 150 gives 120,
    // 141 gives 111. At 140 or less the button has the whole height. Its size stays within 80 and
    // 240, so 60 gives 80, and 400, which would leave 370, gives 240.
    const Case cases[] = {{100, false, 100}, {150, true, 120}, {400, true, 240},  {140, false, 140},
                          {141, true, 111},  {60, false, 80},  {110, false, 110}, {170, true, 140}};
    auto* header = new ConnectHeader(*home, window.get());
    header->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        header->setGeometry(0, 0, 400, c.height);
        settle(16ms);
        EXPECT_EQ(ConnectHeader::showsStatusLineFor(c.height), c.line);
        EXPECT_EQ(ConnectHeader::buttonSizeFor(c.height), c.button);
        EXPECT_EQ(header->button()->config().size, c.button);
        EXPECT_EQ(header->statusLine()->isVisible(), c.line);
        if (c.line) {
            EXPECT_EQ(header->statusLine()->y(),
                      header->button()->box().y() + c.button + ConnectHeader::kStatusLineGap);
        }
        // Integer division rounds down: a button of 111 sits at x = 144.
        EXPECT_EQ(header->button()->box().x(), (400 - c.button) / 2);
    }
    for (const int height : {100, 150, 400}) {
        header->setGeometry(0, 0, 400, height);
        settle(600ms);
        const QImage image = shoot(QStringLiteral("light-zh_CN-connect-header-%1").arg(height), header->geometry());
        EXPECT_GT(colourCount(image), 10);
    }
}

TEST_F(HomeConnectionUiTest, ThePanelsFollowTheStatusAndTheConnectedTimeAndATapRunsTheConnectAction) {
    auto* header = new ConnectHeader(*home, window.get());
    header->setGeometry(0, 0, 400, 300);
    auto* compact = new CompactConnectPanel(*home, window.get());
    compact->setGeometry(400, 0, 400, 400);
    header->show();
    compact->show();
    settle(16ms);
    // Two widgets share one home controller, so a status change has to reach both.
    for (ConnectButtonView* button : {header->button(), compact->button()})
        EXPECT_EQ(button->config().status, VpnStatus::disconnected);
    EXPECT_EQ(compact->button()->config().size, CompactConnectPanel::kButtonSize);
    EXPECT_TRUE(compact->statusLine()->isVisible());

    connectIn(TunnelMode::tun);
    ASSERT_EQ(s().vpn->status(), VpnStatus::connected);
    for (ConnectButtonView* button : {header->button(), compact->button()}) {
        EXPECT_EQ(button->config().status, VpnStatus::connected);
        // Under a second: no time on the face.
        EXPECT_EQ(button->config().connectedTime, std::nullopt);
    }
    EXPECT_EQ(header->statusLine()->labelKey(), QStringLiteral("connect.status.connected"));
    // Two seconds and a bit are shown as 00:02; the spare 100 ms keep the reading away from the
    // change of second.
    s().advance(2100ms);
    settle(16ms);
    EXPECT_EQ(header->button()->config().connectedTime, QStringLiteral("00:02"));
    EXPECT_EQ(compact->button()->disc()->labelText(), QStringLiteral("00:02"));

    // A tap goes to the home controller's connect action, which here
    // disconnects the running connection.
    const QPointF centre = QRectF(header->button()->disc()->rect()).center();
    click(header->button()->disc(), centre);
    // The stop reaches the native host asynchronously, so the test waits for the call instead of
    // reading it straight after the click.
    EXPECT_TRUE(s().waitFor([&] { return !s().host.callsTo(kAppleChannel, "tun.stop").isEmpty(); }));
}

TEST_F(HomeConnectionUiTest, TheModeBarShowsTheTunnelChipAloneOutsideCnAndBothChipsInCn) {
    auto* bar = new HomeModeBar(*home, window.get());
    bar->setGeometry(0, 0, 600, 80);
    bar->show();
    // The region changes while the bar is shown, so the second chip is added to a live widget and
    // later taken from it.
    setRegion(CoreRegion::global);
    EXPECT_EQ(bar->routingChip(), nullptr);
    EXPECT_EQ(bar->tunnelChip()->objectName(), QStringLiteral("intro_tunnel_mode"));
    EXPECT_EQ(bar->tunnelChip()->config().label, appText("home.mode.enhanced"));
    EXPECT_EQ(bar->tunnelChip()->config().icon, ConnectionIcons::bolt);
    // Centred alone.
    EXPECT_NEAR(bar->tunnelChip()->x() + bar->tunnelChip()->width() / 2.0, 300, 1);

    setRegion(CoreRegion::cn);
    ASSERT_NE(bar->routingChip(), nullptr);
    EXPECT_TRUE(bar->routingChip()->isVisible());
    EXPECT_EQ(bar->routingChip()->objectName(), QStringLiteral("intro_routing_mode"));
    EXPECT_LT(bar->routingChip()->x(), bar->tunnelChip()->x());
    // QRect::right() is the last pixel inside, one less than x + width, hence the extra 1 to get
    // the gap itself.
    EXPECT_EQ(bar->tunnelChip()->x() - bar->routingChip()->geometry().right() - 1, HomeModeBar::kSpacing);

    struct Case {
        RoutingMode routing;
        TunnelMode tunnel;
        const char* routingLabel;
        AppIcon routingIcon;
        const char* tunnelLabel;
        AppIcon tunnelIcon;
    };
    const Case cases[] = {
        {RoutingMode::smart, TunnelMode::tun, "home.mode.smart", ConnectionIcons::autoAwesome, "home.mode.enhanced",
         ConnectionIcons::bolt},
        {RoutingMode::proxy, TunnelMode::systemProxy, "home.mode.proxy", ConnectionIcons::vpnLock, "home.mode.compat",
         ConnectionIcons::settingsEthernet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routingLabel);
        // Changed elsewhere (the tray, the settings): the bar follows.
        s().vpn->setRoutingMode(c.routing);
        s().vpn->setTunnelMode(c.tunnel);
        EXPECT_EQ(bar->routingChip()->config().label, appText(c.routingLabel));
        EXPECT_EQ(bar->routingChip()->config().icon, c.routingIcon);
        EXPECT_EQ(bar->tunnelChip()->config().label, appText(c.tunnelLabel));
        EXPECT_EQ(bar->tunnelChip()->config().icon, c.tunnelIcon);
        EXPECT_EQ(bar->routingChip()->config().menuTitle, appText("home.mode.routing_menu"));
        EXPECT_EQ(bar->tunnelChip()->config().menuTitle, appText("home.mode.tunnel_menu"));
    }
    // The order is relied on elsewhere: menu tests pick rows by index, 0 for smart or enhanced and
    // 1 for proxy or compat.
    const QList<ModeMenuItem> routingItems = bar->routingChip()->config().items;
    ASSERT_EQ(routingItems.size(), 2);
    EXPECT_EQ(routingItems[0].label, appText("home.mode.smart"));
    EXPECT_EQ(routingItems[0].description, appText("home.mode.smart_desc"));
    EXPECT_EQ(routingItems[1].description, appText("home.mode.proxy_desc"));
    const QList<ModeMenuItem> tunnelItems = bar->tunnelChip()->config().items;
    ASSERT_EQ(tunnelItems.size(), 2);
    EXPECT_EQ(tunnelItems[0].description, appText("home.mode.enhanced_desc"));
    EXPECT_EQ(tunnelItems[1].description, appText("home.mode.compat_desc"));

    // Too narrow for both: the tunnel chip goes to a second, centred line.
    const int both = bar->sizeHint().width();
    // sizeHint() is the width at which both chips just fit on one line, so one pixel less is the
    // smallest change that must wrap them.
    bar->setGeometry(0, 0, both - 1, bar->heightForWidth(both - 1));
    settle(16ms);
    EXPECT_EQ(bar->lineCount(), 2);
    EXPECT_EQ(bar->heightForWidth(both - 1), 2 * ModeMenuChip::kHeight + HomeModeBar::kSpacing);
    EXPECT_EQ(bar->tunnelChip()->y(), ModeMenuChip::kHeight + HomeModeBar::kSpacing);
    bar->setGeometry(0, 0, both, 40);
    settle(16ms);
    EXPECT_EQ(bar->lineCount(), 1);

    // Back to global: the routing chip goes at once.
    setRegion(CoreRegion::global);
    EXPECT_EQ(bar->routingChip(), nullptr);
}

TEST_F(HomeConnectionUiTest, TheMenuOpensUnderTheChipAndOnlyANewChoiceChangesTheMode) {
    setRegion(CoreRegion::cn);
    auto* bar = new HomeModeBar(*home, window.get());
    bar->setGeometry(0, 200, 800, 40);
    bar->show();
    settle(16ms);
    ModeMenuChip* chip = bar->tunnelChip();
    click(chip);
    settle(16ms);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(host->topModal()->accessibleName(), QStringLiteral("dismiss"));
    EXPECT_EQ(host->topModal()->routeAnimation()->duration(), 180ms);
    EXPECT_EQ(popup()->title(), appText("home.mode.tunnel_menu"));
    ASSERT_EQ(popup()->rows().size(), 2);
    EXPECT_TRUE(row(0)->isSelected());
    EXPECT_FALSE(row(1)->isSelected());
    // Past the 180 ms of the opening animation, so the position measured next is the final one.
    settle(200ms);
    // The chip's place in host coordinates, taken through global ones because the chip sits inside
    // the bar and not directly in the host.
    const QRect chipBox(host->mapFromGlobal(chip->mapToGlobal(QPoint(0, 0))), chip->size());
    EXPECT_EQ(popup()->width(), ModeMenuPopup::kWidth);
    // 140 is half of the popup's 280 pixels, which centres it under the chip. For y, bottom() is
    // the last pixel inside, so 1 is added to get below the chip.
    EXPECT_EQ(popup()->x(), int(std::lround(chipBox.left() + chipBox.width() / 2.0 - 140)));
    EXPECT_EQ(popup()->y(), chipBox.bottom() + 1 + ModeMenuChip::kPopupGap);

    // The current choice again: closed, nothing stored, no reconnect.
    const QString before = stored("tunnel_mode");
    click(row(0));
    settle(300ms);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(s().vpn->tunnelMode(), TunnelMode::tun);
    EXPECT_EQ(stored("tunnel_mode"), before);

    // Dismissed by the barrier: nothing either.
    click(chip);
    settle(200ms);
    ASSERT_NE(popup(), nullptr);
    // A point in the corner, outside the menu, lands on the layer behind it.
    clickAt(window.get(), QPoint(5, 5));
    settle(300ms);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(s().vpn->tunnelMode(), TunnelMode::tun);

    // The other choice while disconnected: stored and shown, no connection started.
    click(chip);
    settle(200ms);
    click(row(1));
    settle(300ms);
    EXPECT_EQ(s().vpn->tunnelMode(), TunnelMode::systemProxy);
    EXPECT_EQ(stored("tunnel_mode"), QStringLiteral("system_proxy"));
    EXPECT_EQ(bar->tunnelChip()->config().label, appText("home.mode.compat"));
    EXPECT_EQ(s().startCalls(), 0);
}

TEST_F(HomeConnectionUiTest, ARoutingChangeWhileConnectedReconnectsAndWhileDisconnectedIsOnlyStored) {
    setRegion(CoreRegion::cn);
    auto* bar = new HomeModeBar(*home, window.get());
    bar->setGeometry(0, 300, 800, 40);
    bar->show();
    settle(16ms);
    // Opens the routing menu afresh for each choice, as a choice closes it. The ASSERT leaves just
    // this lambda when the menu is missing.
    auto choose = [&](int index) {
        click(bar->routingChip());
        settle(200ms);
        ASSERT_NE(popup(), nullptr);
        click(row(index));
        settle(300ms);
    };
    choose(1);
    EXPECT_EQ(s().vpn->routingMode(), RoutingMode::proxy);
    EXPECT_EQ(stored("routing_mode"), QStringLiteral("proxy"));
    EXPECT_EQ(s().startCalls(), 0);

    connectIn(TunnelMode::tun);
    ASSERT_EQ(s().vpn->status(), VpnStatus::connected);
    // Counted after the first connection, so the last check asks for a further start and not for a
    // total.
    const int starts = s().startCalls();
    choose(0);
    EXPECT_EQ(stored("routing_mode"), QStringLiteral("smart"));
    EXPECT_TRUE(s().waitFor([&] { return !s().host.callsTo(kAppleChannel, "tun.stop").isEmpty(); }));
    // The reconnect waits for the stop to be seen, then starts again.
    s().event("disconnected");
    // The event above plays the native side's report that the tunnel is down; the restart depends
    // on it and then needs time to pass.
    s().advance(3s);
    EXPECT_TRUE(s().waitFor([&] { return s().startCalls() > starts; }));
}

TEST_F(HomeConnectionUiTest, ThePopupKeepsTwelvePixelsToTheEdgesOfTheScreen) {
    struct Case {
        QSize screen;
        qreal safeTop;
        qreal top;
        qreal centreX;
        QPoint at;
    };
    // x starts at centreX − 140 and is held between 12 and width − 280 − 12; y starts at top and
    // is held between safeTop + 12 and height − 260. A centre of 780 gives 640, cut to 508; a top
    // of 10 under a safe area of 30 becomes 42. On 200 × 200 the upper bounds are −92 and −60, so
    // the lower ones win.
    const Case cases[] = {
        {{800, 600}, 0, 100, 400, {260, 100}},  // centred under the chip
        {{800, 600}, 0, 100, 780, {508, 100}},  // pushed left: 800 − 280 − 12
        {{800, 600}, 0, 100, 20, {12, 100}},    // pushed right
        {{800, 600}, 0, 590, 400, {260, 340}},  // lifted to the height less 260
        {{800, 600}, 30, 10, 400, {260, 42}},   // under the safe area
        {{200, 200}, 0, 100, 100, {12, 12}},    // a screen too small keeps the lower bounds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centreX);
        EXPECT_EQ(ModeMenuPopup::placement(c.screen, c.safeTop, c.top, c.centreX), c.at);
    }

    // A chip at the right edge of a narrow window, on screen.
    window->resize(576, 448);
    auto* bar = new HomeModeBar(*home, window.get());
    // The bar's centre is at 501, so a centred menu would end at 641, outside the window's 576. It
    // has to move left until 12 pixels remain.
    bar->setGeometry(576 - 150, 100, 150, 40);
    bar->show();
    settle(16ms);
    click(bar->tunnelChip());
    settle(200ms);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->geometry().right() + 1, 576 - 12);
    const QImage image = shoot("light-zh_CN-mode-menu-right-edge");
    EXPECT_GT(colourCount(image), 20);
}

TEST_F(HomeConnectionUiTest, TheProxyCardShowsOnlyWhileConnectedThroughTheSystemProxyAndCopiesTheAddress) {
    auto* card = new LocalProxyAddressCard(window.get());
    card->setGeometry(0, 0, 400, LocalProxyAddressCard::kHeight);
    settle(16ms);
    EXPECT_FALSE(card->isVisible());

    connectIn(TunnelMode::tun);
    ASSERT_EQ(s().vpn->status(), VpnStatus::connected);
    EXPECT_FALSE(card->isVisible());
    // Two conditions meet here, the system proxy mode and a connected status; the card needs both.
    s().vpn->setTunnelMode(TunnelMode::systemProxy);
    s().event("connected");
    settle(16ms);
    EXPECT_TRUE(card->isVisible());
    // The port the connection uses, else the settings' one.
    const std::optional<int> inUse = s().vpn->mixedPortInUse();
    const int port = inUse.value_or(s().settings->mixedPort());
    EXPECT_EQ(card->address(), QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_EQ(card->displayText(), QStringLiteral("HTTP / SOCKS5  127.0.0.1:%1").arg(port));

    // Emptied first, so text left from an earlier copy cannot pass the check.
    QGuiApplication::clipboard()->clear();
    click(card);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("127.0.0.1:%1").arg(port));
    ASSERT_FALSE(s().toasts.shown.isEmpty());
    EXPECT_EQ(s().toasts.shown.last(), "success: " + appText("common.copied"));

    s().event("disconnected");
    settle(16ms);
    EXPECT_FALSE(card->isVisible());
}

TEST_F(HomeConnectionUiTest, TheProxyCardFallsBackToTheSettingsPortAndIsPictured) {
    s().vpn->setTunnelMode(TunnelMode::systemProxy);
    auto* card = new LocalProxyAddressCard(window.get());
    card->setGeometry(0, 20, 800, LocalProxyAddressCard::kHeight);
    // Connected with no port recorded for the connection.
    s().vpn->onStatusChanged(VpnStatus::connected);
    settle(16ms);
    // The status was set on the controller directly instead of through connectIn(), so no start
    // ran that could have recorded a port.
    ASSERT_EQ(s().vpn->mixedPortInUse(), std::nullopt);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->displayText(), QStringLiteral("HTTP / SOCKS5  127.0.0.1:2080"));
    QGuiApplication::clipboard()->clear();
    click(card);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("127.0.0.1:2080"));
    settle(100ms);
    const QImage image = shoot("light-zh_CN-local-proxy-card");
    EXPECT_GT(colourCount(image), 10);
    // Undoes the status set by hand, so the controller is not left connected when the fixture is
    // torn down.
    s().vpn->onStatusChanged(VpnStatus::disconnected);
}

TEST_F(HomeConnectionUiTest, TheTamperBannerRestoresOnceAndGoesWhenTheFlagClears) {
    // The restore answers after two seconds.
    int restores = 0;
    // Counts the calls at the native end, where a doubled tap would show as 2. The delayed answer
    // keeps the restore in progress long enough to look at the button meanwhile.
    s().host.handle(kAppleChannel, "compat.restoreProxy", [&restores](QVariantMap) {
        ++restores;
        return answerLater(2s);
    });
    auto* column = new QWidget(window.get());
    column->setGeometry(0, 0, 800, 200);
    auto* layout = new QVBoxLayout(column);
    auto* banner = new ProxyTamperBanner(column);
    layout->addWidget(banner);
    layout->addStretch();
    column->show();
    settle(16ms);
    EXPECT_FALSE(banner->isVisible());

    // The tray's clear item leaves the proxy off and offers the restore.
    connectIn(TunnelMode::systemProxy);
    ASSERT_EQ(s().vpn->status(), VpnStatus::connected);
    // Clearing through the bridge while still connected is what raises proxyTampered().
    s().account.drive(s().vpn->bridge().clearProxy());
    settle(16ms);
    ASSERT_TRUE(s().vpn->proxyTampered());
    ASSERT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->restoreButton()->isTapEnabled());
    EXPECT_FALSE(banner->restoreButton()->spinner()->isVisible());
    shoot("light-zh_CN-tamper-banner");

    click(banner->restoreButton());
    settle(16ms);
    // The request is out but unanswered, so the button is locked and spins.
    EXPECT_TRUE(banner->isRestoring());
    EXPECT_FALSE(banner->restoreButton()->isTapEnabled());
    EXPECT_TRUE(banner->restoreButton()->spinner()->isVisible());
    EXPECT_EQ(banner->restoreButton()->spinner()->sizeHint(), QSize(14, 14));
    // The label's room is kept.
    EXPECT_EQ(banner->restoreButton()->width(), banner->restoreButton()->sizeHint().width());
    settle(300ms);
    shoot("light-zh_CN-tamper-banner-restoring");
    // Another tap while restoring does nothing.
    banner->restore();
    // The first repeat calls restore() directly, past the button; this one goes through the locked
    // button. Both are ignored. Once the two seconds are over, the single answer ends the restore
    // and the flag clears.
    click(banner->restoreButton());
    settle(2s);
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(banner->isRestoring());
    EXPECT_FALSE(s().vpn->proxyTampered());
    EXPECT_FALSE(banner->isVisible());

    // Shown again, then the connection ends: the flag clears and the banner goes.
    s().account.drive(s().vpn->bridge().clearProxy());
    settle(16ms);
    ASSERT_TRUE(banner->isVisible());
    // Started but not awaited: the disconnect is complete only after the native side reports the
    // end, and the test sends that event itself.
    TaskProbe<void> stopping(s().vpn->disconnect());
    settle(16ms);
    s().event("disconnected");
    settle(1s);
    EXPECT_TRUE(stopping.isDone());
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(HomeConnectionUiTest, ARestoreThatFailsKeepsTheBannerAndEndsTheSpinner) {
    s().host.fail(kAppleChannel, "compat.restoreProxy", "compat_not_running", "no session");
    auto* banner = new ProxyTamperBanner(window.get());
    banner->setGeometry(0, 0, 800, 60);
    connectIn(TunnelMode::systemProxy);
    s().account.drive(s().vpn->bridge().clearProxy());
    settle(16ms);
    ASSERT_TRUE(banner->isVisible());
    click(banner->restoreButton());
    settle(100ms);
    // A failed restore leaves the flag set: the banner stays and its button can be tapped again,
    // but the spinner must not run on.
    EXPECT_FALSE(banner->isRestoring());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->restoreButton()->isTapEnabled());
}

TEST_F(HomeConnectionUiTest, WhileTheHelperIsGoneTheBannerSaysSoAndOffersItsReset) {
    // A tool that lists no service: each check ends at once.
    setNetworksetupToolPath(QStringLiteral("/bin/false"));
    auto* banner = new ProxyTamperBanner(window.get());
    banner->setGeometry(0, 0, 800, 60);
    connectIn(TunnelMode::systemProxy);
    ASSERT_EQ(s().vpn->status(), VpnStatus::connected);
    // Set after the connection is up, so the helper is lost in mid-session and not missing from
    // the start.
    s().host.answer(kAppleChannel, "helper.status", "notFound");
    s().host.fail(kAppleChannel, "compat.resetHelper", "helper_unavailable", "no helper");
    // A little over three seconds, enough for the next periodic check to run and see the missing
    // helper.
    settle(3100ms);
    ASSERT_TRUE(s().vpn->helperLost()) << "noticed at the next tamper check";
    ASSERT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->isAboutHelper());
    EXPECT_EQ(banner->restoreButton()->labelKey(), "vpn_settings.helper.reset");
    banner->resize(800, banner->heightForWidth(800));
    shoot("light-zh_CN-helper-lost-banner", banner->geometry());

    // The same button now asks for the helper's reset instead of the proxy restore. The failure is
    // told by a toast, and the button comes out of its busy state.
    click(banner->restoreButton());
    settle(100ms);
    EXPECT_EQ(s().host.callsTo(kAppleChannel, "compat.resetHelper").size(), 1);
    EXPECT_FALSE(banner->isRestoring());
    ASSERT_FALSE(s().toasts.shown.isEmpty());
    EXPECT_EQ(s().toasts.shown.last(), "error: " + appText("vpn_settings.helper.reset.failed"));

    // The helper answers again: the banner goes with the notice.
    s().host.answer(kAppleChannel, "helper.status", "enabled");
    // The next check that finds the last one done asks again (the tool runs in real time).
    for (int check = 0; check < 10 && s().vpn->helperLost(); ++check) settle(3000ms);
    EXPECT_FALSE(s().vpn->helperLost());
    EXPECT_FALSE(banner->isVisible());
    // Set back because the path was set through a free function and would otherwise stay in force
    // for later tests.
    setNetworksetupToolPath({});
}

TEST_F(HomeConnectionUiTest, TheNodePanelShowsTheRegisteredCardAndOpensTheNodesTab) {
    // Without the nodes area's card the panel takes no space.
    auto* bare = new HomeNodePanel(*home, window.get());
    settle(16ms);
    EXPECT_EQ(bare->card(), nullptr);
    EXPECT_FALSE(bare->isVisible());
    delete bare;

    auto factory = std::make_shared<RecordingCardFactory>();
    auto shell = std::make_shared<RecordingShell>();
    ServiceRegistry::instance().put<SelectedNodeCardFactory>(factory);
    ServiceRegistry::instance().put<MainShellInterface>(shell);
    auto* panel = new HomeNodePanel(*home, window.get());
    panel->setGeometry(0, 0, 400, 72);
    settle(16ms);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->objectName(), QStringLiteral("intro_node_picker"));
    ASSERT_NE(panel->card(), nullptr);
    // 7 is the node the fixture has selected; no latency has been recorded for it yet.
    EXPECT_EQ(factory->made.last(), QStringLiteral("7/none"));

    s().serverList.recordLatency(7, 86);
    EXPECT_EQ(factory->made.last(), QStringLiteral("7/86"));
    // A latency belongs to its node: 86 stays with node 7, and node 8 starts without one. The card
    // is made again on both changes, which made.last() shows.
    s().serverList.selectNode(testNode(8, "JP", true, "Tokyo 8"));
    EXPECT_EQ(factory->made.last(), QStringLiteral("8/none"));

    factory->lastTap();
    EXPECT_EQ(shell->tabs, QList<int>{MainShellInterface::kNodesTab});
    // Deleted here and not left to the window, so the panel is gone before the services it uses
    // leave the registry.
    delete panel;
    ServiceRegistry::instance().remove<MainShellInterface>();
    ServiceRegistry::instance().remove<SelectedNodeCardFactory>();
}

TEST_F(HomeConnectionUiTest, TheSectionKeepsTheWholeWidthWithoutLinksAndReadsOnlyUsableLinks) {
    struct Case {
        const char* name;
        WireJson item;
        size_t count;
    };
    // Links may come as a JSON array or as a string that holds one. An entry needs a non-empty
    // text as url; the name may be missing, as in the second entry of the first case. Text that
    // does not parse, or a value that is no array, gives an empty list.
    const Case cases[] = {
        {"a list", WireJson::parse(R"([{"url":"https://a.example","name":"A"},{"url":"https://b.example"}])"), 2},
        {"the text of a list", WireJson(R"([{"url":"https://a.example"}])"), 1},
        {"entries without a url", WireJson::parse(R"([{"name":"A"},{"url":""},{"url":5},"x"])"), 0},
        {"not a list", WireJson::parse(R"({"url":"https://a.example"})"), 0},
        {"broken text", WireJson("[{"), 0},
        {"missing", WireJson(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quickLinksOf(WireJson{{kQuickLinksKey, c.item}}).size(), qsizetype(c.count));
    }

    // This test registers no links panel factory and no link data, so a connection alone must not
    // open the side panel.
    auto* section = new HomeConnectSection(*home, window.get());
    section->setGeometry(0, 0, 800, 500);
    section->show();
    connectIn(TunnelMode::systemProxy);
    settle(400ms);
    EXPECT_FALSE(section->showsLinks());
    EXPECT_EQ(section->linksWidth(), 0);
    EXPECT_FALSE(section->linksPanel()->isVisible());
    // The header's parent is the column beside the links, so its width tells how much room the
    // links leave.
    EXPECT_EQ(section->header()->parentWidget()->width(), 800);
    // The column: the header over the proxy card and the mode bar.
    EXPECT_TRUE(section->proxyCard()->isVisible());
    EXPECT_LT(section->header()->y(), section->proxyCard()->y());
    EXPECT_LT(section->proxyCard()->y(), section->modeBar()->y());
    const QImage image = shoot("light-zh_CN-home-connect-section");
    EXPECT_GT(colourCount(image), 20);
}

TEST_F(HomeConnectionUiTest, TheSectionGivesTheModeBarTheHeightOfItsLines) {
    setRegion(CoreRegion::cn);
    auto* section = new HomeConnectSection(*home, window.get());
    section->setGeometry(0, 0, 800, 400);
    section->show();
    settle(400ms);
    HomeModeBar* bar = section->modeBar();
    ASSERT_NE(bar->routingChip(), nullptr);
    const int both = bar->sizeHint().width();
    for (const int width : {both, both - 1}) {
        SCOPED_TRACE(width);
        section->setGeometry(0, 0, width, 400);
        settle(100ms);
        EXPECT_EQ(bar->lineCount(), width < both ? 2 : 1);
        // The section has to ask the bar again when the width changes. If it kept the height of
        // one line, the second chip, placed on the line below, would lie outside the bar.
        EXPECT_EQ(bar->height(), bar->heightForWidth(width));
        EXPECT_TRUE(bar->rect().contains(bar->tunnelChip()->geometry()))
            << "the tunnel chip lies inside the bar, " << bar->height() << " px tall";
    }
}

TEST_F(HomeConnectionUiTest, ModeBarScreenshots) {
    for (const CoreRegion region : {CoreRegion::cn, CoreRegion::global}) {
        setRegion(region);
        auto* bar = new HomeModeBar(*home, window.get());
        bar->setGeometry(0, 120, 800, 40);
        bar->show();
        settle(100ms);
        const QString name = region == CoreRegion::cn ? "cn" : "global";
        EXPECT_EQ(bar->routingChip() != nullptr, region == CoreRegion::cn);
        EXPECT_GT(colourCount(shoot("light-zh_CN-mode-bar-" + name)), 10);
        click(bar->tunnelChip());
        settle(300ms);
        ASSERT_NE(popup(), nullptr);
        EXPECT_GT(colourCount(shoot("light-zh_CN-mode-bar-" + name + "-menu")), 20);
        // Closed and deleted in each round, so that the next region's pictures show one bar and no
        // leftover menu.
        host->topModal()->close();
        settle(300ms);
        delete bar;
    }
}

TEST_F(HomeConnectionUiTest, TheLinksPanelOpensWhileConnectedInCnWithLinksAndClosesAfter) {
    // The region service finds the persisted verdict; the bundle its cached items.
    s().account.drive(s().storage.write(QString::fromLatin1(RegionService::kCountryKey), std::string("CN")));
    // The second entry has no url and must be filtered out on the way to the panel.
    const WireJson items = {{"app.connection.quick_links",
                             WireJson::array({{{"url", "https://help.example"}, {"name", "Help"}}, {{"name", "x"}}})}};
    s().account.drive(s().storage.write(QString::fromLatin1(AppConfigBundleService::kCacheKey), items.dump()));
    ConfigApi configApi(*s().envelope.api);
    auto bundle = std::make_shared<AppConfigBundleService>(configApi, s().storage);
    auto region = std::make_shared<RegionService>(s().storage, *s().settings, RegionService::Settings{});
    auto links = std::make_shared<RecordingLinksFactory>();
    ServiceRegistry& registry = ServiceRegistry::instance();
    registry.put<AppConfigBundleService>(bundle);
    registry.put<RegionService>(region);
    registry.put<QuickLinksPanelFactory>(links);
    bundle->restoreFromCache();
    ASSERT_TRUE(region->isCn());

    auto* section = new HomeConnectSection(*home, window.get());
    section->setGeometry(0, 0, 800, 500);
    section->show();
    settle(300ms);
    EXPECT_FALSE(section->showsLinks());
    EXPECT_EQ(section->linksWidth(), 0);

    // Region, links and factory are in place already; the connected status is the last condition.
    connectIn(TunnelMode::tun);
    EXPECT_TRUE(section->showsLinks());
    ASSERT_FALSE(links->given.empty());
    // Only the usable entry reaches the panel.
    EXPECT_EQ(links->given.back().size(), 1);
    // The panel opens gradually, so part of the way through its width lies between 0 and 320, and
    // later it rests at 320.
    settle(130ms);
    EXPECT_GT(section->linksWidth(), 0);
    EXPECT_LT(section->linksWidth(), 320);
    settle(200ms);
    // 40 % of the window, beside the column that keeps the rest.
    EXPECT_EQ(section->linksWidth(), 320);
    EXPECT_EQ(section->linksOpacity(), 1.0);
    // 800 − 320 = 480 is both where the panel begins and the width left to the column.
    EXPECT_EQ(section->linksPanel()->x(), 480);
    EXPECT_EQ(section->header()->parentWidget()->width(), 480);
    EXPECT_EQ(section->linksContent()->width(), 320);

    // Leaving region cn closes it.
    s().account.drive(region->applyServerOverride(QStringLiteral("US")));
    // The server's US wins over the stored CN while the tunnel stays up, so the region alone
    // closes the panel.
    settle(400ms);
    EXPECT_FALSE(section->showsLinks());
    EXPECT_EQ(section->linksWidth(), 0);
    EXPECT_EQ(section->linksOpacity(), 0.0);
    EXPECT_EQ(section->header()->parentWidget()->width(), 800);

    // The reverse of the set-up: first the widget that uses the services, then the services, last
    // registered first.
    delete section;
    registry.remove<QuickLinksPanelFactory>();
    registry.remove<RegionService>();
    registry.remove<AppConfigBundleService>();
}

TEST_F(HomeConnectionUiTest, TwoTapsInOneFrameOpenOneMenuAndTheCurrentRowsTintMovesOver180Milliseconds) {
    auto* bar = new HomeModeBar(*home, window.get());
    bar->setGeometry(0, 100, 800, 40);
    bar->show();
    settle(16ms);
    click(bar->tunnelChip());
    // No settle between the clicks, so the second arrives before the first menu has had a frame.
    // One ModalLayer must result, else a single dismissal would leave a second menu open.
    click(bar->tunnelChip());
    settle(16ms);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(host->findChildren<ModalLayer*>().size(), 1);
    host->topModal()->close();
    settle(300ms);

    // A local object with a parent: it is destroyed at the end of the test and so leaves the
    // parent's children before the window goes, which keeps it from being deleted twice.
    ModeMenuRow row({QVariant(1), ConnectionIcons::bolt, "a", "b"}, false, {}, window.get());
    EXPECT_EQ(row.tint(), 0.0);
    row.setSelected(true);
    // Halfway through the 180 ms, so the tint is near 0.5; with the next 120 ms the total is 210,
    // past the end.
    settle(90ms);
    EXPECT_GT(row.tint(), 0.3);
    EXPECT_LT(row.tint(), 0.7);
    settle(120ms);
    EXPECT_EQ(row.tint(), 1.0);
    // The description keeps two lines of room even when it is short.
    EXPECT_GE(row.heightForWidth(260), int(2 * ModeMenuRow::kPaddingY + 14 * 1.4 + 2 * 12 * 1.4));
}

TEST_F(HomeConnectionUiTest, TheModeMenuShowsEveryDescriptionInFullWithinTheSmallestWindow) {
    // The tunnel mode is fixed first so that row 1, the one measured below, is the unselected
    // compat row.
    s().vpn->setTunnelMode(TunnelMode::tun);
    window->resize(576, 448);
    for (const char* locale : {"zh_CN", "en_US"}) {
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(locale));
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(locale) + (dark ? " dark" : " light"));
            AppTheme::apply(window.get(), dark ? buildDarkAppTheme() : buildDefaultAppTheme());
            // The bar where the home page puts it in the smallest window.
            auto* bar = new HomeModeBar(*home, window.get());
            // 448 − 48 puts the bar at y = 400, so a menu below it would not fit and has to be
            // lifted to stay in the window.
            bar->setGeometry(0, 448 - 48, 576, 40);
            bar->show();
            settle(100ms);
            click(bar->tunnelChip());
            settle(300ms);
            ASSERT_NE(popup(), nullptr);
            // The compatibility row's description needs three lines here.
            ModeMenuRow* compat = row(1);
            ASSERT_EQ(compat->item().description, appText("home.mode.compat_desc"));
            // Padding above and below, a label of 14 × 1.4, a gap of 2 and two lines of 12 × 1.4.
            // A third line adds 16.8, so a row more than 12 higher than this has room for it.
            const qreal twoLines = 2 * ModeMenuRow::kPaddingY + 14 * 1.4 + 2 + 2 * 12 * 1.4;
            ASSERT_GT(compat->height(), twoLines + 12) << "the row grows to its description";
            // Its third line is drawn, not cut off behind an ellipsis.
            QImage drawn(compat->size(), QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            // DrawChildren without DrawWindowBackground keeps the window background out of the
            // image, so what is not transparent was painted by the row or its children.
            compat->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
            int lowestInk = -1;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    if (qAlpha(drawn.pixel(x, y)) > 0) lowestInk = y;
            // Rows are scanned from the top, so the last hit is the lowest ink. Ink more than 2
            // pixels under the room for two lines has to come from the third.
            EXPECT_GT(lowestInk, int(twoLines) + 2);
            expectControlsReachable(window.get(), std::string(locale) + " mode menu");
            shoot(QStringLiteral("%1-%2-mode-menu-576x448")
                      .arg(QString::fromLatin1(dark ? "dark" : "light"), QString::fromLatin1(locale)));
            host->topModal()->close();
            settle(300ms);
            delete bar;
        }
    }
}

TEST_F(HomeConnectionUiTest, NoModeDescriptionLeavesAFewCharactersAloneOnItsLastLine) {
    setRegion(CoreRegion::cn);
    // The horizontal extent of each line of ink below the label, in the
    // text column of an unselected row.
    const auto descriptionLines = [](ModeMenuRow* row) {
        QImage drawn(row->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        row->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        // Limits the scan to the text: right of the icon and its gap, and left of the room for the
        // check mark.
        const int left = ModeMenuRow::kPaddingX + int(ModeMenuRow::kIconSize) + int(ModeMenuRow::kIconGap);
        const int right = drawn.width() - ModeMenuRow::kPaddingX - int(ModeMenuRow::kCheckSize);
        QList<std::pair<int, int>> lines;
        // Goes from pixel row to pixel row. Rows with ink that follow one another make up one
        // line, and a row without ink ends it. The line's range grows to cover them: 50 to 80
        // followed by 48 to 90 becomes 48 to 90.
        bool inLine = false;
        for (int y = 0; y < drawn.height(); ++y) {
            int first = -1;
            int last = -1;
            // Alpha of 40 or less is passed over, so the faint edges of glyphs do not count as
            // ink.
            for (int x = left; x < right; ++x)
                if (qAlpha(drawn.pixel(x, y)) > 40) {
                    if (first < 0) first = x;
                    last = x;
                }
            if (first < 0) {
                inLine = false;
                continue;
            }
            if (!inLine) lines.append({first, last});
            lines.last() = {std::min(lines.last().first, first), std::max(lines.last().second, last)};
            inLine = true;
        }
        if (!lines.isEmpty()) lines.removeFirst();  // the label
        return lines;
    };
    for (const char* locale : {"zh_CN", "en_US"}) {
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(locale));
        auto* bar = new HomeModeBar(*home, window.get());
        bar->setGeometry(0, 200, 800, 40);
        bar->show();
        settle(16ms);
        // The selected row is skipped below, so one pass sees half of the descriptions. The second
        // pass selects the other modes and brings the rest.
        for (const bool first : {true, false}) {
            s().vpn->setTunnelMode(first ? TunnelMode::tun : TunnelMode::systemProxy);
            s().vpn->setRoutingMode(first ? RoutingMode::smart : RoutingMode::proxy);
            settle(16ms);
            for (ModeMenuChip* chip : {bar->tunnelChip(), bar->routingChip()}) {
                ASSERT_TRUE(chip);
                click(chip);
                settle(300ms);
                ASSERT_NE(popup(), nullptr);
                for (ModeMenuRow* shown : popup()->rows()) {
                    // A selected row has a tint behind its text, which could be taken for ink
                    // across the whole column.
                    if (shown->isSelected()) continue;
                    SCOPED_TRACE(std::string(locale) + ": " + shown->item().description.toStdString());
                    const QList<std::pair<int, int>> lines = descriptionLines(shown);
                    ASSERT_FALSE(lines.isEmpty());
                    if (lines.size() < 2) continue;
                    int widest = 0;
                    for (const auto& [from, to] : lines) widest = std::max(widest, to - from);
                    const int lastWidth = lines.last().second - lines.last().first;
                    // The last line must reach a third of the widest: beside one of 210 pixels it
                    // needs 70.
                    EXPECT_GE(lastWidth * 3, widest)
                        << "the last of " << lines.size() << " lines is " << lastWidth << " px wide against " << widest;
                }
                host->topModal()->close();
                settle(300ms);
            }
        }
        delete bar;
    }
}

TEST_F(HomeConnectionUiTest, TheCompactPanelShrinksTheButtonToItsRoomAndStacksLineAndModeBar) {
    auto* panel = new CompactConnectPanel(*home, window.get());
    panel->setGeometry(0, 0, 400, 400);
    panel->show();
    settle(16ms);
    // With a height of 400 nothing has to give way, so the button has its full 180.
    EXPECT_EQ(panel->button()->box().width(), 180);
    const QRect button = panel->button()->box();
    EXPECT_EQ(panel->statusLine()->y(), button.bottom() + 1 + CompactConnectPanel::kLineGap);
    EXPECT_EQ(panel->modeBar()->y(), panel->statusLine()->geometry().bottom() + 1 + CompactConnectPanel::kModeBarGap);

    // Less height than the column needs: the button gives way, the rest stays.
    panel->setGeometry(0, 0, 400, 200);
    settle(16ms);
    // What the column needs besides the button: the two gaps, the status line and the mode bar.
    // The button gets 200 less this sum, so together they fill the height exactly.
    const int rest = CompactConnectPanel::kLineGap + panel->statusLine()->height() + CompactConnectPanel::kModeBarGap +
                     panel->modeBar()->height();
    EXPECT_EQ(panel->button()->box().width(), 200 - rest);
    EXPECT_TRUE(panel->statusLine()->isVisible());
}
