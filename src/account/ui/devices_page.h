#pragma once

#include "account/account_enums.h"
#include "account/device_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class AppScrollArea;
class CooldownRefreshView;
class DeviceLimitHeader;
class DevicesController;
class DeviceTile;
class IllustratedEmptyState;
class ListLoadingPlaceholder;
class LoadErrorView;
class QVBoxLayout;
class SettingsPageScaffold;

// "/profile/devices": the account's signed-in devices under the limit header,
// each row with its menu (rename; remove for another device, log out for
// this one). A pull (once a minute) or the error view's retry reloads; a
// removal edits the list in place, a rename redraws it.
class DevicesPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 720;
    static constexpr int kRowGap = 10;

    explicit DevicesPage(DevicesController& controller, QWidget* parent = nullptr);

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    CooldownRefreshView* refreshView() const { return m_refresh; }
    AppScrollArea* scrollArea() const { return m_scroll; }
    // What the body shows now; null or empty when it shows something else.
    ListLoadingPlaceholder* loadingPlaceholder() const { return m_loading; }
    LoadErrorView* errorView() const { return m_error; }
    IllustratedEmptyState* emptyState() const { return m_empty; }
    DeviceLimitHeader* limitHeader() const { return m_header; }
    const QList<DeviceTile*>& tiles() const { return m_tiles; }

    // The entries of a row's menu, in order.
    QList<DeviceAction> actionsFor(const DeviceInfo& device) const;
    // Runs a menu entry (what choosing it does).
    QCoro::Task<> runAction(DeviceInfo device, DeviceAction action);

protected:
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void clearBody();
    QWidget* menuButton(const DeviceInfo& device);
    static QCoro::Task<> showMenu(QPointer<DevicesPage> self, QPointer<QWidget> anchor, DeviceInfo device);
    static QCoro::Task<> confirmKick(QPointer<DevicesController> controller, DeviceInfo device, QString label);
    static QCoro::Task<> confirmLogout();

    DevicesController& m_controller;
    SettingsPageScaffold* m_scaffold;
    AppScrollArea* m_scroll;
    CooldownRefreshView* m_refresh;
    QVBoxLayout* m_list;
    bool m_rebuildPending = false;
    ListLoadingPlaceholder* m_loading = nullptr;
    LoadErrorView* m_error = nullptr;
    IllustratedEmptyState* m_empty = nullptr;
    DeviceLimitHeader* m_header = nullptr;
    QList<DeviceTile*> m_tiles;
};

// The route's page over its devices controller; nullptr while the route's
// services are not registered (a router on its own).
QWidget* createDevicesPage();
