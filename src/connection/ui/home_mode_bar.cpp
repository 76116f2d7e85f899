/*
 * Shows the current routing and tunnel modes as chips and writes a picked mode back to the
 * connection controller. The controller's change signals lead to rebuild(), which fills the chips
 * from its state, so a pick and a change made elsewhere take the same path. layoutChips() then
 * places the chips and stores the line count in m_lines, which sizeHint() reads, so it has to run
 * before the parent layout asks for the size again.
 */
#include "connection/ui/home_mode_bar.h"

#include "connection/ui/connection_icons.h"
#include "connection/ui/mode_menu_chip.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_translations.h"
#include "core/service_registry.h"
#include "home/home_controller.h"

#include <QEvent>

#include <algorithm>

namespace {
QString barText(const char* key) {
    return appText(QString::fromLatin1(key));
}

// Without a registered settings controller this is false, so the routing chip stays hidden.
bool regionIsCn() {
    VpnSettingsController* settings = ServiceRegistry::instance().find<VpnSettingsController>();
    return settings && settings->region() == CoreRegion::cn;
}
}  // namespace

HomeModeBar::HomeModeBar(HomeController& home, QWidget* parent)
    : QWidget(parent), m_home(&home), m_routing(new ModeMenuChip(this)), m_tunnel(new ModeMenuChip(this)) {
    // With a fixed vertical policy the height follows sizeHint(), so each change of the line count
    // needs an updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    VpnConnectionController& vpn = home.vpn();
    connect(&vpn, &VpnConnectionController::routingModeChanged, this, &HomeModeBar::rebuild);
    connect(&vpn, &VpnConnectionController::tunnelModeChanged, this, &HomeModeBar::rebuild);
    rebuild();
}

// The chip object exists for the bar's whole life; only its visibility changes with the region.
ModeMenuChip* HomeModeBar::routingChip() const {
    return m_routingShown ? m_routing : nullptr;
}

void HomeModeBar::followRegion() {
    // The settings are looked up at each rebuild; follow the ones found.
    VpnSettingsController* settings = ServiceRegistry::instance().find<VpnSettingsController>();
    // Without this check each rebuild would add one more connection, and a single region change
    // would then run rebuild() several times. The stored pointer clears itself when the settings
    // are destroyed, so a later controller counts as new.
    if (settings == m_followedSettings) return;
    // On the first call the connection is still empty, and disconnecting it does nothing.
    disconnect(m_regionConnection);
    m_followedSettings = settings;
    if (settings)
        m_regionConnection = connect(settings, &VpnSettingsController::regionChanged, this, &HomeModeBar::rebuild);
}

void HomeModeBar::rebuild() {
    // Once the home controller is gone the chips keep what they last showed.
    if (!m_home) return;
    followRegion();
    VpnConnectionController& vpn = m_home->vpn();

    m_routingShown = regionIsCn();
    if (m_routingShown) {
        const bool smart = vpn.routingMode() == RoutingMode::smart;
        ModeMenuChip::Config routing;
        routing.icon = smart ? ConnectionIcons::autoAwesome : ConnectionIcons::vpnLock;
        routing.label = smart ? barText("home.mode.smart") : barText("home.mode.proxy");
        routing.menuTitle = barText("home.mode.routing_menu");
        // Modes travel as plain integers in a QVariant, both here and in the items, and onSelect
        // casts them back to the enum.
        routing.current = QVariant(int(vpn.routingMode()));
        routing.items = {
            {QVariant(int(RoutingMode::smart)), ConnectionIcons::autoAwesome, barText("home.mode.smart"),
             barText("home.mode.smart_desc")},
            {QVariant(int(RoutingMode::proxy)), ConnectionIcons::vpnLock, barText("home.mode.proxy"),
             barText("home.mode.proxy_desc")},
        };
        // The chip keeps this callback, so it holds a guarded pointer: a pick made after the
        // controller is gone does nothing.
        QPointer<VpnConnectionController> target(&vpn);
        routing.onSelect = [target](const QVariant& value) {
            if (target) target->setRoutingMode(static_cast<RoutingMode>(value.toInt()));
        };
        routing.key = QString::fromLatin1(kRoutingChipKey);
        m_routing->setConfig(std::move(routing));
    }
    // A hidden routing chip keeps its old configuration; it is filled anew before it is shown
    // again.
    m_routing->setVisible(m_routingShown);

    const bool tun = vpn.tunnelMode() == TunnelMode::tun;
    ModeMenuChip::Config tunnel;
    tunnel.icon = tun ? ConnectionIcons::bolt : ConnectionIcons::settingsEthernet;
    tunnel.label = tun ? barText("home.mode.enhanced") : barText("home.mode.compat");
    tunnel.menuTitle = barText("home.mode.tunnel_menu");
    tunnel.current = QVariant(int(vpn.tunnelMode()));
    tunnel.items = {
        {QVariant(int(TunnelMode::tun)), ConnectionIcons::bolt, barText("home.mode.enhanced"),
         barText("home.mode.enhanced_desc")},
        {QVariant(int(TunnelMode::systemProxy)), ConnectionIcons::settingsEthernet, barText("home.mode.compat"),
         barText("home.mode.compat_desc")},
    };
    QPointer<VpnConnectionController> target(&vpn);
    tunnel.onSelect = [target](const QVariant& value) {
        if (target) target->setTunnelMode(static_cast<TunnelMode>(value.toInt()));
    };
    tunnel.key = QString::fromLatin1(kTunnelChipKey);
    m_tunnel->setConfig(std::move(tunnel));

    // The order matters: the chips have their new contents by now, layoutChips() updates m_lines
    // from their size hints, and only then is the bar's own hint announced as changed. When the
    // line count changes, chipsChanged is emitted twice in one rebuild, once in layoutChips() and
    // once here.
    layoutChips();
    updateGeometry();
    emit chipsChanged();
}

