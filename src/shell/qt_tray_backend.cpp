/*
 * Builds tray icons, images, menus and menu items out of Qt objects and gives callers numeric
 * handles for them. The handles come from one counter that starts at 1, so 0 stands for nothing
 * and is found in no map. Icons, images and menus are owned by their maps, while an item belongs
 * first to m_holder and then to the menu it is added to. Clicks are queued through m_holder; a
 * menu's opening is reported inside Qt's signal.
 */
#include "shell/qt_tray_backend.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
// Qt reads "&" in an action's text as the shortcut marker.
QString plainActionText(QString label) {
    // "R&D" becomes "R&&D", which Qt draws as "R&D" again.
    return label.replace(u'&', QStringLiteral("&&"));
}
}  // namespace

QtTrayBackend::QtTrayBackend() = default;

QtTrayBackend::~QtTrayBackend() {
    // Menus first: an icon may still point at one.
    for (auto& [handle, icon] : m_icons) icon.tray->setContextMenu(nullptr);
    m_icons.clear();
    m_menus.clear();
}

bool QtTrayBackend::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

TrayBackend::Handle QtTrayBackend::createIcon() {
    const Handle handle = next();
    m_icons[handle].tray = std::make_unique<QSystemTrayIcon>();
    return handle;
}

void QtTrayBackend::setContextMenuOnRightClick(Handle icon) {
    // Qt opens the context menu on the right click by itself.
    if (auto found = m_icons.find(icon); found != m_icons.end()) found->second.rightClickMenu = true;
}

void QtTrayBackend::addClickListener(Handle icon, Listener listener) {
    auto found = m_icons.find(icon);
    if (found == m_icons.end()) return;
    // The connection ends with the tray icon or with m_holder, whichever goes first. Double
    // clicks, middle clicks and context requests arrive here too and are dropped by the check on
    // the reason.
    QObject::connect(found->second.tray.get(), &QSystemTrayIcon::activated, &m_holder,
                     [this, listener = std::move(listener)](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger) deliverLater(listener);
                     });
}

void QtTrayBackend::setIconImage(Handle icon, Handle image) {
    auto found = m_icons.find(icon);
    auto picture = m_images.find(image);
    // Both handles must be known, so the 0 of a failed createImageFromFile leaves the present
    // image in place.
    if (found == m_icons.end() || picture == m_images.end()) return;
    found->second.tray->setIcon(picture->second.icon);
    // The image it replaces is no longer used by anyone.
    if (found->second.image != image) m_images.erase(found->second.image);
    // From here the image lives and dies with this icon: a later replacement or destroyIcon drops
    // it, so a handle must not be shared between icons. For the first image the old value is 0 and
    // the erase finds nothing.
    found->second.image = image;
}

void QtTrayBackend::setIconVisible(Handle icon, bool visible) {
    if (auto found = m_icons.find(icon); found != m_icons.end()) found->second.tray->setVisible(visible);
}

void QtTrayBackend::setIconTooltip(Handle icon, const QString& text) {
    if (auto found = m_icons.find(icon); found != m_icons.end()) found->second.tray->setToolTip(text.toHtmlEscaped());
}

void QtTrayBackend::setContextMenu(Handle icon, Handle menu) {
    auto found = m_icons.find(icon);
    if (found == m_icons.end()) return;
    auto attached = m_menus.find(menu);
    // 0 or an unknown menu handle takes the present menu off the icon. The tray icon does not own
    // its menu, which stays in m_menus.
    found->second.tray->setContextMenu(attached == m_menus.end() ? nullptr : attached->second.get());
}

void QtTrayBackend::destroyIcon(Handle icon) {
    auto found = m_icons.find(icon);
    if (found == m_icons.end()) return;
    // Goes before the icon's entry is erased, because the image handle is read from that entry. A
    // context menu is left alone and needs its own disposeMenu.
    m_images.erase(found->second.image);
    m_icons.erase(found);
}

TrayBackend::Handle QtTrayBackend::createImageFromFile(const QString& path) {
    const QIcon icon(path);
    // QIcon reports no error for a missing file; an icon without sizes is the sign of it.
    if (icon.availableSizes().isEmpty()) return 0;
    const Handle handle = next();
    m_images[handle].icon = icon;
    return handle;
}

void QtTrayBackend::setImageTemplate(Handle image, bool isTemplate) {
    if (auto found = m_images.find(image); found != m_images.end()) found->second.isTemplate = isTemplate;
}

TrayBackend::Handle QtTrayBackend::createMenu() {
    const Handle handle = next();
    m_menus[handle] = std::make_unique<QMenu>();
    return handle;
}

TrayBackend::Handle QtTrayBackend::createMenuItem(const QString& label, bool submenu) {
    Q_UNUSED(submenu);
    const Handle handle = next();
    // Any QAction can take a submenu later, so the flag changes nothing. With m_holder as parent,
    // an item that is never added to a menu is still deleted along with the backend.
    m_items[handle] = new QAction(plainActionText(label), &m_holder);
    return handle;
}

