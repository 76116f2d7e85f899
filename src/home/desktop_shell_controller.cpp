/*
 * Keeps the tray icon, its menu, the dock and the login item in step with the session, the VPN,
 * the server list and the window. Signals from those controllers meet in updateTrayIcon(), which
 * changes the icon at once and leaves tooltip and menu to a delayed refreshTray(). Menu entries
 * carry string ids that come back through onTrayMenuAction(). init() has to get past the login
 * item sync before the tray is touched; m_initialized guards that, and close() undoes it.
 * Coroutines that use members after a suspension hold a QPointer and test it first, since the
 * controller may be gone by then.
 */
#include "home/desktop_shell_controller.h"

#include "account/session_service.h"
#include "connection/vpn_connection_controller.h"
#include "connection/vpn_settings_controller.h"
#include "core/app_config.h"
#include "core/app_log.h"
#include "core/app_settings_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/distribution_channel.h"
#include "core/errors.h"
#include "core/local_storage.h"
#include "home/desktop_shell_ui_hooks.h"
#include "nodes/server_list_controller.h"
#include "platform/method_channel.h"
#include "platform/native_call.h"
#include "platform/native_host.h"
#include "platform/url_launcher.h"
#include "platform/window_controller.h"
#include "tv/country_flag.h"

#include <QPointer>
#include <QUrl>

namespace {

const QString kSeparatorDot = QStringLiteral(" · ");

QString vpnChannel() {
    return QString::fromLatin1(NativeHost::kVpnChannel);
}

// Throws StateError when no window exists, which showWindow() and hideWindow() turn into a logged
// warning.
WindowController& requireWindow() {
    WindowController* window = WindowController::instance();
    if (!window) throw StateError("no window");
    return *window;
}

// An absent answer is "unavailable"; a text is the status.
std::optional<QString> statusAnswer(const QVariant& answer) {
    if (!answer.isValid() || answer.isNull()) return QString::fromLatin1(LoginItemStatus::kUnavailable);
    if (answer.metaType() == QMetaType::fromType<QString>()) return answer.toString();
    // Neither empty nor text, so no status can be read from it. setLoginItemEnabled() turns this
    // into an error of its own.
    return std::nullopt;
}

// A disconnect under way counts as busy too, so the menu greys out connecting and choosing a node
// during either transition.
bool isBusy(VpnStatus status) {
    return status == VpnStatus::connecting || status == VpnStatus::disconnecting;
}

QString checked(const QString& label, bool on) {
    return on ? label + QStringLiteral(" ✓") : label;
}

TrayMenuItem entry(const QString& id, const QString& label, bool disabled = false) {
    return TrayMenuItem{id, label, disabled, false, std::nullopt};
}

}  // namespace

QCoro::Task<QString> queryLoginItemStatus() {
    QCoro::Task<QString> asking =
        callNative<QString>(QStringLiteral("login.status"), vpnChannel(), QStringLiteral("login.status"), QVariantMap(),
                            QString::fromLatin1(LoginItemStatus::kUnavailable), std::nullopt, statusAnswer);
    co_return co_await asking;
}

// Lets no failure of the native call out: it is logged and the result is kUnavailable. Callers
// therefore need only compare the answer with kEnabled, and anything else means the login item is
// not on.
QCoro::Task<QString> setLoginItemEnabled(bool enabled) {
    try {
        QCoro::Task<QVariant> asking = native_call_detail::invokeOnHost(
            vpnChannel(), QStringLiteral("login.setEnabled"), MethodChannel::bareArgument(enabled), std::nullopt);
        const QVariant answer = co_await asking;
        if (std::optional<QString> status = statusAnswer(answer)) co_return *status;
        // Caught just below, so an answer of an unexpected type is logged with its type name and
        // ends as kUnavailable like a failed call.
        throw StateError(std::string("login.setEnabled answered ") + (answer.typeName() ? answer.typeName() : "null"));
    } catch (...) {
        AppLog::warn(QStringLiteral("login.setEnabled failed"), LogError(std::current_exception()));
    }
    co_return QString::fromLatin1(LoginItemStatus::kUnavailable);
}

