#pragma once

#include "core/service_registry.h"
#include "core/timer_service.h"
#include "home/home_enums.h"
#include "home/tray_service.h"
#include "platform/window_listener.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class LocalStorage;
class ServerListController;
class SessionService;
class VpnConnectionController;
class VpnSettingsController;
class WindowController;

// The login item's status as the native side reports it. Any other text
// counts as "not enabled".
namespace LoginItemStatus {
inline constexpr char kEnabled[] = "enabled";
inline constexpr char kRequiresApproval[] = "requiresApproval";
inline constexpr char kUnavailable[] = "unavailable";
}  // namespace LoginItemStatus

// "login.status" on "vesk/vpn"; "unavailable" without an answer or on a
// failure (logged).
QCoro::Task<QString> queryLoginItemStatus();
// "login.setEnabled" with the bare bool; the status it answers, else
// "unavailable" (a failure is logged).
QCoro::Task<QString> setLoginItemEnabled(bool enabled);
// Opens the system settings' Login Items pane; a failure is logged.
QCoro::Task<> openLoginItemsSettings();

// Hides the window to the tray; while the desktop shows no tray icon it
// minimises it instead, so the client can always be brought back.
void hideWindowToTray(WindowController& window);

// The client's presence on the desktop: what the window's close button
// does, the window's visibility together with the dock icon, the login item
// kept in line with the stored launch-at-startup choice, and the tray icon
// with its menu, kept current by watching the sign-in, connection and node
// state. Nothing happens at construction; init() starts it after the first
// frame (startDesktopShell).
class DesktopShellController : public QObject, public RegistryLifecycle, public WindowListener {
    Q_OBJECT
    Q_PROPERTY(bool launchAtStartup READ launchAtStartup NOTIFY launchAtStartupChanged)
    Q_PROPERTY(bool loginItemAvailable READ loginItemAvailable NOTIFY loginItemAvailableChanged)

public:
    static constexpr char kLaunchAtStartupKey[] = "desktop.launch_at_startup";
    static constexpr char kTooltipProduct[] = "VeskVPN";
    // The channel whose close button hides the window without asking, while
    // the tray icon shows (the way back and the way to quit); without the
    // icon it asks as every other channel does.
    static constexpr char kHidingChannelId[] = "macos_developer_id";
    static constexpr std::chrono::milliseconds kTrayRefreshDelay{150};
    // Between the disconnect and the connect of a node chosen in the tray.
    static constexpr std::chrono::milliseconds kReconnectPause{300};

    DesktopShellController(LocalStorage& storage, SessionService& sessionService, VpnConnectionController& vpn,
                           ServerListController& servers, VpnSettingsController& vpnSettings,
                           QObject* parent = nullptr);
    ~DesktopShellController() override;

    bool launchAtStartup() const { return m_launchAtStartup; }
    bool loginItemAvailable() const { return m_loginItemAvailable; }
    bool initialized() const { return m_initialized; }
    TrayIcon trayIconState() const { return m_trayIconState; }
    bool windowVisible() const { return m_windowVisible; }
    bool isTrayRefreshPending() const { return m_trayRefreshTimer.isActive(); }

    // Reads the stored choice, then under one guard: listens to the window,
    // reconciles the login item, installs the tray, shows or hides the dock
    // icon and starts watching the state the tray shows (the language of the
    // settings too, when they are registered).
    QCoro::Task<> init(bool minimized);

    // Login item.
    QCoro::Task<> storeLaunchAtStartup(bool value);
    QCoro::Task<> syncLoginItem();
    // The user's switch (tray entry, settings screen).
    QCoro::Task<> setLaunchAtStartup(bool value);

    // Window and dock.
    void setDockVisible(bool visible);
    QCoro::Task<> showWindow();
    QCoro::Task<> hideWindow();
    void syncWindowVisible();
    QCoro::Task<> onCloseRequested();
    void onWindowClose() override;
    void onWindowFocus() override;
    void onWindowMinimize() override;
    void onWindowRestore() override;

    // Tray.
    TrayIcon currentTrayIcon() const;
    void applyTrayIcon(TrayIcon state);
    void installTray();
    void updateTrayIcon();
    void refreshTray();
    QString trayTooltip() const;
    QList<TrayMenuItem> buildTrayMenu() const;
    QList<TrayMenuItem> buildVpnMenuSection() const;
    QCoro::Task<> onTrayMenuAction(QString id);
    QCoro::Task<> onTrayClick();
    // The desktop opens the tray menu: the window's visibility is read again
    // and the open menu filled from the present state, so its show or hide
    // entry acts on the window as it is.
    void onTrayMenuOpening();

    // Cancels the pending refresh, ends the watchers and, once initialised,
    // stops listening to the window and removes the tray icon.
    void close();
    void onClose() override { close(); }

signals:
    void launchAtStartupChanged(bool launchAtStartup);
    void loginItemAvailableChanged(bool loginItemAvailable);

private:
    void setLaunchAtStartupValue(bool value);
    void watch(QMetaObject::Connection connection);
    void sendDockVisible(bool visible);
    QCoro::Task<> chooseNode(QString digits);

    LocalStorage& m_storage;
    SessionService& m_sessionService;
    VpnConnectionController& m_vpn;
    ServerListController& m_servers;
    VpnSettingsController& m_vpnSettings;
    bool m_launchAtStartup = false;
    bool m_loginItemAvailable = true;
    QList<QMetaObject::Connection> m_watchers;
    bool m_initialized = false;
    TrayIcon m_trayIconState = TrayIcon::idle;
    bool m_windowVisible = true;
    ScopedTimer m_trayRefreshTimer;
    // The window the controller listens to, from init on.
    WindowController* m_listenedWindow = nullptr;
};