void QtTrayBackend::setItemEnabled(Handle item, bool enabled) {
    if (auto found = m_items.find(item); found != m_items.end() && found->second) found->second->setEnabled(enabled);
}

void QtTrayBackend::addItemClickListener(Handle item, Listener listener) {
    auto found = m_items.find(item);
    if (found == m_items.end() || !found->second) return;
    QObject::connect(found->second, &QAction::triggered, &m_holder,
                     [this, listener = std::move(listener)] { deliverLater(listener); });
}

void QtTrayBackend::setItemSubmenu(Handle item, Handle menu) {
    auto found = m_items.find(item);
    auto submenu = m_menus.find(menu);
    if (found == m_items.end() || !found->second || submenu == m_menus.end()) return;
    // The action's text is already escaped and is copied as it is; a second pass would turn "R&&D"
    // into "R&&&&D".
    submenu->second->setTitle(found->second->text());
    // This does not pass ownership: the submenu stays in m_menus until disposeSubmenus finds it
    // through this action.
    found->second->setMenu(submenu->second.get());
}

void QtTrayBackend::addMenuItem(Handle menu, Handle item) {
    auto found = m_menus.find(menu);
    auto action = m_items.find(item);
    if (found == m_menus.end() || action == m_items.end() || !action->second) return;
    // The menu owns its items from now on.
    action->second->setParent(found->second.get());
    found->second->addAction(action->second);
}

void QtTrayBackend::addMenuSeparator(Handle menu) {
    if (auto found = m_menus.find(menu); found != m_menus.end()) found->second->addSeparator();
}

void QtTrayBackend::disposeSubmenus(Handle menu) {
    auto found = m_menus.find(menu);
    if (found == m_menus.end()) return;
    // actions() returns a copy of the list, and disposeMenu calls back into this method, so nested
    // menus are disposed from the innermost outwards.
    for (QAction* action : found->second->actions()) {
        auto* submenu = action->menu<QMenu*>();
        if (!submenu) continue;
        // Detached first, so that the action never points at a deleted menu.
        action->setMenu(static_cast<QMenu*>(nullptr));
        disposeMenu(handleOf(submenu));
    }
}

void QtTrayBackend::forgetDeletedItems() {
    // The QPointer of a deleted action reads as null, which is how a dead item is told from a live
    // one. erase returns the next iterator, so the walk goes on past a removed entry.
    for (auto item = m_items.begin(); item != m_items.end();)
        item = item->second ? std::next(item) : m_items.erase(item);
}

void QtTrayBackend::disposeMenu(Handle menu) {
    // Submenus are reachable only through this menu's actions, so they go while those actions
    // still exist. Otherwise they would stay in m_menus until the backend ends.
    disposeSubmenus(menu);
    auto found = m_menus.find(menu);
    if (found == m_menus.end()) return;
    m_menus.erase(found);
    // The menu took its actions with it.
    forgetDeletedItems();
}

void QtTrayBackend::clearMenu(Handle menu) {
    // Unlike disposeMenu this keeps the menu and its handle, so an icon that shows it can have it
    // filled again.
    disposeSubmenus(menu);
    auto found = m_menus.find(menu);
    if (found == m_menus.end()) return;
    // Deletes the actions the menu owns (all of its items) and its separators.
    found->second->clear();
    forgetDeletedItems();
}

void QtTrayBackend::addMenuOpeningListener(Handle menu, Listener listener) {
    auto found = m_menus.find(menu);
    if (found == m_menus.end()) return;
    // At once, not later: the menu shows what it holds when the signal returns.
    QObject::connect(found->second.get(), &QMenu::aboutToShow, &m_holder, std::move(listener));
}

QSystemTrayIcon* QtTrayBackend::trayIcon(Handle icon) const {
    auto found = m_icons.find(icon);
    return found == m_icons.end() ? nullptr : found->second.tray.get();
}

QMenu* QtTrayBackend::menu(Handle menu) const {
    auto found = m_menus.find(menu);
    return found == m_menus.end() ? nullptr : found->second.get();
}

bool QtTrayBackend::isIconImageTemplate(Handle icon) const {
    auto found = m_icons.find(icon);
    if (found == m_icons.end()) return false;
    auto image = m_images.find(found->second.image);
    return image != m_images.end() && image->second.isTemplate;
}

bool QtTrayBackend::hasContextMenuOnRightClick(Handle icon) const {
    auto found = m_icons.find(icon);
    return found != m_icons.end() && found->second.rightClickMenu;
}

void QtTrayBackend::deliverLater(const Listener& listener) {
    // The listener is copied into an event for m_holder. It still runs if its icon or item is gone
    // by then, but is dropped once m_holder is destroyed.
    QMetaObject::invokeMethod(&m_holder, listener, Qt::QueuedConnection);
}

TrayBackend::Handle QtTrayBackend::handleOf(const QMenu* menu) const {
    for (const auto& [handle, owned] : m_menus)
        if (owned.get() == menu) return handle;
    return 0;
}