QCoro::Task<> openLoginItemsSettings() {
    try {
        UrlLauncher::open(QUrl(QString::fromLatin1(VpnConnectionController::kLoginItemsPane)));
    } catch (...) {
        AppLog::warn("open login items settings failed: " + exceptionText(std::current_exception()));
    }
    // Nothing is awaited here; the co_return is what makes the function a coroutine, as its return
    // type needs.
    co_return;
}

// Hides only while a tray icon is shown, because that icon is how the user brings a hidden window
// back. Callers get no word on which of the two happened and treat both as hidden.
void hideWindowToTray(WindowController& window) {
    if (TrayService::instance().isShown()) {
        window.hide();
        return;
    }
    AppLog::info(QStringLiteral("no tray icon shown: the window is minimised instead of hidden"));
    window.minimize();
}

// Only stores references, so the services have to outlive their use here. Nothing is connected or
// shown until init() runs.
DesktopShellController::DesktopShellController(LocalStorage& storage, SessionService& sessionService,
                                               VpnConnectionController& vpn, ServerListController& servers,
                                               VpnSettingsController& vpnSettings, QObject* parent)
    : QObject(parent),
      m_storage(storage),
      m_sessionService(sessionService),
      m_vpn(vpn),
      m_servers(servers),
      m_vpnSettings(vpnSettings) {}

DesktopShellController::~DesktopShellController() {
    close();
}

// An unchanged value emits nothing. A changed one also reaches updateTrayIcon() through the
// connection made in init(), which renews the check mark in the menu.
void DesktopShellController::setLaunchAtStartupValue(bool value) {
    if (m_launchAtStartup == value) return;
    m_launchAtStartup = value;
    emit launchAtStartupChanged(value);
}

QCoro::Task<> DesktopShellController::init(bool minimized) {
    QPointer<DesktopShellController> self(this);
    // With nothing stored the value is true, so on a first run syncLoginItem() may ask the system
    // to enable the login item.
    setLaunchAtStartupValue(m_storage.getBool(QString::fromLatin1(kLaunchAtStartupKey), true));
    try {
        WindowController& window = requireWindow();
        window.ensureInitialized();
        window.addListener(this);
        // Remembered before the first suspension, so close() can take the listener off even when
        // init() is still waiting. Window events that arrive meanwhile update m_windowVisible, but
        // updateTrayIcon() returns early.
        m_listenedWindow = &window;
        QCoro::Task<> syncing = syncLoginItem();
        co_await syncing;
        if (!self) co_return;
        // Has to be set before installTray(), whose closing updateTrayIcon() would otherwise
        // return without scheduling the first tooltip and menu. installTray() catches its own
        // errors, so the connections below are made even when the tray fails.
        m_initialized = true;
        installTray();
        sendDockVisible(!minimized);
        // One slot serves all the signals because the icon and menu are worked out afresh from the
        // controllers, not from signal arguments. The bare `this` is covered by the context
        // object, which cuts the connections when it is destroyed.
        const auto update = [this] { updateTrayIcon(); };
        watch(connect(&m_sessionService, &SessionService::loggedInChanged, this, update));
        watch(connect(&m_vpn, &VpnConnectionController::statusChanged, this, update));
        watch(connect(&m_vpn, &VpnConnectionController::proxyTamperedChanged, this, update));
        watch(connect(&m_servers, &ServerListController::selectedNodeChanged, this, update));
        watch(connect(&m_vpn, &VpnConnectionController::tunnelModeChanged, this, update));
        watch(connect(&m_servers, &ServerListController::latenciesChanged, this, update));
        watch(connect(this, &DesktopShellController::launchAtStartupChanged, this, update));
        // The menu and the tooltip are texts of the current language.
        if (auto* settings = ServiceRegistry::instance().find<AppSettingsController>())
            watch(connect(settings, &AppSettingsController::localeChanged, this, update));
    } catch (...) {
        AppLog::warn(QStringLiteral("desktop shell init failed"), LogError(std::current_exception()));
    }
}

// Keeps the handle so close() can cut the connection while this object lives on.
void DesktopShellController::watch(QMetaObject::Connection connection) {
    m_watchers.append(connection);
}

