/*
 * Picks one of two built-in themes, consulting the application palette only when the mode is
 * `system`.
 */
#include "core/ui/kit/system_theme.h"

#include <QGuiApplication>
#include <QPalette>

AppBrightness systemBrightness() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return window.lightness() < 128 ? AppBrightness::dark : AppBrightness::light;
}

AppTheme appThemeFor(ThemeMode mode) {
    const bool dark =
        mode == ThemeMode::dark || (mode == ThemeMode::system && systemBrightness() == AppBrightness::dark);
    return dark ? buildDarkAppTheme() : buildDefaultAppTheme();
}
