#pragma once

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/box_shadow.h"

#include <QMetaType>
#include <QPalette>

#include <chrono>
#include <optional>

class QWidget;

enum class AppBrightness { light, dark };

// Everything a window's elements take from the theme: the palette, the
// brightness and the few shared styles. A window carries its theme; the
// elements inside read it with of().
struct AppTheme {
    struct AppBarStyle {
        QColor background;
        QColor foreground;
        TextStyle title;
        qreal titleSpacing = 0;
    };
    struct CardStyle {
        QColor color;
        qreal radius = 16;
    };
    struct DividerStyle {
        QColor color;
        qreal thickness = 1;
        qreal space = 1;
    };
    struct TooltipStyle {
        QColor background;
        qreal radius = 8;
        QColor border;
        qreal borderWidth = 0.8;
        BoxShadow shadow;
        TextStyle text;
        std::chrono::milliseconds waitDuration{500};
        std::chrono::milliseconds showDuration{3000};
    };
    struct PopupMenuStyle {
        QColor color;
        qreal radius = 12;
        QColor border;
        qreal borderWidth = 0.8;
        TextStyle itemText;
    };

    AppBrightness brightness = AppBrightness::light;
    // None for a bare theme; AppPalette::of then answers the light palette.
    std::optional<AppPalette> palette;
    QPalette qtPalette;
    AppBarStyle appBar;
    CardStyle card;
    DividerStyle divider;
    TooltipStyle tooltip;
    PopupMenuStyle popupMenu;

    bool isDark() const { return brightness == AppBrightness::dark; }

    // The theme of the widget's nearest ancestor (itself included) that
    // carries one; a bare light theme without palette otherwise.
    static AppTheme of(const QWidget* widget);
    // Makes `theme` the theme of `window` and of everything inside it.
    static void apply(QWidget* window, const AppTheme& theme);
};

Q_DECLARE_METATYPE(AppTheme)

AppTheme buildAppTheme(const AppPalette& palette, AppBrightness brightness);
AppTheme buildDefaultAppTheme();
AppTheme buildDarkAppTheme();
