/*
 * Models a tray in memory as tables of icons, images, menus and items, tied together by handles.
 * The setters log their name first and do nothing more when the object to change is unknown. An
 * icon refers to its menu, a menu lists its items, and an item may refer to a submenu, so reading,
 * choosing and disposing walk down that chain. Handles come from one counter, so no two objects
 * share one, and 0 stands for none: no image, no menu, or a separator in a menu's list.
 */
#pragma once

#include "platform/tray_backend.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <stdexcept>

// A tray that draws nothing: it keeps the icons, images and menus it is
// given, logs every call, and lets a test click the icon or an entry. Clicks
// run at once (the real backend posts them to the event loop first). It is
// the process's backend while it lives.
class FakeTrayBackend final : public TrayBackend {
public:
    // One entry of a menu as the desktop would show it.
    struct Entry {
        bool separator = false;
        QString label;
        bool enabled = true;
        // True when the item has a click listener; it does not depend on enabled.
        bool clickable = false;
        bool submenu = false;
        QList<Entry> children;
    };

    FakeTrayBackend() : m_previous(TrayBackend::instance()) { TrayBackend::setInstance(this); }
    ~FakeTrayBackend() override { TrayBackend::setInstance(m_previous); }

    // Switches: a desktop without a tray host, one that refuses icons, images
    // that do not load.
    bool available = true;
    bool refuseIcons = false;
    QSet<QString> unreadableFiles;

    // Every call by name ("createIcon", "setIconImage", "setIconTooltip" …).
    QStringList calls;
    int callCount(const QString& name) const { return int(calls.count(name)); }

    // Not logged, so asking leaves calls as it was.
    bool isAvailable() const override { return available; }

    Handle createIcon() override {
        calls << "createIcon";
        // Thrown after logging but before a handle is taken: the attempt shows in calls, and no
        // icon exists afterwards.
        if (refuseIcons) throw std::runtime_error("the desktop refused the tray icon");
        const Handle handle = m_next++;
        // Indexing alone inserts a default icon, which is invisible and has no menu, image or
        // listener.
        m_icons[handle];
        return handle;
    }
    void setContextMenuOnRightClick(Handle icon) override {
        calls << "setContextMenuOnRightClick";
        if (Icon* found = iconOf(icon)) found->rightClickMenu = true;
    }
    void addClickListener(Handle icon, Listener listener) override {
        calls << "addClickListener";
        if (Icon* found = iconOf(icon)) found->click = std::move(listener);
    }
    void setIconImage(Handle icon, Handle image) override {
        calls << "setIconImage";
        Icon* found = iconOf(icon);
        auto picture = m_images.find(image);
        // The icon gets a copy of the image as it is now. setImageTemplate has to come before this
        // call to show in imageIsTemplate, and an unknown image, such as the 0 of a failed load,
        // keeps the old picture.
        if (found && picture != m_images.end()) found->image = picture->second;
    }
    void setIconVisible(Handle icon, bool visible) override {
        calls << "setIconVisible";
        if (Icon* found = iconOf(icon)) found->visible = visible;
    }
    void setIconTooltip(Handle icon, const QString& text) override {
        calls << "setIconTooltip";
        if (Icon* found = iconOf(icon)) found->tooltip = text;
    }
    void setContextMenu(Handle icon, Handle menu) override {
        calls << "setContextMenu";
        if (Icon* found = iconOf(icon)) found->menu = menu;
    }
    void destroyIcon(Handle icon) override {
        calls << "destroyIcon";
        // Takes only the icon away. Its menu stays in the table and counts in liveMenus until
        // disposeMenu is called for it.
        m_icons.erase(icon);
    }

    Handle createImageFromFile(const QString& path) override {
        calls << "createImageFromFile";
        // 0 reports the failed load; m_next never hands it out, so it cannot be mistaken for an
        // image.
        if (unreadableFiles.contains(path)) return 0;
        const Handle handle = m_next++;
        m_images[handle] = Image{path, false};
        return handle;
    }
    void setImageTemplate(Handle image, bool isTemplate) override {
        calls << "setImageTemplate";
        if (auto found = m_images.find(image); found != m_images.end()) found->second.isTemplate = isTemplate;
    }

