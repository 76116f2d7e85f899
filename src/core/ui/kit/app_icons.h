#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// A glyph of the Material Design icon font, named by its codepoint.
struct AppIcon {
    char16_t codepoint = 0;

    bool isNull() const { return codepoint == 0; }
    bool operator==(const AppIcon& other) const = default;
};

// The icons the kit draws, by the names of the font's codepoint list; the
// regular glyph stands in where a rounded one is meant.
struct AppIcons {
    static constexpr AppIcon check{0xe5ca};
    static constexpr AppIcon checkCircle{0xe86c};
    static constexpr AppIcon close{0xe5cd};
    static constexpr AppIcon dns{0xe875};
    static constexpr AppIcon email{0xe0be};
    static constexpr AppIcon errorOutline{0xe001};
    static constexpr AppIcon expandMore{0xe5cf};
    static constexpr AppIcon helpOutline{0xe8fd};
    static constexpr AppIcon home{0xe88a};
    static constexpr AppIcon inbox{0xe156};
    static constexpr AppIcon infoOutline{0xe88f};
    static constexpr AppIcon language{0xe894};
    static constexpr AppIcon lock{0xe897};
    static constexpr AppIcon person{0xe7fd};
    static constexpr AppIcon personOutline{0xe7ff};
    static constexpr AppIcon powerSettingsNew{0xe8ac};
    static constexpr AppIcon priorityHigh{0xe645};
    static constexpr AppIcon public_{0xe80b};
    static constexpr AppIcon radioButtonUnchecked{0xe836};
    static constexpr AppIcon refresh{0xe5d5};
    static constexpr AppIcon shield{0xe9e0};
    static constexpr AppIcon shoppingBag{0xf1cc};
    static constexpr AppIcon storefront{0xea12};
    static constexpr AppIcon sync{0xe627};
    static constexpr AppIcon syncDisabled{0xe628};
    static constexpr AppIcon wifiOff{0xe648};
    static constexpr AppIcon workspacePremium{0xe7af};

    static constexpr const char* kFontPath =
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

    // Loads the font once; false when it is missing (icons then draw nothing).
    static bool ensureLoaded();
    // Draws `icon` at `size` px centred in `box`.
    static void paint(QPainter& painter, const QRectF& box, AppIcon icon, qreal size, const QColor& color);
};
