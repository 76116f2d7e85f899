#pragma once

#include "platform/tray_backend.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The tray of a Linux desktop: QSystemTrayIcon with QMenu menus, which the
// desktop shows through the StatusNotifierItem protocol over D-Bus (or an
// XEmbed tray). A Trigger activation is the click; the context menu opens on
// the right click by itself; QMenu::aboutToShow is the menu's opening; the
// template flag has no counterpart and is only kept. Texts stay plain: "&"
// is doubled in the actions (Qt would read a shortcut marker) and the
// tooltip is escaped for hosts that read markup.
class QtTrayBackend final : public TrayBackend {
public:
    QtTrayBackend();
    ~QtTrayBackend() override;

    bool isAvailable() const override;

    Handle createIcon() override;
    void setContextMenuOnRightClick(Handle icon) override;
    void addClickListener(Handle icon, Listener listener) override;
    void setIconImage(Handle icon, Handle image) override;
    void setIconVisible(Handle icon, bool visible) override;
    void setIconTooltip(Handle icon, const QString& text) override;
    void setContextMenu(Handle icon, Handle menu) override;
    void destroyIcon(Handle icon) override;

    Handle createImageFromFile(const QString& path) override;
    void setImageTemplate(Handle image, bool isTemplate) override;

    Handle createMenu() override;
    Handle createMenuItem(const QString& label, bool submenu) override;
    void setItemEnabled(Handle item, bool enabled) override;
    void addItemClickListener(Handle item, Listener listener) override;
    void setItemSubmenu(Handle item, Handle menu) override;
    void addMenuItem(Handle menu, Handle item) override;
    void addMenuSeparator(Handle menu) override;
    void disposeMenu(Handle menu) override;
    void clearMenu(Handle menu) override;
    void addMenuOpeningListener(Handle menu, Listener listener) override;

    // What the desktop is given, for the tests and screenshots.
    QSystemTrayIcon* trayIcon(Handle icon) const;
    QMenu* menu(Handle menu) const;
    // Whether the icon's current image is marked as a template image.
    bool isIconImageTemplate(Handle icon) const;
    bool hasContextMenuOnRightClick(Handle icon) const;

private:
    struct Icon {
        std::unique_ptr<QSystemTrayIcon> tray;
        Handle image = 0;
        bool rightClickMenu = false;
    };
    struct Image {
        QIcon icon;
        bool isTemplate = false;
    };

    Handle next() { return m_next++; }
    // Runs the listener on a later turn of the event loop, so that what it
    // does (replacing the menu) never happens inside Qt's signal.
    void deliverLater(const Listener& listener);
    Handle handleOf(const QMenu* menu) const;
    void disposeSubmenus(Handle menu);
    // Drops the handles of items whose action is gone with its menu.
    void forgetDeletedItems();

    Handle m_next = 1;
    // Holds items until a menu takes them, and is the context of deliveries.
    QObject m_holder;
    std::map<Handle, Icon> m_icons;
    std::map<Handle, Image> m_images;
    std::map<Handle, std::unique_ptr<QMenu>> m_menus;
    std::map<Handle, QPointer<QAction>> m_items;
};
