/*
 * Shows the controller's devices as a scrolling column of tiles and runs the actions of each row's
 * menu. Signals of the devices controller, user record changes and language changes all lead to
 * scheduleRebuild, which queues one rebuild of the whole body from the controller's present state.
 * A row's menu button opens a popup, and the chosen entry goes through runAction to the rename
 * sheet or a confirm dialog. The page keeps no copy of the device list: an action changes the
 * controller or the session, and the controller's signals bring the result back. Coroutines that
 * wait for the user hold guarded pointers, because the page or the controller may be gone when
 * they resume.
 */
#include "account/ui/devices_page.h"

#include "account/device_labels.h"
#include "account/devices_controller.h"
#include "account/session_service.h"
#include "account/ui/account_icons.h"
#include "account/ui/device_limit_header.h"
#include "account/ui/device_rename_dialog.h"
#include "account/ui/device_tile.h"
#include "account/user_controller.h"
#include "connection/ui/settings_page_scaffold.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "core/ui/kit/anchored_popup_menu.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/popup_menu_panel.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {
// The account's device limit; 0 (no limit shown) without an account record.
qint64 deviceLimit() {
    const auto* user = ServiceRegistry::instance().find<UserController>();
    if (!user || !user->userInfo()) return 0;
    return user->userInfo()->deviceLimit;
}

// The switch has no default, so a compiler can warn here when a DeviceAction is added. The empty
// return after it serves values outside the cases.
QString menuLabel(DeviceAction action) {
    switch (action) {
        case DeviceAction::rename:
            return appText(QStringLiteral("devices.action.rename"));
        case DeviceAction::kick:
            return appText(QStringLiteral("devices.action.remove"));
        case DeviceAction::logoutCurrent:
            return appText(QStringLiteral("devices.action.logout"));
    }
    return {};
}

// Takes a guarded pointer because the refresh view may call it after the controller is destroyed;
// the task then completes without reloading.
QCoro::Task<> reloadDevices(QPointer<DevicesController> controller) {
    if (!controller) co_return;
    QCoro::Task<> loading = controller->load();
    co_await loading;
}

QCoro::Task<> kickListedDevice(QPointer<DevicesController> controller, QString deviceId) {
    // Throws rather than returning: a quiet return would look like a finished removal to whoever
    // awaits this task.
    if (!controller) throw StateError("the devices page is gone");
    QCoro::Task<> kicking = controller->kick(std::move(deviceId));
    co_await kicking;
}

QCoro::Task<> logoutCurrentSession() {
    auto* session = ServiceRegistry::instance().find<SessionService>();
    // With no session service there is no session to leave, so the task just completes.
    if (!session) co_return;
    QCoro::Task<> leaving = session->logout();
    co_await leaving;
}

AppIcon menuIcon(DeviceAction action) {
    switch (action) {
        case DeviceAction::rename:
            return AccountIcons::edit;
        case DeviceAction::kick:
            return AccountIcons::deleteOutline;
        case DeviceAction::logoutCurrent:
            return AccountIcons::logout;
    }
    return {};
}
}  // namespace