// The value changes in memory before the write starts, so listeners see it at once. No member is
// used after the await, hence no QPointer.
QCoro::Task<> DesktopShellController::storeLaunchAtStartup(bool value) {
    setLaunchAtStartupValue(value);
    QCoro::Task<> writing = m_storage.write(QString::fromLatin1(kLaunchAtStartupKey), value);
    co_await writing;
}

// Brings the system's login item in line with the stored wish. Stored on but awaiting approval:
// the wish is set to off. Stored on and otherwise not enabled: enabling is tried, and the wish is
// set to off if that fails. Stored off but enabled: the item is disabled. An unavailable login
// item leaves the stored wish untouched and only drops the menu entry.
QCoro::Task<> DesktopShellController::syncLoginItem() {
    QPointer<DesktopShellController> self(this);
    QCoro::Task<QString> asking = queryLoginItemStatus();
    const QString status = co_await asking;
    if (!self) co_return;
    if (status == QLatin1String(LoginItemStatus::kUnavailable)) {
        // Never set back during the run.
        if (m_loginItemAvailable) {
            m_loginItemAvailable = false;
            emit loginItemAvailableChanged(false);
        }
        co_return;
    }
    const bool stored = m_launchAtStartup;
    const bool enabled = status == QLatin1String(LoginItemStatus::kEnabled);
    // Anything but kEnabled counts as off here, so a stored false together with kRequiresApproval
    // already agrees and needs no call.
    if (stored == enabled) co_return;
    if (stored && status == QLatin1String(LoginItemStatus::kRequiresApproval)) {
        QCoro::Task<> storing = storeLaunchAtStartup(false);
        co_await storing;
        co_return;
    }
    if (stored) {
        QCoro::Task<QString> enabling = setLoginItemEnabled(true);
        const QString answer = co_await enabling;
        if (!self || answer == QLatin1String(LoginItemStatus::kEnabled)) co_return;
        QCoro::Task<> storing = storeLaunchAtStartup(false);
        co_await storing;
        co_return;
    }
    // The answer is dropped: the stored value stays false either way, and if the item is still
    // enabled at the next init() this step runs again.
    QCoro::Task<QString> disabling = setLoginItemEnabled(false);
    co_await disabling;
}

// Stores the wish first, then asks the system, and takes the wish back if turning on did not end
// in kEnabled. For example, true answered by kRequiresApproval stores true, then false, then opens
// the settings pane so the user can approve. Turning off is never taken back. Unlike
// syncLoginItem(), this opens the settings.
QCoro::Task<> DesktopShellController::setLaunchAtStartup(bool value) {
    QPointer<DesktopShellController> self(this);
    QCoro::Task<> storing = storeLaunchAtStartup(value);
    co_await storing;
    if (!self) co_return;
    QCoro::Task<QString> asking = setLoginItemEnabled(value);
    const QString answer = co_await asking;
    if (!self || !value || answer == QLatin1String(LoginItemStatus::kEnabled)) co_return;
    QCoro::Task<> reverting = storeLaunchAtStartup(false);
    co_await reverting;
    if (answer == QLatin1String(LoginItemStatus::kRequiresApproval)) {
        QCoro::Task<> opening = openLoginItemsSettings();
        co_await opening;
    }
}

void DesktopShellController::sendDockVisible(bool visible) {
    // Not awaited; the answer is not used.
    fireAndForget(callNative<QVariant>(QStringLiteral("dock.setVisible"), vpnChannel(),
                                       QStringLiteral("dock.setVisible"), MethodChannel::bareArgument(visible),
                                       QVariant()));
}

// m_windowVisible decides whether the menu offers "hide" or "show", so it is set before the
// refresh is scheduled.
void DesktopShellController::setDockVisible(bool visible) {
    m_windowVisible = visible;
    updateTrayIcon();
    sendDockVisible(visible);
}

QCoro::Task<> DesktopShellController::showWindow() {
    try {
        WindowController& window = requireWindow();
        if (!window.isVisible()) {
            if (window.isMinimized()) window.restore();
            window.show();
        }
        // Runs for a window that was already visible too, so a tray click also gives it focus.
        window.focus();
        setDockVisible(true);
    } catch (...) {
        AppLog::warn("window show failed: " + exceptionText(std::current_exception()));
    }
    co_return;
}

