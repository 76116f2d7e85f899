#include "core/ui/kit/app_theme.h"

#include <QWidget>

namespace {
constexpr char kThemeProperty[] = "vesk.appTheme";

// The palette of the stock widgets the kit uses inside its own (scroll
// areas, line edits), so they match the app's colours.
QPalette qtPaletteFor(const AppPalette& palette, AppBrightness brightness) {
    QPalette qt;
    qt.setColor(QPalette::Window, palette.background);
    qt.setColor(QPalette::WindowText, palette.textPrimary);
    qt.setColor(QPalette::Base, palette.surface);
    qt.setColor(QPalette::AlternateBase, palette.surfaceVariant);
    qt.setColor(QPalette::Text, palette.textPrimary);
    qt.setColor(QPalette::PlaceholderText, palette.textSecondary);
    qt.setColor(QPalette::Button, palette.surface);
    qt.setColor(QPalette::ButtonText, palette.textPrimary);
    qt.setColor(QPalette::Highlight, withOpacity(palette.brand, brightness == AppBrightness::dark ? 0.5 : 0.3));
    qt.setColor(QPalette::HighlightedText, palette.textPrimary);
    qt.setColor(QPalette::ToolTipBase, palette.surface);
    qt.setColor(QPalette::ToolTipText, palette.textSecondary);
    qt.setColor(QPalette::Link, palette.brand);
    return qt;
}
}  // namespace

AppTheme AppTheme::of(const QWidget* widget) {
    // Every paint asks, from deep in the tree: the widgets' own dynamic
    // properties are looked at first, since a lookup by name through the
    // declared properties of each class up to the window costs far more.
    const QByteArray name = QByteArray::fromRawData(kThemeProperty, sizeof(kThemeProperty) - 1);
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (!w->dynamicPropertyNames().contains(name)) continue;
        const QVariant value = w->property(kThemeProperty);
        if (value.isValid()) return value.value<AppTheme>();
    }
    return AppTheme{};
}

void AppTheme::apply(QWidget* window, const AppTheme& theme) {
    window->setProperty(kThemeProperty, QVariant::fromValue(theme));
    // A palette change reaches every child and repaints it.
    window->setPalette(theme.qtPalette);
    window->update();
}

AppTheme buildAppTheme(const AppPalette& palette, AppBrightness brightness) {
    AppTheme theme;
    theme.brightness = brightness;
    theme.palette = palette;
    theme.qtPalette = qtPaletteFor(palette, brightness);
    theme.appBar = {palette.background, palette.textPrimary, TextStyle{20, 600, 1.3, palette.textPrimary}, 0};
    theme.card = {palette.surface, 16};
    theme.divider = {palette.brandTint, 1, 1};
    theme.tooltip.background = palette.surface;
    theme.tooltip.border = palette.brandTint;
    theme.tooltip.shadow = BoxShadow{QColor(0, 0, 0, 20), QPointF(0, 2), 8, 0};
    theme.tooltip.text = TextStyle{12, 400, 1.3, palette.textSecondary};
    theme.popupMenu.color = palette.surface;
    theme.popupMenu.border = palette.brandTint;
    theme.popupMenu.itemText = TextStyle{14, 400, 1.4, palette.textPrimary};
    return theme;
}

AppTheme buildDefaultAppTheme() {
    return buildAppTheme(AppPalette::light(), AppBrightness::light);
}

AppTheme buildDarkAppTheme() {
    return buildAppTheme(AppPalette::dark(), AppBrightness::dark);
}
