/*
 * Builds the process's single tray icon on the installed backend and fills native menus from a
 * recursive item model. Call ensureIcon first: the icon's image and tooltip are ignored before it,
 * and setMenu attaches its menu only to an icon that exists at that moment. From then on m_backend
 * is the backend the icon's handles belong to, until dispose drops the icon. Events travel back
 * through listeners that look up the singleton and run whichever callback is set.
 */
#include "home/tray_service.h"

#include "core/errors.h"

TrayService& TrayService::instance() {
    static TrayService service;
    return service;
}

TrayBackend* TrayService::backend() const {
    // The icon's backend while there is an icon; its handles mean nothing
    // to another one.
    return m_icon ? m_backend : TrayBackend::instance();
}

QString TrayService::assetFile(const QString& asset) {
    return QStringLiteral(":/") + asset;
}

void TrayService::ensureIcon() {
    if (m_icon) return;
    TrayBackend* tray = TrayBackend::instance();
    if (!tray) throw StateError("no tray backend");
    const Handle icon = tray->createIcon();
    // Both members are set only once createIcon has returned, so if it throws there is still no
    // icon and a later call starts over.
    m_backend = tray;
    m_icon = icon;
    tray->setContextMenuOnRightClick(icon);
    tray->addClickListener(icon, [] {
        // The callback is read at click time, so onClick can be set or replaced after the icon was
        // made.
        const TrayService& service = instance();
        if (service.onClick) service.onClick();
    });
}

void TrayService::setIcon(const QString& asset, bool isTemplate) {
    if (!m_icon) return;
    // A zero handle means the image did not load.
    if (const Handle image = m_backend->createImageFromFile(assetFile(asset))) {
        m_backend->setImageTemplate(image, isTemplate);
        m_backend->setIconImage(*m_icon, image);
    }
    m_backend->setIconVisible(*m_icon, true);
}

void TrayService::setTooltip(const QString& text) {
    if (m_icon) m_backend->setIconTooltip(*m_icon, text);
}

void TrayService::setMenu(const QList<TrayMenuItem>& items) {
    TrayBackend* tray = backend();
    if (!tray) throw StateError("no tray backend");
    const Handle menu = tray->createMenu();
    // The new menu is not in m_menu yet, so a failed build has to dispose it here; the previous
    // menu stays attached.
    try {
        buildNativeMenu(menu, items);
    } catch (...) {
        tray->disposeMenu(menu);
        throw;
    }
    tray->addMenuOpeningListener(menu, [] {
        const TrayService& service = instance();
        if (service.onMenuOpening) service.onMenuOpening();
    });
    // The icon gets the new menu before the old one is disposed, so it never refers to a disposed
    // menu.
    const std::optional<Handle> replaced = m_menu;
    m_menu = menu;
    if (m_icon) tray->setContextMenu(*m_icon, menu);
    if (replaced) tray->disposeMenu(*replaced);
}

void TrayService::refillMenu(const QList<TrayMenuItem>& items) {
    TrayBackend* tray = backend();
    if (!tray || !m_menu) return;
    // Keeping the handle keeps the opening listener and the attachment that setMenu made.
    tray->clearMenu(*m_menu);
    buildNativeMenu(*m_menu, items);
}

void TrayService::buildNativeMenu(Handle menu, const QList<TrayMenuItem>& items) {
    TrayBackend* tray = backend();
    if (!tray) throw StateError("no tray backend");
    for (const TrayMenuItem& item : items) {
        if (item.separator) {
            tray->addMenuSeparator(menu);
        } else if (!item.children) {
            const Handle entry = tray->createMenuItem(item.label, false);
            tray->setItemEnabled(entry, !item.disabled);
            // The id is copied into the listener because the item list may be gone by the time the
            // entry is chosen.
            if (!item.id.isEmpty())
                tray->addItemClickListener(entry, [id = item.id] {
                    const TrayService& service = instance();
                    if (service.onMenuAction) service.onMenuAction(id);
                });
            tray->addMenuItem(menu, entry);
        } else {
            const Handle entry = tray->createMenuItem(item.label, true);
            const Handle submenu = tray->createMenu();
            // Recursion handles any nesting depth. The test is on the optional, so a present but
            // empty list still gives a submenu.
            buildNativeMenu(submenu, *item.children);
            tray->setItemSubmenu(entry, submenu);
            tray->addMenuItem(menu, entry);
        }
    }
}

void TrayService::dispose() {
    if (!m_icon) return;
    // Detach before disposing, so the icon is not left with a dead menu.
    m_backend->setContextMenu(*m_icon, 0);
    if (m_menu) m_backend->disposeMenu(*m_menu);
    m_menu.reset();
    m_backend->setIconVisible(*m_icon, false);
    m_backend->destroyIcon(*m_icon);
    m_icon.reset();
}

bool TrayService::isShown() const {
    return m_icon && m_backend->isAvailable();
}