    Handle createMenu() override {
        calls << "createMenu";
        const Handle handle = m_next++;
        m_menus[handle];
        return handle;
    }
    Handle createMenuItem(const QString& label, bool submenu) override {
        calls << "createMenuItem";
        const Handle handle = m_next++;
        // The submenu flag only marks the item; the menu it opens starts as 0 and is attached by
        // setItemSubmenu.
        m_items[handle] = Item{label, submenu, true, {}, 0};
        return handle;
    }
    void setItemEnabled(Handle item, bool enabled) override {
        calls << "setItemEnabled";
        if (auto found = m_items.find(item); found != m_items.end()) found->second.enabled = enabled;
    }
    void addItemClickListener(Handle item, Listener listener) override {
        calls << "addItemClickListener";
        if (auto found = m_items.find(item); found != m_items.end()) found->second.click = std::move(listener);
    }
    void setItemSubmenu(Handle item, Handle menu) override {
        calls << "setItemSubmenu";
        if (auto found = m_items.find(item); found != m_items.end()) found->second.submenu = menu;
    }
    void addMenuItem(Handle menu, Handle item) override {
        calls << "addMenuItem";
        if (auto found = m_menus.find(menu); found != m_menus.end()) found->second << item;
    }
    void addMenuSeparator(Handle menu) override {
        calls << "addMenuSeparator";
        if (auto found = m_menus.find(menu); found != m_menus.end()) found->second << 0;
    }
    void disposeMenu(Handle menu) override {
        calls << "disposeMenu";
        auto found = m_menus.find(menu);
        if (found == m_menus.end()) return;
        // The list is copied and the menu erased before its items go, since disposing an item with
        // a submenu comes back here. Each nested menu logs a "disposeMenu" of its own: a menu with
        // two submenus, disposed once, adds three.
        const QList<Handle> entries = found->second;
        m_menus.erase(found);
        m_openingListeners.erase(menu);
        disposeItems(entries);
    }
    void clearMenu(Handle menu) override {
        calls << "clearMenu";
        auto found = m_menus.find(menu);
        if (found == m_menus.end()) return;
        const QList<Handle> entries = found->second;
        // Only the entries go. The menu keeps its handle and its opening listener, so it can be
        // refilled while an icon still refers to it.
        found->second.clear();
        disposeItems(entries);
    }
    void addMenuOpeningListener(Handle menu, Listener listener) override {
        calls << "addMenuOpeningListener";
        // Kept only for a live menu, as disposeMenu is what removes the listener again.
        if (m_menus.count(menu)) m_openingListeners[menu] = std::move(listener);
    }

    // The one icon, as the desktop shows it.
    bool hasIcon() const { return !m_icons.empty(); }
    // The map is ordered by handle, so with several icons this and the other readers answer for
    // the oldest one left.
    bool iconVisible() const { return hasIcon() && m_icons.begin()->second.visible; }
    bool rightClickOpensMenu() const { return hasIcon() && m_icons.begin()->second.rightClickMenu; }
    QString tooltip() const { return hasIcon() ? m_icons.begin()->second.tooltip : QString(); }
    QString imageFile() const { return hasIcon() ? m_icons.begin()->second.image.path : QString(); }
    bool imageIsTemplate() const { return hasIcon() && m_icons.begin()->second.image.isTemplate; }
    // The icon's context menu; empty without one.
    QList<Entry> contextMenu() const { return hasIcon() ? entriesOf(m_icons.begin()->second.menu) : QList<Entry>(); }
    // The labels of a menu's entries, "-" for a separator.
    static QStringList labelsOf(const QList<Entry>& entries) {
        QStringList labels;
        for (const Entry& entry : entries) labels << (entry.separator ? QStringLiteral("-") : entry.label);
        return labels;
    }
    // Menus that exist and are not disposed, submenus included.
    int liveMenus() const { return int(m_menus.size()); }