QCoro::Task<> DesktopShellController::hideWindow() {
    try {
        hideWindowToTray(requireWindow());
        // Reached after minimizing as well as hiding. If there is no window, the exception skips
        // it and the recorded state stays as it was.
        setDockVisible(false);
    } catch (...) {
        AppLog::warn("window hide failed: " + exceptionText(std::current_exception()));
    }
    co_return;
}

// Corrects m_windowVisible from the real window and refreshes the tray on a difference. The dock
// is not told, unlike in setDockVisible().
void DesktopShellController::syncWindowVisible() {
    try {
        const bool visible = requireWindow().isVisible();
        if (visible == m_windowVisible) return;
        m_windowVisible = visible;
        updateTrayIcon();
    } catch (...) {
        // Nothing to correct from.
    }
}

// On the kHidingChannelId channel with a tray icon shown, closing hides without asking. Otherwise
// the dialog decides: no answer leaves the window open, true keeps the application running out of
// sight, false disconnects and destroys the window.
QCoro::Task<> DesktopShellController::onCloseRequested() {
    QPointer<DesktopShellController> self(this);
    if (AppConfig::activeChannel().id == QLatin1String(kHidingChannelId) && TrayService::instance().isShown()) {
        QCoro::Task<> hiding = hideWindow();
        co_await hiding;
        co_return;
    }
    QCoro::Task<std::optional<bool>> asking = DesktopShellUi::showCloseDialog();
    const std::optional<bool> keepRunning = co_await asking;
    if (!self || !keepRunning) co_return;
    if (*keepRunning) {
        hideWindowToTray(requireWindow());
        setDockVisible(false);
        co_return;
    }
    QCoro::Task<> disconnecting = m_vpn.disconnect();
    co_await disconnecting;
    // The window is looked up again after the await and may be null by now. No member is used from
    // here on, so `self` needs no further test.
    if (WindowController* window = WindowController::instance()) window->destroy();
}

void DesktopShellController::onWindowClose() {
    fireAndForget(onCloseRequested());
}

void DesktopShellController::onWindowFocus() {
    // Focus on a window already recorded as visible sends nothing to the host and schedules no
    // refresh.
    if (!m_windowVisible) setDockVisible(true);
}

void DesktopShellController::onWindowMinimize() {
    setDockVisible(false);
}

void DesktopShellController::onWindowRestore() {
    setDockVisible(true);
}

// Only an established connection leaves idle, so connecting and disconnecting show the idle icon.
// A connection whose system proxy was tampered with shows as partial.
TrayIcon DesktopShellController::currentTrayIcon() const {
    if (m_vpn.status() != VpnStatus::connected) return TrayIcon::idle;
    return m_vpn.proxyTampered() ? TrayIcon::partial : TrayIcon::active;
}

void DesktopShellController::applyTrayIcon(TrayIcon state) {
    TrayService::instance().setIcon(trayIconAsset(state), trayIconIsTemplate(state));
}

void DesktopShellController::installTray() {
    try {
        TrayService& tray = TrayService::instance();
        tray.ensureIcon();
        // The tray service is a shared instance that can outlive this controller, so its callbacks
        // hold a QPointer instead of `this`.
        QPointer<DesktopShellController> self(this);
        tray.onClick = [self] {
            if (self) fireAndForget(self->onTrayClick());
        };
        tray.onMenuAction = [self](const QString& id) {
            if (self) fireAndForget(self->onTrayMenuAction(id));
        };
        tray.onMenuOpening = [self] {
            if (self) self->onTrayMenuOpening();
        };
        // The first icon is applied directly, because updateTrayIcon() sets one only when the
        // state differs from m_trayIconState. The call after it then schedules the first tooltip
        // and menu.
        const TrayIcon state = currentTrayIcon();
        m_trayIconState = state;
        applyTrayIcon(state);
        updateTrayIcon();
    } catch (...) {
        AppLog::warn(QStringLiteral("tray install failed"), LogError(std::current_exception()));
    }
}

