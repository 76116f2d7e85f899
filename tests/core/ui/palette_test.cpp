/*
 * Checks which palette and theme a widget resolves to, how two palettes blend, and which colours
 * and style values the light and dark themes carry. Only the lookup test creates widgets; the
 * others work on palette and theme values directly. The light and dark palettes serve both as
 * blend endpoints and as expected values, so changing a colour in them can also break the literal
 * numbers written here.
 */
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_theme.h"

#include <gtest/gtest.h>

#include <QWidget>

TEST(AppPaletteTest, AWidgetWithoutThemeGetsTheLightPalette) {
    QWidget bare;
    EXPECT_EQ(AppPalette::of(&bare), AppPalette::light());
    // A null widget is valid input and falls back to the light palette, like a widget with no
    // theme.
    EXPECT_EQ(AppPalette::of(nullptr), AppPalette::light());
    QWidget window;
    auto* child = new QWidget(&window);
    // The theme is set on the window only, after the child exists, so the child has to find it
    // through its parent.
    AppTheme::apply(&window, buildDarkAppTheme());
    EXPECT_EQ(AppPalette::of(child), AppPalette::dark());
    EXPECT_TRUE(AppTheme::of(child).isDark());
}

TEST(AppPaletteTest, LerpMovesEveryChannelAndKeepsTheBuiltInGradient) {
    const AppPalette& light = AppPalette::light();
    const AppPalette& dark = AppPalette::dark();
    EXPECT_EQ(light.lerp(dark, 0), light);
    EXPECT_EQ(light.lerp(dark, 1), dark);
    const AppPalette half = light.lerp(dark, 0.5);
    // #FBF7F2 and #07080B: 129, 127.5 and 126.5, truncated.
    EXPECT_EQ(half.background, QColor(129, 127, 126));
    // Alpha moves too: 0x1F → 0x21.
    EXPECT_EQ(half.brandTint.alpha(), 0x20);
    // Integer division truncates as the blend does: (255 + 158) / 2 is 206, not 206.5 rounded up.
    EXPECT_EQ(half.textSecondary.alpha(), (0xFF + 0x9E) / 2);
    AppPalette odd = light;
    odd.brandGradientStops = {{0, Qt::black}, {1, Qt::white}};
    // Gradient stops are not blended: whatever stops an endpoint holds, the result gets the
    // default ones.
    EXPECT_EQ(odd.lerp(dark, 0.3).brandGradientStops, AppPalette::defaultBrandGradientStops());
}

TEST(AppPaletteTest, DarkSecondaryTextIsThePrimaryHueAt62Percent) {
    const AppPalette& dark = AppPalette::dark();
    // rgb() leaves the alpha out, so this compares the hue alone; 0x9E is 158, and 158 / 255 is
    // about 62%.
    EXPECT_EQ(dark.textSecondary.rgb(), dark.textPrimary.rgb());
    EXPECT_EQ(dark.textSecondary.alpha(), 0x9E);
    EXPECT_EQ(AppPalette::light().brandTint, QColor(0xC4, 0x39, 0x45, 0x1F));
    EXPECT_EQ(dark.brandTint, QColor(0xC4, 0x39, 0x45, 0x21));
}

TEST(AppPaletteTest, BrandGradientRunsCornerToCornerThroughThreeStops) {
    const QLinearGradient gradient = AppPalette::light().brandGradient(QRectF(10, 20, 100, 50));
    EXPECT_EQ(gradient.start(), QPointF(10, 20));
    EXPECT_EQ(gradient.finalStop(), QPointF(110, 70));
    // Must stop the test on failure, because the lines below index the second stop.
    ASSERT_EQ(gradient.stops().size(), 3);
    EXPECT_DOUBLE_EQ(gradient.stops()[1].first, 0.48);
    EXPECT_EQ(gradient.stops()[1].second, QColor(0xC4, 0x39, 0x45));
    EXPECT_EQ(gradient.spread(), QGradient::PadSpread);
}

TEST(AppThemeTest, ThemesCarryTheirPaletteAndSharedStyles) {
    const AppTheme light = buildDefaultAppTheme();
    EXPECT_EQ(light.palette, AppPalette::light());
    EXPECT_EQ(light.qtPalette.color(QPalette::Window), AppPalette::light().background);
    EXPECT_EQ(light.card.radius, 16);
    EXPECT_EQ(light.divider.color, AppPalette::light().brandTint);
    EXPECT_EQ(light.tooltip.waitDuration, std::chrono::milliseconds(500));
    EXPECT_EQ(light.tooltip.text.color, AppPalette::light().textSecondary);
    EXPECT_EQ(light.popupMenu.radius, 12);
    const AppTheme dark = buildDarkAppTheme();
    EXPECT_TRUE(dark.isDark());
    EXPECT_EQ(dark.appBar.title.color, AppPalette::dark().textPrimary);
}

// Pages and frames paint the background as an opaque surface, with nothing
// drawn under them: a background with any transparency would show garbage.
TEST(AppPaletteTest, EveryBackgroundIsOpaqueAlsoHalfwayThroughAThemeChange) {
    // The blend truncates, so a sum landing just under 255 would give alpha 254; both directions
    // are tried at each step.
    for (const double t : {0.0, 0.25, 0.5, 1.0}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(AppPalette::light().lerp(AppPalette::dark(), t).background.alpha(), 255);
        EXPECT_EQ(AppPalette::dark().lerp(AppPalette::light(), t).background.alpha(), 255);
    }
}