DevicesPage::DevicesPage(DevicesController& controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("DevicesPage"));
    m_scroll = new AppScrollArea;
    auto* column = new QWidget;
    m_list = new QVBoxLayout(column);
    m_list->setContentsMargins(0, 8, 0, 24);
    m_list->setSpacing(kRowGap);
    auto* centred = new CenteredMaxWidth(column, kMaxContentWidth);
    // Without a fill of its own the column lets the page's background show through.
    centred->setAutoFillBackground(false);
    m_scroll->setWidget(centred);

    QPointer<DevicesController> devices(&m_controller);
    // The callback captures the guarded controller and not the page, so it does not depend on the
    // page's lifetime.
    m_refresh = new CooldownRefreshView(m_scroll, [devices] { return reloadDevices(devices); });
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(m_refresh);
    m_scaffold = new SettingsPageScaffold(body, this);
    m_scaffold->setContentColumn(kMaxContentWidth);
    m_scaffold->setTitleKey(QStringLiteral("devices.title"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    // Several signals share one handler because rebuild reads everything anew. The user record
    // counts as well, since the limit in the header comes from it.
    connect(&m_controller, &DevicesController::devicesChanged, this, [this] { scheduleRebuild(); });
    connect(&m_controller, &LoadableController::statusChanged, this, [this] { scheduleRebuild(); });
    connect(&m_controller, &LoadableController::errorMessageChanged, this, [this] { scheduleRebuild(); });
    if (auto* user = ServiceRegistry::instance().find<UserController>())
        connect(user, &UserController::userInfoChanged, this, [this] { scheduleRebuild(); });
    // Called directly, not queued, so the page has a body as soon as it is constructed. The
    // constructor itself starts no load.
    rebuild();
}

void DevicesPage::changeEvent(QEvent* event) {
    // The texts of the rows and menus are looked up while building, so a new language needs a
    // rebuild.
    if (event->type() == QEvent::LanguageChange) scheduleRebuild();
    QWidget::changeEvent(event);
}

// Status, error and list change together at the end of a load: one rebuild
// after the last of them.
void DevicesPage::scheduleRebuild() {
    // The flag joins several requests into one: three signals in the same turn of the event loop
    // queue a single call. rebuild() clears it.
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    // Queued with the page as its context, so the call is dropped if the page is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// Empties the column and resets the pointers that the accessors hand out, so none of them refers
// to a widget about to be deleted. Spacers and stretches have no widget and just lose their layout
// item.
void DevicesPage::clearBody() {
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once because deleteLater acts only when control is back in the event loop;
            // until then the old row would still be drawn beside the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the item over to the caller, and the item does not own its widget, so the
        // two are released separately.
        delete item;
    }
    m_loading = nullptr;
    m_error = nullptr;
    m_empty = nullptr;
    m_header = nullptr;
    m_tiles.clear();
}

// Picks one of four bodies. A list with devices wins over the status, so a reload that is running
// or has failed leaves the rows in place; placeholder, error and empty state appear only for an
// empty list.
void DevicesPage::rebuild() {
    // Cleared before the work, so a change signalled during the rebuild can queue another one.
    m_rebuildPending = false;
    clearBody();
    const QList<DeviceInfo>& devices = m_controller.devices();
    const PageState status = m_controller.status();
    if (devices.isEmpty() && (status == PageState::loading || status == PageState::idle)) {
        m_loading = new ListLoadingPlaceholder;
        m_loading->setMinimumHeight(160);
        m_list->addWidget(m_loading);
        m_list->addStretch(1);
        return;
    }
    if (devices.isEmpty() && status == PageState::error) {
        QPointer<DevicesController> controller(&m_controller);
        // The retry can be tapped after the controller has gone, hence the guarded capture and the
        // test inside.
        m_error = new LoadErrorView(m_controller.errorMessage(), [controller] {
            if (controller) fireAndForget(controller->load());
        });
        m_list->addSpacing(48);
        m_list->addWidget(m_error);
        m_list->addStretch(1);
        return;
    }
    if (devices.isEmpty()) {
        // The list is empty and the status is neither idle, loading nor error, so there is nothing
        // to wait for or retry.
        m_empty = new IllustratedEmptyState(AccountIcons::devices, appText(QStringLiteral("devices.empty.title")),
                                            appText(QStringLiteral("devices.empty.subtitle")));
        // The pull area is about 0.6 of the window's height.
        m_empty->setMinimumHeight(window() ? static_cast<int>(window()->height() * 0.6) : 0);
        m_list->addWidget(m_empty);
        m_list->addStretch(1);
        return;
    }
    m_header = new DeviceLimitHeader(static_cast<int>(devices.size()), deviceLimit());
    m_list->addWidget(m_header);
    const std::optional<QString> current = m_controller.currentDeviceId();
    // Kept in a local for the loop, so that constFind and constEnd below work on the same hash.
    const QHash<QString, QString> nicknames = m_controller.nicknames();
    for (const DeviceInfo& device : devices) {
        const auto nickname = nicknames.constFind(device.deviceId);
        // Rows are never selected and have no tap action of their own; the menu button is their
        // one control. A device without an entry in the hash passes nullopt as its nickname.
        auto* tile = new DeviceTile(device, nickname == nicknames.constEnd() ? std::nullopt : std::optional(*nickname),
                                    current && *current == device.deviceId, false, {}, menuButton(device));
        m_tiles.append(tile);
        m_list->addWidget(tile);
    }
    // The stretch takes the spare height, so a short list stays at the top.
    m_list->addStretch(1);
}

// Returns a button without a parent; DeviceTile places it in its row and so takes it over. The
// handler keeps its own copy of the device, as the controller's list may change before the tap.
QWidget* DevicesPage::menuButton(const DeviceInfo& device) {
    auto* button = new IconBadgeButton(AccountIcons::moreVert, {}, [] { return QString(); });
    button->setOnTap([self = QPointer<DevicesPage>(this), anchor = QPointer<QWidget>(button), device] {
        fireAndForget(showMenu(self, anchor, device));
    });
    return button;
}

QList<DeviceAction> DevicesPage::actionsFor(const DeviceInfo& device) const {
    const std::optional<QString> current = m_controller.currentDeviceId();
    // Without a current device id no row counts as this device, so each offers kick. With current
    // id "a", row "a" offers rename and logoutCurrent, and row "b" rename and kick.
    const bool isCurrent = current && *current == device.deviceId;
    return {DeviceAction::rename, isCurrent ? DeviceAction::logoutCurrent : DeviceAction::kick};
}

// Static and given guarded pointers: a rebuild can delete the anchor, and closing the page can
// delete `self`, while the menu is open.
QCoro::Task<> DevicesPage::showMenu(QPointer<DevicesPage> self, QPointer<QWidget> anchor, DeviceInfo device) {
    if (!self || !anchor) co_return;
    QList<PopupMenuItem> items;
    for (const DeviceAction action : self->actionsFor(device)) {
        PopupMenuItem item;
        // The enum travels through the menu as an int and is cast back after the choice.
        item.value = static_cast<int>(action);
        item.label = menuLabel(action);
        item.icon = menuIcon(action);
        item.destructive = action != DeviceAction::rename;
        items.append(item);
    }
    QCoro::Task<std::optional<int>> choosing = AnchoredPopupMenu::show<int>(anchor, items);
    const std::optional<int> chosen = co_await choosing;
    // No value means nothing was chosen. The page is tested again because it may have been
    // destroyed during the wait.
    if (!chosen || !self) co_return;
    QCoro::Task<> running = self->runAction(device, static_cast<DeviceAction>(*chosen));
    co_await running;
}

// In each case the members are read before the first wait and nothing of the page is touched after
// it. Keep it that way: the page may be destroyed while a sheet or dialog is open.
QCoro::Task<> DevicesPage::runAction(DeviceInfo device, DeviceAction action) {
    switch (action) {
        case DeviceAction::rename: {
            QCoro::Task<> renaming = showDeviceRenameSheet(m_controller, std::move(device));
            co_await renaming;
            co_return;
        }
        case DeviceAction::kick: {
            // The label must be made before the next statement, which moves `device` away.
            const QString label = deviceTileLabel(device, m_controller.nicknameOf(device.deviceId));
            QCoro::Task<> kicking = confirmKick(QPointer<DevicesController>(&m_controller), std::move(device), label);
            co_await kicking;
            co_return;
        }
        case DeviceAction::logoutCurrent: {
            QCoro::Task<> leaving = confirmLogout();
            co_await leaving;
            co_return;
        }
    }
}

QCoro::Task<> DevicesPage::confirmKick(QPointer<DevicesController> controller, DeviceInfo device, QString label) {
    AppDialogOptions options;
    options.message = appText(QStringLiteral("devices.kick.confirm.body"));
    options.confirmLabel = appText(QStringLiteral("devices.kick.confirm.ok"));
    options.destructive = true;
    const QString deviceId = device.deviceId;
    // The dialog runs this on confirmation. The lambda is no coroutine itself: it passes its
    // captures on by value, so the task owns what it needs.
    options.confirmAction = [controller, deviceId] { return kickListedDevice(controller, deviceId); };
    QCoro::Task<bool> asking = showAppDialog(
        appText(QStringLiteral("devices.kick.confirm.title"), {{QStringLiteral("name"), label}}), std::move(options));
    // The success toast appears only when the dialog answers true.
    if (co_await asking) AppToast::success(appText(QStringLiteral("devices.kick.success")));
}

QCoro::Task<> DevicesPage::confirmLogout() {
    AppDialogOptions options;
    options.message = appText(QStringLiteral("devices.logout.current.confirm.body"));
    options.confirmLabel = appText(QStringLiteral("devices.logout.current.confirm.ok"));
    options.destructive = true;
    options.confirmAction = [] { return logoutCurrentSession(); };
    QCoro::Task<bool> asking =
        showAppDialog(appText(QStringLiteral("devices.logout.current.confirm.title")), std::move(options));
    // The answer is dropped, since nothing here depends on it.
    co_await asking;
}

QWidget* createDevicesPage() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<DevicesController>()) return nullptr;
    return new DevicesPage(registry.get<DevicesController>());
}

#include "moc_devices_page.cpp"