    // Opens the icon's context menu as the desktop does (its opening
    // listener runs first) and answers what it then shows.
    QList<Entry> openMenu() {
        if (!hasIcon()) return {};
        const Handle menu = m_icons.begin()->second.menu;
        if (auto listener = m_openingListeners.find(menu); listener != m_openingListeners.end()) {
            // Called through a copy, because the listener may dispose the menu or replace its own
            // entry in the map.
            const Listener opening = listener->second;
            opening();
        }
        // Read anew after the listener, so entries it rebuilt, or another menu it set on the icon,
        // are what the caller gets.
        return contextMenu();
    }

    void clickIcon() {
        if (hasIcon() && m_icons.begin()->second.click) m_icons.begin()->second.click();
    }
    // Chooses the entry with the label, searched through the context menu
    // and its submenus; false when there is none with a listener.
    bool choose(const QString& label) { return hasIcon() && chooseIn(m_icons.begin()->second.menu, label); }

private:
    struct Image {
        QString path;
        bool isTemplate = false;
    };
    struct Icon {
        bool visible = false;
        bool rightClickMenu = false;
        QString tooltip;
        Image image;
        Handle menu = 0;
        Listener click;
    };
    struct Item {
        QString label;
        bool isSubmenu = false;
        bool enabled = true;
        Listener click;
        Handle submenu = 0;
    };

    // Erases the items and, through disposeMenu, the submenus below them. Separators, being 0,
    // match no item and are skipped, and each item is erased before its submenu is followed.
    void disposeItems(const QList<Handle>& entries) {
        for (Handle entry : entries) {
            auto item = m_items.find(entry);
            if (item == m_items.end()) continue;
            const Handle submenu = item->second.submenu;
            m_items.erase(item);
            if (submenu) disposeMenu(submenu);
        }
    }
    // Null for an unknown or destroyed icon. The pointer stays good while other icons come and go,
    // as std::map does not move its elements.
    Icon* iconOf(Handle icon) {
        auto found = m_icons.find(icon);
        return found == m_icons.end() ? nullptr : &found->second;
    }
    // Builds a snapshot of the menu, submenus included, by recursion; handle 0 or an unknown menu
    // gives an empty list, which ends it. Later changes to the tray do not reach a list already
    // returned.
    QList<Entry> entriesOf(Handle menu) const {
        QList<Entry> entries;
        auto found = m_menus.find(menu);
        if (found == m_menus.end()) return entries;
        for (Handle handle : found->second) {
            auto item = m_items.find(handle);
            // Besides 0, a handle whose item no longer exists is shown as a separator too.
            if (handle == 0 || item == m_items.end()) {
                entries << Entry{true, {}, true, false, false, {}};
                continue;
            }
            entries << Entry{false,
                             item->second.label,
                             item->second.enabled,
                             bool(item->second.click),
                             item->second.isSubmenu,
                             entriesOf(item->second.submenu)};
        }
        return entries;
    }
    // Searches depth first in menu order and stops at the first match with a listener. With the
    // entries "More" (submenu holding "Quit") and then "Quit", choosing "Quit" runs the one inside
    // "More". An entry that has the label but no listener is passed over, though its submenu is
    // still searched.
    bool chooseIn(Handle menu, const QString& label) {
        auto found = m_menus.find(menu);
        if (found == m_menus.end()) return false;
        // Walks a copy of the list, since a listener run from here may clear or dispose this very
        // menu.
        for (Handle handle : QList<Handle>(found->second)) {
            auto item = m_items.find(handle);
            if (item == m_items.end()) continue;
            if (item->second.label == label && item->second.click) {
                // Copied because the listener may dispose the item that holds it while it runs.
                const Listener click = item->second.click;
                click();
                return true;
            }
            if (item->second.submenu && chooseIn(item->second.submenu, label)) return true;
        }
        return false;
    }

    TrayBackend* m_previous;
    // Shared by icons, images, menus and items, and only ever raised, so a disposed object's
    // handle is not given to a later one. It starts at 1 to keep 0 free.
    Handle m_next = 1;
    std::map<Handle, Icon> m_icons;
    std::map<Handle, Image> m_images;
    // Item handles in display order; the items themselves live in m_items.
    std::map<Handle, QList<Handle>> m_menus;
    std::map<Handle, Item> m_items;
    std::map<Handle, Listener> m_openingListeners;
};