void DesktopShellController::updateTrayIcon() {
    if (!m_initialized) return;
    const TrayIcon state = currentTrayIcon();
    if (state != m_trayIconState) {
        // Recorded before it is applied, so a setIcon() that throws is logged once per change of
        // state and not at every update.
        m_trayIconState = state;
        try {
            applyTrayIcon(state);
        } catch (...) {
            AppLog::warn(QStringLiteral("tray setIcon failed"), LogError(std::current_exception()));
        }
    }
    QPointer<DesktopShellController> self(this);
    // Tooltip and menu are built when the timer fires, from the state at that moment, not from the
    // state that caused this call.
    m_trayRefreshTimer.startSingleShot(kTrayRefreshDelay, [self] {
        if (self) self->refreshTray();
    });
}

// Joins product, status and, when connected with a node selected, the node's name with the dot
// separator. Disconnecting falls under the default and reads as disconnected.
QString DesktopShellController::trayTooltip() const {
    QString status;
    switch (m_vpn.status()) {
        case VpnStatus::connected:
            status = appText(QStringLiteral("tray.status.connected"));
            if (const auto& node = m_servers.selectedNode()) status += kSeparatorDot + node->name;
            break;
        case VpnStatus::connecting:
            status = appText(QStringLiteral("tray.status.connecting"));
            break;
        default:
            status = appText(QStringLiteral("tray.status.disconnected"));
            break;
    }
    return QString::fromLatin1(kTooltipProduct) + kSeparatorDot + status;
}

void DesktopShellController::refreshTray() {
    if (!m_initialized) return;
    const QString tooltip = trayTooltip();
    try {
        TrayService& tray = TrayService::instance();
        tray.setTooltip(tooltip);
        tray.setMenu(buildTrayMenu());
    } catch (...) {
        AppLog::warn(QStringLiteral("tray refresh failed"), LogError(std::current_exception()));
    }
}

void DesktopShellController::onTrayMenuOpening() {
    if (!m_initialized) return;
    // The window may have changed since the last refresh without a word to
    // the controller (a focus handed back as the menu closed after a hide).
    try {
        // Set directly, since syncWindowVisible() would schedule a refresh only for the cancel()
        // below to drop it.
        m_windowVisible = requireWindow().isVisible();
    } catch (...) {
        // Nothing to correct from.
    }
    // The menu is current now; a refresh still due would only replace it
    // while it is open.
    m_trayRefreshTimer.cancel();
    try {
        TrayService& tray = TrayService::instance();
        tray.setTooltip(trayTooltip());
        // The menu is about to be shown, so it is refilled here, whereas refreshTray() hands over
        // a new one with setMenu().
        tray.refillMenu(buildTrayMenu());
    } catch (...) {
        AppLog::warn(QStringLiteral("tray refresh failed"), LogError(std::current_exception()));
    }
}

// The ids given here and in buildVpnMenuSection() must match the branches of onTrayMenuAction().
// Ids with a leading underscore are disabled information rows and have no branch there.
QList<TrayMenuItem> DesktopShellController::buildTrayMenu() const {
    QList<TrayMenuItem> items;
    // The section ends with its own separator, so none is added here, and none is left over when
    // nobody is logged in.
    if (m_sessionService.loggedIn()) items += buildVpnMenuSection();
    if (m_loginItemAvailable) {
        items << entry(QStringLiteral("launch_at_startup"),
                       checked(appText(QString::fromLatin1(kLaunchAtStartupKey)), m_launchAtStartup));
        items << TrayMenuItem::separatorItem();
    }
    if (m_windowVisible)
        items << entry(QStringLiteral("hide"), appText(QStringLiteral("tray.menu.hide")));
    else
        items << entry(QStringLiteral("show"), appText(QStringLiteral("tray.menu.show")));
    items << TrayMenuItem::separatorItem();
    items << entry(QStringLiteral("quit"), appText(QStringLiteral("tray.menu.quit")));
    return items;
}

