#pragma once

#include "platform/tray_backend.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One entry of the tray menu's model: an action, a separator or a submenu.
struct TrayMenuItem {
    // The action's identifier; empty for a separator.
    QString id;
    QString label;
    // Shown greyed; it cannot be chosen.
    bool disabled = false;
    bool separator = false;
    // An entry with children is a submenu.
    std::optional<QList<TrayMenuItem>> children;

    static TrayMenuItem separatorItem() { return TrayMenuItem{{}, {}, false, true, std::nullopt}; }
    bool operator==(const TrayMenuItem& other) const = default;
};

// The one tray icon of the process over the installed TrayBackend: it owns
// the icon and the menu attached to it and turns a menu model into the
// backend's menus. Clicks and chosen entries go to the two callbacks.
class TrayService {
public:
    using Handle = TrayBackend::Handle;

    // Made on first use with no icon, no menu and no callbacks.
    static TrayService& instance();

    std::optional<Handle> icon() const { return m_icon; }
    std::optional<Handle> menu() const { return m_menu; }

    std::function<void()> onClick;
    std::function<void(const QString& id)> onMenuAction;
    // Runs as the desktop opens the icon's menu, before the menu is drawn.
    std::function<void()> onMenuOpening;

    // Creates the icon when there is none: its context menu opens on the
    // right click, its click runs onClick. Throws without a backend or when
    // the backend refuses the icon.
    void ensureIcon();
    // Nothing without an icon. The image of the asset becomes the icon's
    // when it loads (an image that does not keep the previous one); the
    // icon is made visible either way.
    void setIcon(const QString& asset, bool isTemplate = true);
    void setTooltip(const QString& text);
    // Builds a new menu from the items, attaches it to the icon (when there
    // is one) and disposes the menu it replaces. Its opening runs
    // onMenuOpening.
    void setMenu(const QList<TrayMenuItem>& items);
    // Puts the items in place of the attached menu's own, in the same menu:
    // safe while the desktop is opening it. Nothing without a menu.
    void refillMenu(const QList<TrayMenuItem>& items);
    // Adds the items to the backend's `menu`: separators, actions (enabled
    // unless disabled; one with an id calls onMenuAction with it) and
    // submenus built from their children.
    void buildNativeMenu(Handle menu, const QList<TrayMenuItem>& items);
    // Nothing without an icon; otherwise detaches and disposes the menu and
    // hides and destroys the icon.
    void dispose();

    // Whether the desktop shows the icon: one exists and a tray host runs.
    bool isShown() const;

    // The file an asset is read from: the application's resources.
    static QString assetFile(const QString& asset);

private:
    TrayService() = default;
    TrayBackend* backend() const;

    TrayBackend* m_backend = nullptr;
    std::optional<Handle> m_icon;
    std::optional<Handle> m_menu;
};