// The limit is inclusive: chips of 120 and 100 px need 228 px with the gap, so a width of 228
// keeps one line and 227 takes two. A lone tunnel chip counts as one line at any width.
bool HomeModeBar::fitsOneLine(int width) const {
    if (!m_routingShown) return true;
    return m_routing->sizeHint().width() + kSpacing + m_tunnel->sizeHint().width() <= width;
}

int HomeModeBar::lineCount() const {
    return m_lines;
}

// Works out the lines for the width asked about and leaves m_lines alone, since a layout may probe
// widths the bar never gets.
int HomeModeBar::heightForWidth(int width) const {
    const int lines = fitsOneLine(width) ? 1 : 2;
    return lines * ModeMenuChip::kHeight + (lines - 1) * kSpacing;
}

QSize HomeModeBar::sizeHint() const {
    // The width is that of a single line even while the chips are stacked, so a layout with enough
    // room can bring them back onto one line.
    int width = m_tunnel->sizeHint().width();
    if (m_routingShown) width += kSpacing + m_routing->sizeHint().width();
    // The height of the lines it has now: a layout gives a fixed-height bar
    // no more than this.
    return QSize(width, m_lines * ModeMenuChip::kHeight + (m_lines - 1) * kSpacing);
}

void HomeModeBar::layoutChips() {
    const QSize tunnel = m_tunnel->sizeHint();
    const int oldLines = m_lines;
    if (!m_routingShown) {
        m_lines = 1;
        m_tunnel->setGeometry((width() - tunnel.width()) / 2, 0, tunnel.width(), tunnel.height());
    } else if (fitsOneLine(width())) {
        m_lines = 1;
        const QSize routing = m_routing->sizeHint();
        // Both chips are centred as one block: in a 300 px bar, chips of 120 and 100 px start at x
        // = 36 and x = 164.
        const int x = (width() - routing.width() - kSpacing - tunnel.width()) / 2;
        m_routing->setGeometry(x, 0, routing.width(), routing.height());
        m_tunnel->setGeometry(x + routing.width() + kSpacing, 0, tunnel.width(), tunnel.height());
    } else {
        m_lines = 2;
        // A chip wider than the bar keeps the bar's width.
        const int routingWidth = std::min(m_routing->sizeHint().width(), width());
        const int tunnelWidth = std::min(tunnel.width(), width());
        m_routing->setGeometry((width() - routingWidth) / 2, 0, routingWidth, ModeMenuChip::kHeight);
        m_tunnel->setGeometry((width() - tunnelWidth) / 2, ModeMenuChip::kHeight + kSpacing, tunnelWidth,
                              ModeMenuChip::kHeight);
    }
    // The line count depends on the width and not the height, so the change of height that follows
    // finds the same count and the cycle ends there.
    if (m_lines != oldLines) {
        updateGeometry();
        emit chipsChanged();
    }
}

void HomeModeBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChips();
}

void HomeModeBar::changeEvent(QEvent* event) {
    // The chip texts are resolved when the configuration is built, so a new language needs a full
    // rebuild.
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

#include "moc_home_mode_bar.cpp"