QList<TrayMenuItem> DesktopShellController::buildVpnMenuSection() const {
    const VpnStatus status = m_vpn.status();
    const bool connected = status == VpnStatus::connected;
    const bool busy = isBusy(status);
    const std::optional<ServerNode>& selected = m_servers.selectedNode();
    QList<TrayMenuItem> items;

    if (connected) {
        QString line = appText(QStringLiteral("tray.status.connected"));
        if (selected) line += kSeparatorDot + selected->name;
        items << entry(QStringLiteral("_status"), line, true);
    } else if (busy) {
        items << entry(QStringLiteral("_status"), appText(QStringLiteral("tray.status.connecting")), true);
    }
    if (connected)
        items << entry(QStringLiteral("disconnect"), appText(QStringLiteral("tray.menu.disconnect")));
    else
        items << entry(QStringLiteral("connect"), appText(QStringLiteral("tray.menu.connect")), busy);
    items << TrayMenuItem::separatorItem();

    if (!m_servers.nodes().isEmpty()) {
        // Empty without a selection; the label code below tests `selected` as well, so an empty
        // code never marks a country as current.
        const QString selectedCountry = selected ? nodeCountryCode(*selected) : QString();
        const NodeLatencies& latencies = m_servers.latencies();
        QList<TrayMenuItem> countries;
        for (const auto& [code, nodes] : m_servers.groupByCountry(false)) {
            QList<TrayMenuItem> children;
            for (const ServerNode& node : nodes) {
                // The selected node gets a marker and the others blanks in its place. A selected
                // node 7 named "A" with a latency of 42 becomes the entry "node_7" labelled "» A ·
                // 42ms"; without a measured latency the last part is left out.
                QString label = selected && selected->id == node.id ? QStringLiteral("» ") : QStringLiteral("   ");
                label += node.name;
                if (const auto latency = latencies.constFind(node.id); latency != latencies.constEnd())
                    label += kSeparatorDot + QString::number(*latency) + QStringLiteral("ms");
                children << entry("node_" + QString::number(node.id), label, busy);
            }
            // first() needs at least one node, so this relies on groupByCountry() giving no empty
            // group.
            QString label = countryFlagEmoji(nodes.first()) + u' ' + countryDisplayName(code);
            if (selected && code == selectedCountry) label += " [" + appText(QStringLiteral("tray.menu.current")) + "]";
            countries << TrayMenuItem{"country_" + code, label, false, false, children};
        }
        items << TrayMenuItem{QStringLiteral("nodes"), appText(QStringLiteral("tray.menu.nodes")), false, false,
                              countries};
        items << TrayMenuItem::separatorItem();
    }

    const TunnelMode mode = m_vpn.tunnelMode();
    items << entry(QStringLiteral("mode_tun"),
                   checked(appText(QStringLiteral("tray.menu.mode_tun")), mode == TunnelMode::tun));
    items << entry(QStringLiteral("mode_compat"),
                   checked(appText(QStringLiteral("tray.menu.mode_compat")), mode == TunnelMode::systemProxy));
    if (mode == TunnelMode::systemProxy && connected) {
        // HTTP and SOCKS5 are served on the same mixed port, so both rows show one number. They
        // appear only while connected in system proxy mode, as does the entry that restores a
        // tampered proxy.
        const QString port = QString::number(m_vpnSettings.mixedPort());
        items << TrayMenuItem::separatorItem();
        items << entry(QStringLiteral("_proxy_http"), "HTTP  127.0.0.1:" + port, true);
        items << entry(QStringLiteral("_proxy_socks"), "SOCKS5  127.0.0.1:" + port, true);
        if (m_vpn.proxyTampered())
            items << entry(QStringLiteral("restore_proxy"), appText(QStringLiteral("tray.menu.restore_proxy")));
    }
    items << TrayMenuItem::separatorItem();
    return items;
}

QCoro::Task<> DesktopShellController::onTrayClick() {
    QCoro::Task<> showing = showWindow();
    co_await showing;
}

