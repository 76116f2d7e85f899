#pragma once

#include <QString>

#include <functional>

// The desktop's tray (the menu-bar icon of macOS, the status notifier icon
// of a Linux desktop) as a small library of handles: icons, images, menus
// and menu items, each named by a number the backend hands out. A handle
// that names nothing (already destroyed) is ignored. The shell installs the
// backend of the process; tests install a recording one.
class TrayBackend {
public:
    using Handle = int;
    using Listener = std::function<void()>;

    TrayBackend() = default;
    TrayBackend(const TrayBackend&) = delete;
    TrayBackend& operator=(const TrayBackend&) = delete;
    virtual ~TrayBackend();

    // The backend of the process; nullptr while none is installed.
    static TrayBackend* instance();
    static void setInstance(TrayBackend* backend);

    // Whether the desktop shows tray icons at all (a tray host runs).
    virtual bool isAvailable() const = 0;

    // Icons. Creating one throws when the desktop refuses it.
    virtual Handle createIcon() = 0;
    virtual void setContextMenuOnRightClick(Handle icon) = 0;
    // The listener runs on the event loop, never inside the desktop's call.
    virtual void addClickListener(Handle icon, Listener listener) = 0;
    virtual void setIconImage(Handle icon, Handle image) = 0;
    virtual void setIconVisible(Handle icon, bool visible) = 0;
    virtual void setIconTooltip(Handle icon, const QString& text) = 0;
    // 0 clears the context menu.
    virtual void setContextMenu(Handle icon, Handle menu) = 0;
    virtual void destroyIcon(Handle icon) = 0;

    // Images from a file; 0 when the file cannot be read as an image.
    virtual Handle createImageFromFile(const QString& path) = 0;
    // A template image is drawn in the tray's own colour.
    virtual void setImageTemplate(Handle image, bool isTemplate) = 0;

    // Menus and their items. Texts are plain text, never markup or
    // shortcut markers.
    virtual Handle createMenu() = 0;
    virtual Handle createMenuItem(const QString& label, bool submenu) = 0;
    virtual void setItemEnabled(Handle item, bool enabled) = 0;
    virtual void addItemClickListener(Handle item, Listener listener) = 0;
    virtual void setItemSubmenu(Handle item, Handle menu) = 0;
    virtual void addMenuItem(Handle menu, Handle item) = 0;
    virtual void addMenuSeparator(Handle menu) = 0;
    // Disposes the menu with its items and their submenus.
    virtual void disposeMenu(Handle menu) = 0;
    // Disposes the menu's items and their submenus; the menu stays, empty.
    virtual void clearMenu(Handle menu) = 0;
    // The listener runs each time the desktop opens the menu, inside that
    // call and before the menu is drawn, so the items it puts in the menu
    // are the ones shown.
    virtual void addMenuOpeningListener(Handle menu, Listener listener) = 0;
};