// The id is taken by value because the coroutine may outlive the caller's string; a reference
// could dangle after the first suspension.
QCoro::Task<> DesktopShellController::onTrayMenuAction(QString id) {
    // Brings the recorded visibility up to date before acting, as the window can change without
    // telling the controller.
    syncWindowVisible();
    if (id == u"show") {
        QCoro::Task<> showing = showWindow();
        co_await showing;
    } else if (id == u"hide") {
        QCoro::Task<> hiding = hideWindow();
        co_await hiding;
    } else if (id == u"connect") {
        // Straight to the connection: the home screen's checks are not run.
        QCoro::Task<> connecting = m_vpn.connect();
        co_await connecting;
    } else if (id == u"disconnect") {
        QCoro::Task<> disconnecting = m_vpn.disconnect();
        co_await disconnecting;
    } else if (id == u"mode_tun") {
        m_vpn.setTunnelMode(TunnelMode::tun);
    } else if (id == u"mode_compat") {
        m_vpn.setTunnelMode(TunnelMode::systemProxy);
    } else if (id == u"launch_at_startup") {
        // Toggles from the value held now, not from the check mark the menu showed.
        QCoro::Task<> switching = setLaunchAtStartup(!m_launchAtStartup);
        co_await switching;
    } else if (id == u"restore_proxy") {
        QCoro::Task<> restoring = m_vpn.restoreSystemProxy();
        co_await restoring;
    } else if (id == u"quit") {
        // A connection that is up or coming up is taken down, and the disconnect awaited, before
        // the window is destroyed. In other states the window goes at once.
        const VpnStatus status = m_vpn.status();
        if (status == VpnStatus::connected || status == VpnStatus::connecting) {
            QCoro::Task<> disconnecting = m_vpn.disconnect();
            co_await disconnecting;
        }
        if (WindowController* window = WindowController::instance()) window->destroy();
    } else if (id.startsWith(u"node_")) {
        // mid(5) cuts off the "node_" prefix, so "node_42" passes "42" on.
        QCoro::Task<> choosing = chooseNode(id.mid(5));
        co_await choosing;
    }
}

// Selects the node with this id and, when connected, reconnects so that the new choice takes
// effect. Text that is no plain number and ids no longer in the list are ignored, which covers a
// menu older than the current server list.
QCoro::Task<> DesktopShellController::chooseNode(QString digits) {
    QPointer<DesktopShellController> self(this);
    if (digits.isEmpty()) co_return;
    // toLongLong() alone would also take a sign, so "-3" or "+3" is refused here. Its `ok` flag
    // then catches numbers too large for 64 bits.
    for (const QChar c : digits)
        if (c < u'0' || c > u'9') co_return;
    bool ok = false;
    const qint64 nodeId = digits.toLongLong(&ok);
    if (!ok) co_return;
    std::optional<ServerNode> chosen;
    for (const ServerNode& node : m_servers.nodes())
        if (node.id == nodeId) {
            chosen = node;
            break;
        }
    if (!chosen) co_return;
    m_servers.selectNode(*chosen);
    // Without an established connection only the selection changes; nothing is started.
    if (m_vpn.status() != VpnStatus::connected) co_return;
    QCoro::Task<> disconnecting = m_vpn.disconnect();
    co_await disconnecting;
    if (!self) co_return;
    // Leaves a pause between taking the connection down and bringing it up again. The controller
    // can be destroyed during either wait, hence the test after each.
    QCoro::Task<> pausing = TimerService::instance().sleepFor(kReconnectPause);
    co_await pausing;
    if (!self) co_return;
    QCoro::Task<> connecting = m_vpn.connect();
    co_await connecting;
}

// May be called more than once, and the destructor calls it too: a second call finds no watchers,
// no remembered window and m_initialized false. The timer and the connections go first, so no
// refresh reaches the tray while it is being taken down.
void DesktopShellController::close() {
    m_trayRefreshTimer.cancel();
    for (const QMetaObject::Connection& watcher : std::as_const(m_watchers)) disconnect(watcher);
    m_watchers.clear();
    // Also after an init that failed once it listened: no window keeps a
    // listener that is gone.
    if (WindowController* window = WindowController::instance(); window && window == m_listenedWindow)
        window->removeListener(this);
    m_listenedWindow = nullptr;
    // Without a completed login item sync the tray was never installed by this object, so it is
    // left alone.
    if (!m_initialized) return;
    m_initialized = false;
    TrayService& tray = TrayService::instance();
    tray.dispose();
    // The service stays after this controller, so its callbacks are emptied and do not linger.
    tray.onClick = {};
    tray.onMenuAction = {};
    tray.onMenuOpening = {};
}

#include "moc_desktop_shell_controller.cpp"
